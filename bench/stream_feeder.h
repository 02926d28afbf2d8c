#pragma once
// A report stream into one simulated device, from a thread of its own as a device's firmware would send:
// tagged position reports (tagged_report.h), each with the time it was queued, so the console's side can
// count what arrived and how late.
//  - At a fixed rate: one report every 1/rate seconds on a fixed schedule. A feeder thread that falls more
//    than kMaxLag behind (the machine was busy) skips ahead instead of sending a burst no device would send.
//  - At the reader's top rate (rate 0): as fast as the console handles them, never more than `window` of
//    them unhandled, so the device's queue neither runs dry nor overflows.
// Sequence numbers start at `firstSequence` and are unique across feeders when each starts where the last
// one ended. A text stream sends controller text without any line break instead (seven letters a report);
// its reports carry no number, so only their count is followed. Stopped and joined by Stop() or the
// destructor.

#include "distribution.h"
#include "hid_sim_device.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

enum class StreamContent { TaggedPositions, TextWithoutLineBreaks };

class StreamFeeder {
public:
    static constexpr double TopRate = 0;
    static constexpr std::chrono::milliseconds kMaxLag{10};
    static constexpr std::chrono::milliseconds kBackOff{5};

    // `capacity`: the most reports this feeder sends (their queue times are kept in a fixed table).
    StreamFeeder(std::shared_ptr<hid::sim::SimDevice> device, double rate, std::uint64_t firstSequence,
                 std::size_t capacity, std::size_t window = 4,
                 StreamContent content = StreamContent::TaggedPositions);
    ~StreamFeeder();
    StreamFeeder(const StreamFeeder&) = delete;
    StreamFeeder& operator=(const StreamFeeder&) = delete;

    void Stop();

    // Main thread: a report of this stream has been handled.
    void NoteHandled();
    // When the report with this sequence number was queued; nullopt when it is not one of this feeder's.
    // Call only for reports already handled: their time was written before they were queued.
    std::optional<Clock::time_point> QueuedAt(std::uint64_t sequence) const;

    std::uint64_t FirstSequence() const { return first_; }
    StreamContent Content() const { return content_; }
    bool Done() const { return pushed_.load() >= queuedAt_.size(); } // every report of its capacity sent
    std::uint64_t Pushed() const { return pushed_.load(); }
    std::uint64_t Dropped() const { return dropped_.load(); } // pushes that found the queue full
    std::uint64_t Handled() const;

private:
    void Run();
    bool Push(); // false when the device's queue was full

    const std::shared_ptr<hid::sim::SimDevice> device_;
    const double rate_;
    const std::uint64_t first_;
    const std::size_t window_;
    const StreamContent content_;
    std::vector<Clock::time_point> queuedAt_; // by sequence - first_
    std::atomic<std::uint64_t> pushed_{0};
    std::atomic<std::uint64_t> dropped_{0};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t handled_ = 0; // under mutex_
    bool stop_ = false;         // under mutex_
    std::thread thread_;        // last: starts once everything above exists
};

} // namespace bench
