/*
 * Hands out due payloads by moving one index forward; offsets never decrease, so the first later
 * one ends the search.
 */
#include "playback_cursor.h"

namespace sim {

std::vector<hid::THidData> PlaybackCursor::Due(std::chrono::steady_clock::duration elapsed) {
    std::vector<hid::THidData> due;
    while (next_ < items_.size() && items_[next_].offset <= elapsed)
        due.push_back(items_[next_++].payload);
    return due;
}

} // namespace sim
