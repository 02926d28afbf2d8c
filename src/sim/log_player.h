#pragma once
// Plays a report log back on a simulated device, on a thread of its own: from the moment a reader first
// opens the device (the console connects), each payload goes into the device's input queues at its offset
// from the log's first line. Playback ends after the last line; the device stays plugged in. Stopped and
// joined by the destructor.

#include "hid_sim_device.h"
#include "mailbox.h"
#include "playback_cursor.h"
#include "report_log.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class LogPlayer {
public:
    LogPlayer(std::shared_ptr<hid::sim::SimDevice> device, std::vector<PlaybackItem> items);
    ~LogPlayer();
    LogPlayer(const LogPlayer&) = delete;
    LogPlayer& operator=(const LogPlayer&) = delete;

    struct Progress {
        bool started = false; // a reader opened the device and playback began
        std::size_t sent = 0;
        std::size_t total = 0;
        bool finished() const { return sent == total && started; }
    };
    Progress State() const;

private:
    void Run();
    void Publish(bool started);

    // How often the thread looks for a reader before playback begins.
    static constexpr std::chrono::milliseconds ReaderPoll{2};

    const std::shared_ptr<hid::sim::SimDevice> device_;
    const std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>(); // only its stop and wait are used
    PlaybackCursor cursor_;                                                // the thread's own
    mutable std::mutex mutex_;
    Progress progress_;  // guarded by mutex_
    std::thread thread_; // last: starts once everything above exists, and is joined first
};

} // namespace sim
