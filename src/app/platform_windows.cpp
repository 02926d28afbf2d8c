#include "platform.h"

#include <clocale>

namespace app {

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
