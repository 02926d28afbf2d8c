#pragma once
// SIGINT, SIGTERM and SIGHUP as stop requests (POSIX). The signals are blocked in every thread and taken by
// sigwait on a thread of their own, so the handling runs as ordinary code, not in a signal handler.
// Construct it first in main, before any other thread starts: threads inherit the blocked set.

#include <functional>
#include <thread>

namespace cli {

class StopSignals {
public:
    explicit StopSignals(std::function<void(int signal)> onSignal);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::function<void(int)> onSignal_;
    std::thread thread_;
};

} // namespace cli
