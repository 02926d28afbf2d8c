#include "stop_signals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace cli {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR2); // wakes the waiting thread when the object goes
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
            if (sigwait(&waitFor, &signal) != 0 || signal == SIGUSR2)
                return;
            onSignal_(signal);
        }
    });
}

StopSignals::~StopSignals() {
    // The signals stay blocked (see the header).
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
}

} // namespace cli
