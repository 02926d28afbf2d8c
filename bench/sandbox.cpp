/*
 * Changes two things that belong to the whole process, the working directory and the environment,
 * and undoes both in the destructor. Set notes what each variable held before its first change,
 * with an empty optional for one that was not set, so the destructor knows whether to restore or
 * unset it.
 */
#include "sandbox.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace bench {

Sandbox::Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zk-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot create a temporary folder");
    dir_ = pattern;
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directories(dir_ / "home");
    Set("HOME", (dir_ / "home").string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_DIRS", "zenitrakconf",
                             "zenitrakdoc", "homedrive", "homepath", "HOMEDRIVE", "HOMEPATH", "windir"})
        Set(name, std::nullopt);
}

Sandbox::~Sandbox() {
    for (const auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ec;
    // Leaves the folder before removing it; the error_code overloads keep a file system failure
    // from throwing out of the destructor.
    std::filesystem::current_path(oldCwd_, ec);
    std::filesystem::remove_all(dir_, ec);
}

void Sandbox::Set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first old value is kept, so setting a name twice still restores the original.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

} // namespace bench
