#pragma once
// Unit params: command-line switches, the locations of the configuration file and of the document folder, and
// the process-wide table of named parameters with the loader and saver of the configuration file.
//
// Start-up order: SetCommandLine, GET_CONF, PARAM_ADD for every parameter, LOAD_PARAM; lookups after that.
// Everything here is process-wide and used on the main thread only.
#include "in_out_error.h"
#include "int_text.h"
#include "switches.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace params {

// ---- Command line and file locations ----

inline constexpr const char* DEFAULT_INI = "zenitrak.ini";
// The registry key whose value "Personal" records the user's documents folder.
inline constexpr const char* SHELL_FOLDERS_KEY =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

extern std::vector<CMD_PARAM> CMD_PARAMS;
extern bool SHOW_CONFIG;
extern std::string CONFIGPATH; // empty or ending with its folder separator
extern std::string CONFIGFILE; // the configuration file is CONFIGPATH immediately followed by CONFIGFILE
extern std::string DOCPATH;    // ends with the folder separator once GET_CONF has run
extern std::string ROOTPATH;
extern std::string WINDIR;

// Records the program's arguments (args[0] is the program name); the program entry calls it before the
// console window is created, and GET_CMD_PARAMS scans what it recorded.
void SetCommandLine(std::vector<std::string> args);

void GET_CONF();
void GET_CMD_PARAMS();
std::string GET_CMD_PARAM(char ID, const std::string& DEFAULT);
void GET_ROOT_PATH();
// The text value "Personal" of the current user's key KEY, empty when there is none. Off Windows only the
// shell-folders key has an answer: the user's documents folder as the desktop records it.
std::string GET_USER_KEY(const std::string& KEY);
void GET_DOC_PATH();
void GET_CONFIG_PATH();

// ---- Parameter table and configuration file ----

enum class VTYPE_T : std::uint8_t { STR_T = 0, INT_T = 1, FLOAT_T = 2 };

struct PARAM_T {
    std::string NAME;
    std::string VALUE;
    std::string POS_VAL;
    std::string SECTION; // a name beginning with "-" is a hidden section
    VTYPE_T VTYPE = VTYPE_T::STR_T;
    bool MODIFIED = false;
    std::string UNITS;
};

inline constexpr int MAX_SECTIONS = 10;
using SECTION_LIST_T = std::array<std::string, MAX_SECTIONS + 1>;

extern std::vector<PARAM_T> PARAM_LIST;
extern std::int32_t PARAM_LEN;
extern SECTION_LIST_T SECTION_LIST;
extern bool PARAMLISTMODIFIED;

void PARAM_ADD(const std::string& NAME, const std::string& VALUE, const std::string& SECTION,
               const std::string& POS_VAL, const std::string& UNITS);
std::int32_t GET_PARAM_INDEX(std::string_view NAME);
std::string GET_PARAM(std::string_view NAME);
std::int32_t GET_IPARAM(std::string_view NAME);
void GET_SECTIONS(SECTION_LIST_T& SECT_LIST, bool HIDDEN);
// FILENAME is not used: the file is always CONFIGPATH + CONFIGFILE. An empty SECTION loads all sections.
void LOAD_PARAM(const std::string& FILENAME, const std::string& SECTION);
// An empty SECTION saves the whole table.
void SAVE_PARAM(const std::string& SECTION);

} // namespace params
