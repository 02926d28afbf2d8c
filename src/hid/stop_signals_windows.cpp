#include "stop_signals.h"

#include <csignal>
#include <mutex>
#include <windows.h>

namespace hid {

namespace {

// The one StopSignals of the process: the control handler is process-wide, and runs on a thread of the
// system's while the object may be going.
std::mutex activeMutex;
const std::function<void(int)>* active = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    int signal = SIGTERM;
    if (event == CTRL_C_EVENT)
        signal = SIGINT;
    else if (event == CTRL_BREAK_EVENT)
        signal = SIGBREAK;
    {
        std::lock_guard lock(activeMutex);
        if (active == nullptr)
            return TRUE; // going: ignored
        (*active)(signal);
    }
    if (signal == SIGTERM) {
        // Returning lets the system end the process now; waiting gives the program the system's grace time to
        // send the controller its full stop and end by itself, which ends this thread too.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

StopSignals::StopSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    std::lock_guard lock(activeMutex);
    active = &onSignal_;
    ::SetConsoleCtrlHandler(nullptr, FALSE); // Ctrl+C reaches the handlers, also when the parent ignored it
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    std::lock_guard lock(activeMutex);
    active = nullptr;
    // The handler stays, ignoring what comes (see the header).
}

} // namespace hid
