/*
 * Locale and plug-request hooks for Linux; the request arrives as SIGUSR1, which a PlugSignal
 * turns into the toggle call for as long as that object exists.
 */
#include "platform.h"
#include "plug_signal.h"

#include <clocale>
#include <csignal>
#include <langinfo.h>
#include <string_view>

namespace app {

void UseCallersConsole() {} // the streams are the caller's already

void UseUtf8Text() {
    std::setlocale(LC_ALL, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    // Comes after the LC_ALL call, which sets LC_NUMERIC too and would undo this.
    std::setlocale(LC_NUMERIC, "C");
}

std::unique_ptr<QObject> WatchPlugRequests(std::function<void()> toggle) {
    return std::make_unique<sim::PlugSignal>(SIGUSR1, std::move(toggle));
}

const char* const PlugRequestUsage = "                   Ctrl+Shift+U in the console window, or SIGUSR1:\n"
                                     "                     kill -USR1 <pid of zenitrak-console>\n";

} // namespace app
