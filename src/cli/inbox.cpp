/*
 * A bounded mailbox under one mutex: Push, DeviceGone and RequestStop store their news and then
 * notify, and WaitUntil sleeps until there is some. A stop or a loss stays set once given, and the
 * first stop signal is the one kept.
 */
#include "inbox.h"

namespace cli {

void Inbox::Push(const Report& report) {
    {
        const std::lock_guard lock(mutex_);
        // When the queue is full the new report is dropped and counted; the older ones stay.
        if (reports_.size() >= Capacity) {
            ++dropped_;
            return;
        }
        reports_.push_back(report);
    }
    changed_.notify_all();
}

void Inbox::DeviceGone() {
    {
        const std::lock_guard lock(mutex_);
        gone_ = true;
    }
    changed_.notify_all();
}

void Inbox::RequestStop(int signal) {
    {
        const std::lock_guard lock(mutex_);
        if (stopSignal_ == 0)
            stopSignal_ = signal;
    }
    changed_.notify_all();
}

Inbox::Wake Inbox::WaitUntil(Clock::time_point deadline, std::vector<Report>& out) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return !reports_.empty() || stopSignal_ != 0 || gone_; });
    // Pending reports go before a stop or a loss, which wait for a call that finds the queue
    // empty. They are appended to out.
    if (!reports_.empty()) {
        out.insert(out.end(), reports_.begin(), reports_.end());
        reports_.clear();
        return Wake::Reports;
    }
    if (stopSignal_ != 0)
        return Wake::Stop;
    if (gone_)
        return Wake::Gone;
    return Wake::Deadline;
}

int Inbox::StopSignal() const {
    const std::lock_guard lock(mutex_);
    return stopSignal_;
}

bool Inbox::Gone() const {
    const std::lock_guard lock(mutex_);
    return gone_;
}

std::uint64_t Inbox::Dropped() const {
    const std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace cli
