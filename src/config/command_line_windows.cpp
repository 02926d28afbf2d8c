#include "command_line.h"
#include "file_system.h"

#include <memory>
// The system headers need windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace params {

namespace {
struct LocalFreeDeleter {
    void operator()(LPWSTR* block) const { ::LocalFree(block); }
};
} // namespace

std::vector<std::string> CommandLineUtf8(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreeDeleter> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!wide) // out of memory: the narrow form is better than none
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8FromWide(wide.get()[i]));
    return arguments;
}

} // namespace params
