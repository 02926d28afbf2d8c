/*
 * Feeds logged payloads to a simulated device from a worker thread. Run waits for a reader, then
 * pushes what the cursor says is due and sleeps until the next offset, while State reads a locked
 * copy of the progress.
 */
#include "log_player.h"

#include "thread_priority.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace sim {

LogPlayer::LogPlayer(std::shared_ptr<hid::sim::SimDevice> device, std::vector<PlaybackItem> items)
    : device_(std::move(device)), cursor_(std::move(items)) {
    progress_.total = cursor_.Total();
    thread_ = std::thread([this] { Run(); });
}

LogPlayer::~LogPlayer() {
    // The stop request must come before the join, since Run may still be waiting for a reader.
    mailbox_->RequestStop();
    thread_.join();
}

LogPlayer::Progress LogPlayer::State() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void LogPlayer::Publish(bool started) {
    std::lock_guard lock(mutex_);
    progress_.started = started;
    progress_.sent = cursor_.Sent();
}

void LogPlayer::Run() {
    hid::LowerThisThreadPriority(); // a device beside the console, never ahead of its control loop
    using Clock = std::chrono::steady_clock;
    // Reports pushed before anyone reads would be lost: wait for the console to connect.
    while (!mailbox_->StopRequested() && device_->OpenReadHandles() == 0)
        mailbox_->Collect(Clock::now() + ReaderPoll);
    if (mailbox_->StopRequested())
        return;
    const auto start = Clock::now();
    Publish(true);
    while (!mailbox_->StopRequested() && !cursor_.Done()) {
        for (const auto& payload : cursor_.Due(Clock::now() - start)) {
            // Byte 0 stays 0 as the report ID; the payload fills bytes 1 to 8.
            std::array<std::uint8_t, 9> framed{};
            std::copy_n(payload.begin(), 8, framed.begin() + 1);
            device_->PushInput(framed);
        }
        Publish(true);
        if (!cursor_.Done())
            mailbox_->Collect(start + cursor_.NextOffset());
    }
}

} // namespace sim
