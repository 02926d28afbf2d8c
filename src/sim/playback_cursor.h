#pragma once
// Walks through a report log in time: which payloads are due once a given time has passed since playback
// began. Each payload is handed out once, in file order.

#include "hid_os.h"
#include "report_log.h"

#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace sim {

class PlaybackCursor {
public:
    explicit PlaybackCursor(std::vector<PlaybackItem> items) : items_(std::move(items)) {}

    // The payloads whose offset is at most `elapsed` and that were not handed out yet.
    std::vector<hid::THidData> Due(std::chrono::steady_clock::duration elapsed);

    bool Done() const { return next_ == items_.size(); }
    // Offset of the next payload to hand out; only while not Done().
    std::chrono::milliseconds NextOffset() const { return items_[next_].offset; }
    std::size_t Sent() const { return next_; }
    std::size_t Total() const { return items_.size(); }

private:
    std::vector<PlaybackItem> items_;
    std::size_t next_ = 0;
};

} // namespace sim
