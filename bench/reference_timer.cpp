#include "reference_timer.h"

#include "process_meter.h"
#include "thread_priority.h"

#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

ReferenceTimer::ReferenceTimer() {
    wakes_.reserve(4096);
    thread_ = std::thread(&ReferenceTimer::Run, this, hid::ThisThreadNiceness(),
                          hid::ThisThreadTimeSlice() == hid::CONTROL_LOOP_SLICE);
}

ReferenceTimer::~ReferenceTimer() {
    stop_ = true;
    thread_.join();
}

std::vector<Wake> ReferenceTimer::TakeWakes() {
    std::vector<Wake> taken;
    taken.reserve(4096);
    const std::lock_guard lock(mutex_);
    taken.swap(wakes_);
    return taken;
}

double ReferenceTimer::CpuSeconds() const {
    const int id = threadId_.load();
    return id != 0 ? ThreadCpuSecondsOf(id) : 0;
}

void ReferenceTimer::Run(int niceness, bool shortSlice) {
    const auto id = static_cast<int>(syscall(SYS_gettid));
    threadId_ = id;
    // The main thread's niceness as it was when the row started (raised in the rows that raise it).
    setpriority(PRIO_PROCESS, static_cast<id_t>(id), niceness);
    if (shortSlice) // as the main thread has it
        hid::AskForShortTimeSlice();
    // steady_clock is CLOCK_MONOTONIC on Linux: the deadlines and the console's time stamps share one clock.
    Clock::time_point deadline = Clock::now();
    while (!stop_) {
        deadline += std::chrono::milliseconds(10);
        const auto sinceEpoch =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
        timespec at{};
        at.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1'000'000'000);
        at.tv_nsec = static_cast<long>(sinceEpoch.count() % 1'000'000'000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
            // interrupted by a signal: wait on for the same deadline
        }
        const Clock::time_point woke = Clock::now();
        const std::lock_guard lock(mutex_);
        wakes_.push_back({deadline, woke});
    }
}

} // namespace bench
