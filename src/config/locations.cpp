#include "locations.h"

#include "params.h"

namespace params {

namespace {

void AppendSeparator(std::string& path, char separator) {
    if (path.empty() || path.back() != separator)
        path += separator;
}

bool EndsWithProductFolder(const std::string& path, char separator) {
    const std::string suffix = std::string(PRODUCT_FOLDER) + separator;
    return path.size() >= suffix.size() &&
           EqualsIgnoreAsciiCase(std::string_view(path).substr(path.size() - suffix.size()), suffix);
}

// The default configuration folder: homedrive + homepath as the system names the user's home, else the
// desktop's configuration folder (XDG_CONFIG_HOME, else ~/.config) with its parents created. Without any
// home at all it lies below the working folder rather than at the root of the file system.
std::string DefaultConfigFolder(const EnvLookup& env, const std::string& home, char separator,
                                std::vector<FolderToCreate>& folders) {
    std::string folder = env("homedrive") + env("homepath");
    bool withParents = false;
    if (folder.empty()) {
        folder = env("XDG_CONFIG_HOME");
        if (folder.empty()) {
            folder = home;
            if (!folder.empty())
                AppendSeparator(folder, separator);
            folder += ".config";
        }
        withParents = true;
    }
    AppendSeparator(folder, separator);
    folder += PRODUCT_FOLDER;
    folders.push_back({folder, withParents});
    return folder + separator;
}

} // namespace

Locations ResolveLocations(const std::vector<CMD_PARAM>& switches, const EnvLookup& env,
                           const std::string& documentsFolder, const std::string& home, char separator) {
    Locations loc;

    std::string location = FindSwitch(switches, 'i', "");
    if (location.empty())
        location = env("zenitrakconf");
    const auto slash = location.rfind('/');
    loc.configFile = slash == std::string::npos ? location : location.substr(slash + 1);
    if (loc.configFile.empty())
        loc.configFile = DEFAULT_INI;
    if (location.empty())
        loc.configPath = DefaultConfigFolder(env, home, separator, loc.folders);
    else if (slash != std::string::npos)
        loc.configPath = location.substr(0, slash + 1);

    loc.winDir = env("windir");

    std::string doc = FindSwitch(switches, 'd', env("zenitrakdoc"));
    if (doc.empty())
        doc = documentsFolder;
    // With no documents folder at all, the product folder goes below the working folder rather than at the
    // root of the file system.
    if (!doc.empty())
        AppendSeparator(doc, separator);
    if (!EndsWithProductFolder(doc, separator))
        doc += std::string(PRODUCT_FOLDER) + separator;
    loc.folders.push_back({doc, false});
    loc.docPath = doc;
    return loc;
}

} // namespace params
