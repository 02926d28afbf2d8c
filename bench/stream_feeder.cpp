#include "stream_feeder.h"

#include "tagged_report.h"

#include <array>

namespace bench {

namespace {
// Seven letters of an endless line: a to z over and over, never a carriage return.
hid::THidData TextReport(std::uint64_t index) {
    hid::THidData payload{kTextKind};
    for (std::size_t i = 1; i <= 7; ++i)
        payload[i] = static_cast<std::uint8_t>('a' + (index * 7 + i - 1) % 26);
    return payload;
}
} // namespace

StreamFeeder::StreamFeeder(std::shared_ptr<hid::sim::SimDevice> device, double rate,
                           std::uint64_t firstSequence, std::size_t capacity, std::size_t window,
                           StreamContent content)
    : device_(std::move(device)), rate_(rate), first_(firstSequence), window_(window), content_(content),
      queuedAt_(capacity) {
    thread_ = std::thread([this] { Run(); });
}

StreamFeeder::~StreamFeeder() {
    Stop();
}

void StreamFeeder::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void StreamFeeder::NoteHandled() {
    {
        std::lock_guard lock(mutex_);
        ++handled_;
    }
    wake_.notify_one();
}

std::uint64_t StreamFeeder::Handled() const {
    std::lock_guard lock(mutex_);
    return handled_;
}

std::optional<Clock::time_point> StreamFeeder::QueuedAt(std::uint64_t sequence) const {
    if (sequence < first_ || sequence - first_ >= queuedAt_.size())
        return std::nullopt;
    return queuedAt_[sequence - first_];
}

bool StreamFeeder::Push() {
    const std::uint64_t index = pushed_.load();
    // The time goes into the table before the report is queued: whoever handles the report reads it after.
    queuedAt_[index] = Clock::now();
    const hid::THidData payload =
        content_ == StreamContent::TaggedPositions ? TaggedPosition(first_ + index) : TextReport(index);
    std::array<std::uint8_t, 9> framed{}; // report ID 0, then the payload
    std::copy_n(payload.begin(), 8, framed.begin() + 1);
    const hid::sim::PushResult result = device_->PushInput(framed);
    if (result.dropped > 0)
        ++dropped_;
    pushed_.store(index + 1);
    return result.dropped == 0;
}

void StreamFeeder::Run() {
    std::unique_lock lock(mutex_);
    if (rate_ > TopRate) {
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate_));
        Clock::time_point next = Clock::now();
        while (!stop_ && pushed_.load() < queuedAt_.size()) {
            next += period;
            if (Clock::now() - next > kMaxLag)
                next = Clock::now();
            if (wake_.wait_until(lock, next, [this] { return stop_; }))
                break;
            lock.unlock();
            Push();
            lock.lock();
        }
    } else {
        // A report dropped by a full queue (the controller's own reports share it) frees nothing: wait for
        // the console to take one before trying again, so the feeder never spins against a full queue.
        bool backingOff = false;
        std::uint64_t handledAtDrop = 0;
        while (!stop_ && pushed_.load() < queuedAt_.size()) {
            if (backingOff) {
                wake_.wait_for(lock, kBackOff, [&] { return stop_ || handled_ != handledAtDrop; });
                backingOff = false;
                continue;
            }
            wake_.wait(lock,
                       [this] { return stop_ || pushed_.load() - dropped_.load() - handled_ < window_; });
            if (stop_)
                break;
            lock.unlock();
            const bool dropped = !Push();
            lock.lock();
            if (dropped) {
                backingOff = true;
                handledAtDrop = handled_;
            }
        }
    }
}
} // namespace bench
