#include "stop_signals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace hid {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR2); // wakes the waiting thread when the object goes (see `ending_`)
    return set;
}

} // namespace

StopSignals::StopSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this] {
        const sigset_t waitFor = StopSet();
        for (;;) {
            int signal = 0;
            if (sigwait(&waitFor, &signal) != 0)
                return;
            // SIGUSR2 can come from anyone (kill -USR2): only our own wake-up with `ending_` set ends the
            // thread, so a stray one never leaves SIGINT and SIGTERM blocked with nobody taking them.
            if (signal == SIGUSR2) {
                if (ending_.load())
                    return;
                continue;
            }
            onSignal_(signal);
        }
    });
}

StopSignals::~StopSignals() {
    // The signals stay blocked (see the header).
    ending_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
}

} // namespace hid
