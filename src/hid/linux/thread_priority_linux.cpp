#include "thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hid {

namespace {

// On Linux a niceness belongs to a thread when it is set through the thread's own id.
id_t ThisThreadId() {
    return static_cast<id_t>(syscall(SYS_gettid));
}

bool SetNiceness(int nice) {
    return setpriority(PRIO_PROCESS, ThisThreadId(), std::clamp(nice, -20, 19)) == 0;
}

// Raising needs CAP_SYS_NICE or a nice limit (RLIMIT_NICE, granted by limits.conf or a session manager).
constexpr int RAISED_NICE_STEPS = 5;

} // namespace

int ThisThreadNiceness() noexcept {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, ThisThreadId());
    return errno == 0 ? nice : 0;
}

bool LowerThisThreadPriority() noexcept {
    // A worker woken by the main thread (a write handed to a simulated device) may otherwise preempt it on
    // the spot, and on a busy machine the main thread then waits a whole scheduler tick behind other programs
    // (2 to 4 ms, measured on a watchdog tick). A batch thread never preempts on wake-up; it runs when a core
    // is free or its turn comes. Its niceness still goes below the main thread's.
    const sched_param none{};
    const bool batch = sched_setscheduler(0, SCHED_BATCH, &none) == 0; // 0: the calling thread
    return SetNiceness(ThisThreadNiceness() + WORKER_NICE_STEPS) && batch;
}

bool RaiseThisThreadPriority() noexcept {
    return SetNiceness(ThisThreadNiceness() - RAISED_NICE_STEPS);
}

FineTimerResolution::FineTimerResolution() noexcept = default;
FineTimerResolution::~FineTimerResolution() = default;

} // namespace hid
