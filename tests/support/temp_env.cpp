/*
 * Gives a test a private working directory and a controlled environment, and puts both back
 * afterwards. The constructor makes the folder, moves the process into it and sends its variable
 * changes through set, which keeps the first value it saw of each name in saved_; the destructor
 * replays that map and then deletes the folder. Directory and environment belong to the whole
 * process, so objects that overlap have to go in the reverse order of their creation.
 */
#include "temp_env.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

namespace {
std::optional<std::string> getenvOpt(const std::string& name) {
    // The value is copied because a later setenv or unsetenv may invalidate the pointer getenv
    // returned.
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}
} // namespace

TempEnv::TempEnv() {
    // mkdtemp overwrites the six X's in place, so tmpl holds the real name afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zk-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directories(dir_ / "home");
    set("HOME", (dir_ / "home").string());
    set("XDG_CONFIG_HOME", std::nullopt);
    set("XDG_DOCUMENTS_DIR", std::nullopt);
    set("XDG_CONFIG_DIRS", std::nullopt);
    set("zenitrakconf", std::nullopt);
    set("zenitrakdoc", std::nullopt);
    set("homedrive", std::nullopt);
    set("homepath", std::nullopt);
    set("HOMEDRIVE", std::nullopt);
    set("HOMEPATH", std::nullopt);
    set("windir", std::nullopt);
}

TempEnv::~TempEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ec;
    // Leave the folder before deleting it. The error_code forms keep the destructor from throwing.
    std::filesystem::current_path(oldCwd_, ec);
    // A test may have taken rights away from the folder; without them remove_all could not list or
    // empty it.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
}

void TempEnv::set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first call for a name saves: after set("A", "1") and set("A", "2") the value from
    // before both comes back. A saved nullopt means the variable did not exist.
    if (!saved_.count(name))
        saved_[name] = getenvOpt(name);
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out << bytes;
}

} // namespace testsupport
