// The one registry value the unit asks for, answered from the desktop's user directories: the documents
// folder is XDG_DOCUMENTS_DIR from the environment, else from user-dirs.dirs, else ~/Documents.
#include "environment.h"
#include "in_out_error.h"
#include "line_reader.h"
#include "params.h"

namespace params {

namespace {

std::string ExpandHome(std::string value, const std::string& home) {
    if (value.starts_with("$HOME"))
        value = home + value.substr(5);
    return value;
}

// The last XDG_DOCUMENTS_DIR line of user-dirs.dirs, unquoted; empty when there is none or it cannot be read.
std::string DocumentsFromUserDirs(const std::string& file) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    std::string value;
    try {
        LineReader in(file);
        std::string line;
        while (in.Next(line))
            if (line.starts_with(key))
                value = line.substr(key.size());
    } catch (const EInOutError&) {
        return {};
    }
    if (value.size() > 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string DocumentsFolder() {
    const std::string home = GetEnvironment("HOME");
    std::string documents = GetEnvironment("XDG_DOCUMENTS_DIR");
    if (documents.empty()) {
        std::string configHome = GetEnvironment("XDG_CONFIG_HOME");
        if (configHome.empty())
            configHome = home + "/.config";
        documents = DocumentsFromUserDirs(configHome + "/user-dirs.dirs");
    }
    if (documents.empty())
        return home + "/Documents";
    return ExpandHome(documents, home);
}

} // namespace

std::string GET_USER_KEY(const std::string& KEY) {
    if (EqualsIgnoreAsciiCase(KEY, SHELL_FOLDERS_KEY))
        return DocumentsFolder();
    return {};
}

} // namespace params
