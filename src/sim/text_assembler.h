#pragma once
// Gathers the text the console sends in text reports. The first report of a text carries the text's length
// (modulo 256) and up to 6 bytes, each further one up to 7; a text is whole once that many bytes came.
// The length byte is all there is to delimit a text, so a text of 256 bytes or more cannot be told apart
// from a shorter one: it is cut at its length modulo 256 and its remaining reports start new texts.

#include "hid_os.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace sim {

class TextAssembler {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A text whose remaining reports have not come within this time is dropped: the console sends all
    // reports of one text back to back, so a gap means the rest was lost (a failed write).
    static constexpr std::chrono::milliseconds StaleAfter{100};

    // Takes one text report (payload byte 0 = 0x06) that arrived at `when`; returns the text once whole.
    std::optional<std::string> Add(const hid::THidData& payload, TimePoint when);

    bool Assembling() const { return expected_ > 0; }

private:
    std::string text_;
    std::size_t expected_ = 0; // bytes still to come of the text being gathered; 0: none in progress
    TimePoint lastReport_{};
};

} // namespace sim
