#pragma once
// The bare reference of a loop row: a plain thread (no Qt, no HID) that waits for 10 ms absolute deadlines,
// as the console's loop does, at the niceness the main thread has when it starts. Started by the
// constructor, stopped and joined by the destructor.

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

private:
    void Run(int niceness);

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Wake> wakes_; // guarded by mutex_
    std::thread thread_;
};

} // namespace bench
