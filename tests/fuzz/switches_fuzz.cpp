// The command-line scan and the location rules fed arbitrary arguments and environment. The input is a list
// of NUL-separated items: an item starting with byte 1 is an environment entry "name=value", any other item
// is a command-line argument. Nothing here touches the file system.
#include "environment.h"
#include "fuzz_check.h"
#include "locations.h"
#include "params.h"
#include "switches.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using params::CMD_PARAM;

constexpr std::size_t kMaxSwitchValue = 255;

bool IsSwitch(const std::string& arg, char lowerLetter) {
    return arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') &&
           (arg[1] == lowerLetter || arg[1] == lowerLetter - 'a' + 'A');
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void CheckLocations(const std::vector<CMD_PARAM>& switches, const params::EnvLookup& env,
                    const std::string& documents, char separator) {
    const params::Locations loc = params::ResolveLocations(switches, env, documents, env("HOME"), separator);

    std::string location = params::FindSwitch(switches, 'i', "");
    if (location.empty())
        location = env("zenitrakconf");
    // The file name never holds a forward slash, and folder and file name together give the location back.
    FUZZ_CHECK(!loc.configFile.empty());
    FUZZ_CHECK(loc.configFile.find('/') == std::string::npos);
    if (location.empty()) {
        FUZZ_CHECK(loc.configFile == params::DEFAULT_INI);
        FUZZ_CHECK(EndsWith(loc.configPath, std::string(params::PRODUCT_FOLDER) + separator));
    } else if (location.back() == '/') {
        FUZZ_CHECK(loc.configPath == location && loc.configFile == params::DEFAULT_INI);
    } else {
        FUZZ_CHECK(loc.configPath + loc.configFile == location);
    }
    FUZZ_CHECK(loc.configPath.empty() || loc.configPath.back() == '/' || loc.configPath.back() == separator);

    // The document folder always ends with the product folder and the separator, and is created.
    FUZZ_CHECK(loc.docPath.size() >= std::string_view(params::PRODUCT_FOLDER).size() + 1);
    FUZZ_CHECK(params::EqualsIgnoreAsciiCase(
        std::string_view(loc.docPath)
            .substr(loc.docPath.size() - std::string_view(params::PRODUCT_FOLDER).size() - 1),
        std::string(params::PRODUCT_FOLDER) + separator));
    bool docCreated = false;
    for (const auto& folder : loc.folders) {
        FUZZ_CHECK(!folder.path.empty());
        docCreated = docCreated || folder.path == loc.docPath;
    }
    FUZZ_CHECK(docCreated);
    FUZZ_CHECK(loc.winDir == env("windir"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"zenitrak-console"};
    std::vector<std::pair<std::string, std::string>> environment;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t begin = 0;
    while (begin <= input.size()) {
        const std::size_t end = std::min(input.find('\0', begin), input.size());
        const std::string_view item = input.substr(begin, end - begin);
        if (!item.empty() && item.front() == '\x01') {
            const std::string_view entry = item.substr(1);
            const std::size_t eq = entry.find('=');
            environment.emplace_back(std::string(entry.substr(0, eq)),
                                     eq == std::string_view::npos ? std::string()
                                                                  : std::string(entry.substr(eq + 1)));
        } else {
            args.emplace_back(item);
        }
        begin = end + 1;
    }
    // Names match without regard to ASCII case; an exact match is preferred, as in the process environment.
    const params::EnvLookup env = [&](std::string_view name) {
        std::optional<std::string> found;
        for (const auto& [key, value] : environment) {
            if (key == name)
                return value;
            if (!found && params::EqualsIgnoreAsciiCase(key, name))
                found = value;
        }
        return found.value_or(std::string());
    };

    const params::SwitchScan scan = params::ScanSwitches(args);
    // Every d, i and l switch is recorded once, in order, with the rest of the argument cut to 255 bytes.
    std::size_t next = 0;
    bool showConfig = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        showConfig = showConfig || IsSwitch(args[i], 'c');
        for (char letter : {'d', 'i', 'l'}) {
            if (!IsSwitch(args[i], letter))
                continue;
            FUZZ_CHECK(next < scan.switches.size());
            FUZZ_CHECK(scan.switches[next].ID == letter);
            FUZZ_CHECK(scan.switches[next].VALUE == args[i].substr(2, kMaxSwitchValue));
            ++next;
        }
    }
    FUZZ_CHECK(next == scan.switches.size());
    FUZZ_CHECK(scan.showConfig == showConfig);

    const std::string documents = env("documents");
    CheckLocations(scan.switches, env, documents, '/');
    CheckLocations(scan.switches, env, documents, '\\');
    return 0;
}
