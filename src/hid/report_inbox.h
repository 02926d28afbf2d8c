#pragma once
// Where everything a control loop waits for comes together (plain C++): input reports from the reader
// thread, the loss of the device, and a stop request from a signal. The loop sleeps in WaitUntil until one
// of them or its deadline comes, or takes what is there with Take. Thread-safe.

#include "hid_os.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace hid {

using ReportClock = std::chrono::steady_clock;

struct InputReport {
    THidData payload{};
    ReportClock::time_point received;
};

class ReportInbox {
public:
    // Reports wait here at most this many deep; beyond that new ones are dropped and counted, so a stalled
    // loop cannot grow the queue without end.
    static constexpr std::size_t Capacity = 4096;

    void Push(const InputReport& report);
    void DeviceGone();
    // Called with the signal's number (from the signal thread); the first request is kept.
    void RequestStop(int signal);

    enum class Wake { Reports, Stop, Gone, Deadline };
    // Returns at once when reports wait (they are moved into `out`, appended), a stop was requested or the
    // device is gone; otherwise sleeps until one of these or `deadline`. Reports come before the other
    // wakes, so none that arrived before a stop or a loss is missed.
    Wake WaitUntil(ReportClock::time_point deadline, std::vector<InputReport>& out);
    // Sleeps until the device is gone or `deadline`, leaving reports where they are; true when it is gone.
    // A write that fails as the controller is unplugged can come before the reader has seen the loss:
    // a short wait here tells the two apart.
    bool WaitGone(ReportClock::time_point deadline);
    // How long a loop gives the reader to see the loss after a failed write.
    static constexpr ReportClock::duration LossNoticeTime = std::chrono::milliseconds(100);
    // Moves the waiting reports into `out` (appended) without waiting.
    void Take(std::vector<InputReport>& out);

    int StopSignal() const; // 0 while no stop was requested
    bool Gone() const;
    std::uint64_t Dropped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<InputReport> reports_;
    int stopSignal_ = 0;
    bool gone_ = false;
    std::uint64_t dropped_ = 0;
};

} // namespace hid
