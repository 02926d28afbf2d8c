#pragma once
// What the program's entry does differently per platform (platform_linux.cpp, platform_windows.cpp).

#include <QObject>
#include <functional>
#include <memory>

namespace app {

// A window program on Windows has no console of its own: where it was started from one and its output goes
// nowhere else, its standard output and error go to that console (--help, --version, start-up errors).
void UseCallersConsole();

// Settles the C library's locale once Qt has taken its own: text is UTF-8 throughout, and numbers the
// program formats itself always use a decimal point.
void UseUtf8Text();

// Demo mode's unplug/plug toggle from outside the program, where the platform has a way for it: calls
// `toggle` on the main thread. Null where there is none (Ctrl+Shift+U in the console window works
// everywhere).
std::unique_ptr<QObject> WatchPlugRequests(std::function<void()> toggle);

// The ways to ask for the toggle, for the usage text: what follows "unplugs the controller, and again plugs
// it back", one line per way.
extern const char* const PlugRequestUsage;

} // namespace app
