#include "thread_priority.h"

#include <algorithm>
#include <cerrno>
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
    return SetNiceness(ThisThreadNiceness() + WORKER_NICE_STEPS);
}

bool RaiseThisThreadPriority() noexcept {
    return SetNiceness(ThisThreadNiceness() - RAISED_NICE_STEPS);
}

FineTimerResolution::FineTimerResolution() noexcept = default;
FineTimerResolution::~FineTimerResolution() = default;

} // namespace hid
