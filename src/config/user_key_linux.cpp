// The one registry value the unit asks for, answered from the desktop's user directories: the documents
// folder is XDG_DOCUMENTS_DIR from the environment, else from user-dirs.dirs, else ~/Documents.
#include "environment.h"
#include "in_out_error.h"
#include "line_reader.h"
#include "params.h"

namespace params {

namespace {

// Longer than any path the system can open; the rest of a longer line is read past.
constexpr std::size_t kMaxLine = 8192;

// "$HOME" is the home folder only as a whole folder name: "$HOME/d" and "$HOME", not "$HOMEX/d".
std::string ExpandHome(std::string value, const std::string& home) {
    if (value == "$HOME" || value.starts_with("$HOME/"))
        value = home + value.substr(5);
    return value;
}

// The last XDG_DOCUMENTS_DIR line of user-dirs.dirs, unquoted; empty when there is none or it cannot be read.
std::string DocumentsFromUserDirs(const std::string& file) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    std::string value;
    try {
        LineReader in(file, kMaxLine);
        std::string line;
        while (in.Next(line))
            if (line.starts_with(key))
                value = line.substr(key.size());
    } catch (const EInOutError&) {
        return {};
    }
    // XDG_DOCUMENTS_DIR="" is no folder, as if the line were not there.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string DocumentsFolder() {
    const std::string home = HomeFolder();
    std::string documents = GetEnvironment("XDG_DOCUMENTS_DIR");
    if (documents.empty()) {
        std::string configHome = GetEnvironment("XDG_CONFIG_HOME");
        if (configHome.empty() && !home.empty())
            configHome = home + "/.config";
        if (!configHome.empty())
            documents = DocumentsFromUserDirs(configHome + "/user-dirs.dirs");
    }
    // Without any home there is no documents folder (rather than one at the root of the file system).
    if (documents.empty())
        return home.empty() ? std::string() : home + "/Documents";
    return ExpandHome(documents, home);
}

} // namespace

std::string GET_USER_KEY(const std::string& KEY) {
    if (EqualsIgnoreAsciiCase(KEY, SHELL_FOLDERS_KEY))
        return DocumentsFolder();
    return {};
}

} // namespace params
