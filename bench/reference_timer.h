#pragma once
// The bare reference of a loop row: a plain thread (no Qt, no HID) that waits for 10 ms absolute deadlines,
// as the console's loop does, at the niceness and with the time slice the main thread has when it starts.
// Started by the constructor, stopped and joined by the destructor.

#include "reference.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class ReferenceTimer {
public:
    ReferenceTimer();
    ~ReferenceTimer();
    ReferenceTimer(const ReferenceTimer&) = delete;
    ReferenceTimer& operator=(const ReferenceTimer&) = delete;

    // The wake-ups since the last call (or since the start).
    std::vector<Wake> TakeWakes();

    // The reference thread's own time on a CPU so far: the bench's, not the console's.
    double CpuSeconds() const;

private:
    void Run(int niceness, bool shortSlice);

    std::atomic<bool> stop_{false};
    std::atomic<int> threadId_{0}; // set by the thread as it starts
    std::mutex mutex_;
    std::vector<Wake> wakes_; // guarded by mutex_
    std::thread thread_;
};

} // namespace bench
