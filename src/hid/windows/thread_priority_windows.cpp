#include "thread_priority.h"

// The system headers need windows.h first.
// clang-format off
#include <windows.h>
#include <timeapi.h>
// clang-format on

namespace hid {

int ThisThreadNiceness() noexcept {
    const int priority = GetThreadPriority(GetCurrentThread());
    return priority == THREAD_PRIORITY_ERROR_RETURN ? 0 : -priority;
}

// Any user may move the threads of the own process within the normal class.
bool LowerThisThreadPriority() noexcept {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
}

bool RaiseThisThreadPriority() noexcept {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

// Windows has no such request; it boosts a thread whose wait ends by itself.
bool AskForShortTimeSlice() noexcept {
    return false;
}

std::chrono::microseconds ThisThreadTimeSlice() noexcept {
    return {};
}

FineTimerResolution::FineTimerResolution() noexcept : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimerResolution::~FineTimerResolution() {
    if (granted_)
        timeEndPeriod(1);
}

} // namespace hid
