// Command line and file locations: the switches, where the configuration file and the document folder lie,
// and the product folders they need.
#include "params.h"

#include "environment.h"
#include "file_system.h"
#include "locations.h"

#include <filesystem>
#include <system_error>

namespace params {

std::vector<CMD_PARAM> CMD_PARAMS;
bool SHOW_CONFIG = false;
std::string CONFIGPATH;
std::string CONFIGFILE;
std::string DOCPATH;
std::string ROOTPATH;
std::string WINDIR;

namespace {

#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
constexpr const char* kRootFolder = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"; // the shell's "Computer"
#else
constexpr char kFolderSeparator = '/';
constexpr const char* kRootFolder = "/";
#endif

std::vector<std::string>& CommandLine() {
    static std::vector<std::string> args;
    return args;
}

} // namespace

void SetCommandLine(std::vector<std::string> args) {
    CommandLine() = std::move(args);
}

void GET_CONF() {
    GET_CMD_PARAMS();
    GET_ROOT_PATH();
    GET_DOC_PATH();
    GET_CONFIG_PATH();
}

void GET_CMD_PARAMS() {
    SwitchScan scan = ScanSwitches(CommandLine());
    CMD_PARAMS.insert(CMD_PARAMS.end(), scan.switches.begin(), scan.switches.end());
    if (scan.showConfig)
        SHOW_CONFIG = true;
}

std::string GET_CMD_PARAM(char ID, const std::string& DEFAULT) {
    return FindSwitch(CMD_PARAMS, ID, DEFAULT);
}

void GET_ROOT_PATH() {
    ROOTPATH = kRootFolder;
}

void GET_DOC_PATH() {
    DOCPATH = GET_USER_KEY(SHELL_FOLDERS_KEY);
}

void GET_CONFIG_PATH() {
    const Locations loc =
        ResolveLocations(CMD_PARAMS, GetEnvironment, DOCPATH, HomeFolder(), kFolderSeparator);
    CONFIGFILE = loc.configFile;
    CONFIGPATH = loc.configPath;
    WINDIR = loc.winDir;
    // A folder that cannot be created shows up later, when the configuration file cannot be written there.
    for (const auto& folder : loc.folders) {
        std::error_code ignored;
        if (folder.withParents)
            std::filesystem::create_directories(PathFromUtf8(folder.path), ignored);
        else
            std::filesystem::create_directory(PathFromUtf8(folder.path), ignored);
    }
    DOCPATH = loc.docPath;
}

} // namespace params
