// The configuration file loader fed arbitrary file bytes. Whatever the file holds, loading must not fail on
// a readable file, and a save followed by a reload must give back the values that loading produced (as far
// as the format carries them); a save of one section must leave every other section as it was, and keep the
// previous file, byte for byte, as the backup.
#include "fuzz_check.h"
#include "params.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Registered {
    const char* name;
    const char* value;
    const char* section;
};

// Names that differ only in case, a hidden section and a parameter without a section (never written).
constexpr Registered kRegistered[] = {
    {"USB_Vendor_ID", "$04D8", "params"},
    {"Speed", "1", "params"},
    {"speed", "2", "motion"},
    {"Limit", "", "-hidden"},
    {"Loose", "x", ""},
};

// The 64 KiB chunk size of the line reader: inputs whose first byte has the top bit set are placed just
// after a filler line that ends near a chunk boundary, so line ends split across two reads get exercised.
constexpr std::size_t kReadChunk = 64 * 1024;

fs::path g_dir;

void Register() {
    params::PARAM_LIST.clear();
    params::PARAM_LEN = 0;
    for (const auto& r : kRegistered)
        params::PARAM_ADD(r.name, r.value, r.section, "", "");
}

std::vector<std::string> Values() {
    std::vector<std::string> values;
    for (const auto& p : params::PARAM_LIST)
        values.push_back(p.VALUE);
    return values;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

std::string Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return std::string(text);
}

// A value as it comes back from "NAME = VALUE": the loader keeps 128 characters after the "=", and the blank
// the saver writes after it is one of them.
std::string Carried(const std::string& value) {
    return value.size() <= 127 ? value : Trim(std::string_view(value).substr(0, 127));
}

std::vector<std::string> LoadSection(const std::string& content, const std::string& section) {
    WriteFile(g_dir / params::DEFAULT_INI, content);
    Register();
    params::LOAD_PARAM("", section);
    return Values();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zk-fuzz-config-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    g_dir = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_dir, ignored);
    });
    params::CONFIGPATH = g_dir.string() + "/";
    params::CONFIGFILE = params::DEFAULT_INI;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    if (!content.empty() && (static_cast<unsigned char>(content[0]) & 0x80)) {
        const std::size_t offset = static_cast<unsigned char>(content[0]) & 0x7F;
        content = std::string(kReadChunk - offset - 1, 'x') + '\r' + content.substr(1);
    }
    const fs::path file = g_dir / params::DEFAULT_INI;
    const fs::path backup = g_dir / "zenitrak.old";

    // The whole table: every value loading produced survives a save and a reload.
    const std::vector<std::string> loaded = LoadSection(content, "");
    params::SAVE_PARAM("");
    FUZZ_CHECK(ReadFile(backup) == content);
    Register();
    params::LOAD_PARAM("", "");
    const std::vector<std::string> reloaded = Values();
    for (std::size_t i = 0; i < std::size(kRegistered); ++i) {
        if (*kRegistered[i].section == '\0')
            FUZZ_CHECK(reloaded[i] == kRegistered[i].value);
        else
            FUZZ_CHECK(reloaded[i] == Carried(loaded[i]));
    }

    // One section: only its entries change on loading, they survive a save of that section, and the other
    // sections read the same from the saved file as from the original.
    const std::vector<std::string> motionBefore = LoadSection(content, "motion");
    const std::vector<std::string> hiddenBefore = LoadSection(content, "-hidden");
    const std::vector<std::string> sectionLoaded = LoadSection(content, "params");
    for (std::size_t i = 0; i < std::size(kRegistered); ++i)
        if (std::string_view(kRegistered[i].section) != "params")
            FUZZ_CHECK(sectionLoaded[i] == kRegistered[i].value);
    params::SAVE_PARAM("params");
    FUZZ_CHECK(ReadFile(backup) == content);
    const std::string saved = ReadFile(file);
    const std::vector<std::string> sectionReloaded = LoadSection(saved, "params");
    for (std::size_t i = 0; i < std::size(kRegistered); ++i)
        if (std::string_view(kRegistered[i].section) == "params")
            FUZZ_CHECK(sectionReloaded[i] == Carried(sectionLoaded[i]));
    FUZZ_CHECK(LoadSection(saved, "motion") == motionBefore);
    FUZZ_CHECK(LoadSection(saved, "-hidden") == hiddenBefore);
    return 0;
}
