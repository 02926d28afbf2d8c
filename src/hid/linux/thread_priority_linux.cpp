#include "thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// The kernel's struct sched_attr (its first version, which every later kernel takes). glibc 2.36 has neither
// the structure nor wrappers for its two calls, and the kernel's header clashes with glibc's <sched.h>.
struct SchedAttributes {
    std::uint32_t size = sizeof(SchedAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0; // the time slice of a normal thread, in ns
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};
static_assert(sizeof(SchedAttributes) == 48);
constexpr std::uint64_t RESET_ON_FORK_FLAG = 0x01; // SCHED_FLAG_RESET_ON_FORK

bool GetAttributes(SchedAttributes& attributes) {
    attributes = {};
    return syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0U) == 0; // 0: the calling thread
}

bool SetAttributes(const SchedAttributes& attributes) {
    return syscall(SYS_sched_setattr, 0, &attributes, 0U) == 0;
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

bool AskForShortTimeSlice() noexcept {
    SchedAttributes attributes;
    if (!GetAttributes(attributes) || attributes.policy != SCHED_OTHER)
        return false; // a batch worker or a real-time thread: its slice is not ours to change
    // The request keeps the thread's policy and niceness as they are. Kernels before custom slices take the
    // call and ignore the slice; they report none back.
    attributes.runtime = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(CONTROL_LOOP_SLICE).count());
    attributes.flags &= RESET_ON_FORK_FLAG; // the others would need a longer structure
    return SetAttributes(attributes) && ThisThreadTimeSlice() == CONTROL_LOOP_SLICE;
}

std::chrono::microseconds ThisThreadTimeSlice() noexcept {
    SchedAttributes attributes;
    if (!GetAttributes(attributes) || attributes.policy != SCHED_OTHER)
        return {};
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::nanoseconds(attributes.runtime));
}

FineTimerResolution::FineTimerResolution() noexcept = default;
FineTimerResolution::~FineTimerResolution() = default;

} // namespace hid
