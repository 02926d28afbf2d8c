#pragma once
// The requests to stop that reach a program whose control loop runs without an event loop (zenitrak-cli, the
// INDI driver), handed to `onSignal` as ordinary code (never inside a signal handler), with the number of the
// signal they stand for:
//  - POSIX: SIGINT, SIGTERM and SIGHUP, blocked in every thread and taken by sigwait on a thread of their
//    own. Construct it first in main, before any other thread starts: threads inherit the blocked set.
//  - Windows: the console's Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK), and its closing, log-off or shut-down
//    (SIGTERM), taken by a console control handler on the system's thread. After a closing the system ends
//    the process a few seconds later; the handler holds it back until then so the program can stop the
//    controller and end by itself.
// Once the object is gone, stop requests are ignored: a late Ctrl+C while the program ends does not kill it
// half way.

#include <atomic>
#include <functional>
#include <thread>

namespace hid {

class StopSignals {
public:
    explicit StopSignals(std::function<void(int signal)> onSignal);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::function<void(int)> onSignal_;
    std::atomic<bool> ending_{false}; // POSIX only: set before the object's own wake-up of its thread
    std::thread thread_;              // POSIX only
};

} // namespace hid
