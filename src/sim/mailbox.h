#pragma once
// Hands payloads from whoever writes to a simulated device over to the device's own thread, and wakes that
// thread for them, for its next deadline or for a stop request. Shared by the writer's hook and the thread,
// so a write still inside the hook when the thread's owner goes never touches freed memory.

#include "hid_os.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace sim {

class Mailbox {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Letter {
        hid::THidData payload;
        TimePoint when;
    };

    void Post(const hid::THidData& payload, TimePoint when);

    // Blocks until a letter is posted, `deadline` passes or a stop is requested; then hands over every
    // letter posted so far, in order.
    std::vector<Letter> Collect(TimePoint deadline);

    void RequestStop();
    bool StopRequested() const { return stop_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Letter> letters_;
};

} // namespace sim
