#include "mailbox.h"

#include <utility>

namespace sim {

void Mailbox::Post(const hid::THidData& payload, TimePoint when) {
    {
        std::lock_guard lock(mutex_);
        letters_.push_back({payload, when});
    }
    posted_.notify_one();
}

std::vector<Mailbox::Letter> Mailbox::Collect(TimePoint deadline) {
    std::unique_lock lock(mutex_);
    posted_.wait_until(lock, deadline, [this] { return stop_.load() || !letters_.empty(); });
    return std::exchange(letters_, {});
}

void Mailbox::RequestStop() {
    stop_ = true;
    // Taking the lock orders the flag before a waiter's next check, so the wake-up is never lost.
    { std::lock_guard lock(mutex_); }
    posted_.notify_all();
}

} // namespace sim
