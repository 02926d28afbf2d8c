#include "platform.h"

#include <clocale>
#include <cstdio>
#include <windows.h>

namespace app {

void UseCallersConsole() {
    const auto unset = [](DWORD stream) {
        const HANDLE handle = ::GetStdHandle(stream);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool outUnset = unset(STD_OUTPUT_HANDLE);
    const bool errUnset = unset(STD_ERROR_HANDLE);
    if (!(outUnset || errUnset) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return; // redirected, or not started from a console
    if (outUnset)
        std::freopen("CONOUT$", "w", stdout);
    if (errUnset)
        std::freopen("CONOUT$", "w", stderr);
}

void UseUtf8Text() {
    // The C run time starts in the "C" locale and Qt leaves it there. File names never pass through its
    // multibyte functions: they reach the system as wide text (file_system.h), arguments likewise
    // (command_line.h).
    std::setlocale(LC_NUMERIC, "C");
}

std::unique_ptr<QObject> WatchPlugRequests(std::function<void()>) {
    return nullptr; // Windows has no user signal; the key in the console window serves
}

const char* const PlugRequestUsage = "                   Ctrl+Shift+U in the console window\n";

} // namespace app
