#include "mount_section.h"

#include "mount_settings.h"
#include "params.h"

#include <cstddef>
#include <string_view>

namespace mount {

namespace {

// Section names are read back by exact comparison of the header line, so nothing in them may end a header
// or a line, and they stay short of the reader's line length.
constexpr std::size_t kMaxNameLength = 64;

std::string SectionNamePart(std::string_view text) {
    std::string part;
    for (const char c : text) {
        if (part.size() == kMaxNameLength)
            break;
        const bool unfit = static_cast<unsigned char>(c) < 32 || c == 127 || c == '[' || c == ']';
        part += unfit ? '_' : c;
    }
    while (!part.empty() && part.front() == ' ')
        part.erase(part.begin());
    while (!part.empty() && part.back() == ' ')
        part.pop_back();
    return part;
}

// A profile file by its file name, wherever it was chosen from; a built-in profile's name is its own.
std::string_view FileName(std::string_view choice) {
    const std::size_t slash = choice.find_last_of("/\\");
    return slash == std::string_view::npos ? choice : choice.substr(slash + 1);
}

} // namespace

std::string MountSectionFor(const MountIdentity& mount, const std::string& recorded) {
    if (mount.simulated) {
        const std::string name = SectionNamePart(FileName(mount.name));
        return std::string(kMountSection) + " simulated " + (name.empty() ? "mount" : name);
    }
    if (recorded.empty() || recorded == mount.name)
        return kMountSection;
    const std::string serial = SectionNamePart(mount.name);
    return std::string(kMountSection) + (serial.empty() ? " without serial" : " serial " + serial);
}

std::string ChooseMountSection(const MountIdentity& mount) {
    if (mount.simulated)
        return MountSectionFor(mount, {});
    params::PARAM_ADD(kMountControllerParam, "", kMountSection, "", "serial number");
    params::LOAD_PARAM(params::CONFIGPATH + params::CONFIGFILE, kMountSection);
    const std::string section = MountSectionFor(mount, params::GET_PARAM(kMountControllerParam));
    if (section == kMountSection && !mount.name.empty())
        params::PARAM_ADD(kMountControllerParam, mount.name, kMountSection, "", "serial number");
    return section;
}

} // namespace mount
