// The test helpers of tests/support for Windows: the same temporary folder and environment, made with the
// run time's Windows calls.
#include "file_system.h"
#include "temp_env.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <process.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <windows.h>

namespace testsupport {

namespace {
// Names and values are UTF-8, as everywhere in the program; the environment keeps them in wide characters.
using params::Utf8FromWide;
using params::WideFromUtf8;

std::optional<std::string> getenvOpt(const std::string& name) {
    const wchar_t* v = _wgetenv(WideFromUtf8(name).c_str());
    return v ? std::optional<std::string>(Utf8FromWide(v)) : std::nullopt;
}

// An empty value removes the variable; the run time updates the process environment as well.
void putEnv(const std::string& name, const std::string& value) {
    if (_wputenv_s(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str()) != 0)
        throw std::runtime_error("cannot set " + name);
}
} // namespace

TempEnv::TempEnv() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0;; ++attempt) {
        const auto candidate =
            base / ("zk-test-" + std::to_string(_getpid()) + "-" + std::to_string(attempt));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            dir_ = candidate;
            break;
        }
        if (ec || attempt > 1000)
            throw std::runtime_error("cannot create a temporary folder in " + base.string());
    }
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directories(dir_ / "home");
    set("HOME", (dir_ / "home").string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_DIRS", "zenitrakconf",
                             "zenitrakdoc", "homedrive", "homepath", "windir"})
        set(name, std::nullopt);
}

TempEnv::~TempEnv() {
    for (const auto& [name, value] : saved_)
        _wputenv_s(WideFromUtf8(name).c_str(), WideFromUtf8(value.value_or(std::string())).c_str());
    std::error_code ec;
    std::filesystem::current_path(oldCwd_, ec);
    std::filesystem::remove_all(dir_, ec);
}

void TempEnv::set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name))
        saved_[name] = getenvOpt(name);
    putEnv(name, value.value_or(std::string()));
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
