#pragma once
// A locale whose decimal separator is a comma, built into a test's own folder: point LOCPATH at the folder
// and name "de_DE.UTF-8". False when the system has no locale sources to build it from.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace consoletest {

inline bool BuildCommaLocale(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(folder / "de_DE.UTF-8");
}

} // namespace consoletest
