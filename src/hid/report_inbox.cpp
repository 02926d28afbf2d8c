/*
 * Collects input reports, device loss and a stop request under one mutex and one condition
 * variable, so a single wait covers all three. Producers change the state under the lock and
 * notify after releasing it; waiters test that state in their predicate, so a change made before
 * the wait began still counts. Reports are drained by whoever takes them, while loss and stop stay
 * set once they are set.
 */
#include "report_inbox.h"

namespace hid {

void ReportInbox::Push(const InputReport& report) {
    {
        const std::lock_guard lock(mutex_);
        if (reports_.size() >= Capacity) {
            ++dropped_;
            return;
        }
        reports_.push_back(report);
    }
    changed_.notify_all();
}

void ReportInbox::DeviceGone() {
    {
        const std::lock_guard lock(mutex_);
        gone_ = true;
    }
    changed_.notify_all();
}

void ReportInbox::RequestStop(int signal) {
    {
        const std::lock_guard lock(mutex_);
        if (stopSignal_ == 0)
            stopSignal_ = signal;
    }
    changed_.notify_all();
}

ReportInbox::Wake ReportInbox::WaitUntil(ReportClock::time_point deadline, std::vector<InputReport>& out) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return !reports_.empty() || stopSignal_ != 0 || gone_; });
    if (!reports_.empty()) {
        out.insert(out.end(), reports_.begin(), reports_.end());
        reports_.clear();
        return Wake::Reports;
    }
    // Nothing resets the stop, so once the queue is drained this returns at once on later calls
    // too, and it hides a loss reported as well.
    if (stopSignal_ != 0)
        return Wake::Stop;
    if (gone_)
        return Wake::Gone;
    return Wake::Deadline;
}

bool ReportInbox::WaitGone(ReportClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return gone_; });
}

void ReportInbox::Take(std::vector<InputReport>& out) {
    const std::lock_guard lock(mutex_);
    out.insert(out.end(), reports_.begin(), reports_.end());
    reports_.clear();
}

int ReportInbox::StopSignal() const {
    const std::lock_guard lock(mutex_);
    return stopSignal_;
}

bool ReportInbox::Gone() const {
    const std::lock_guard lock(mutex_);
    return gone_;
}

std::uint64_t ReportInbox::Dropped() const {
    const std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace hid
