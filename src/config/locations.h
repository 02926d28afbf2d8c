#pragma once
// Where the configuration file and the document folder lie, decided from the switches, the environment and
// the user's documents folder, without touching the machine.
#include "environment.h"
#include "switches.h"

#include <string>
#include <vector>

namespace params {

inline constexpr const char* PRODUCT_FOLDER = "Zenitrak";

struct FolderToCreate {
    std::string path;
    bool withParents = false; // otherwise a single level

    bool operator==(const FolderToCreate&) const = default;
};

struct Locations {
    std::string configPath; // empty or ending with a separator
    std::string configFile;
    std::string docPath; // ends with the separator
    std::string winDir;
    std::vector<FolderToCreate> folders; // in the order they are to be created; failures are ignored
};

// `documentsFolder` is the user's documents folder as the system records it (may be empty); `home` the user's
// home folder (HomeFolder(), may be empty); `separator` is the platform's folder separator. Only '/' divides
// a given configuration location into folder and file name.
Locations ResolveLocations(const std::vector<CMD_PARAM>& switches, const EnvLookup& env,
                           const std::string& documentsFolder, const std::string& home, char separator);

} // namespace params
