#pragma once
// A report log read back for playback: every line that parses, with its time relative to the first such
// line. The log records only the time of day, so a time earlier than the line before means the log went
// past midnight, and the day is carried over.

#include "hid_os.h"

#include <chrono>
#include <cstddef>
#include <istream>
#include <vector>

namespace sim {

struct PlaybackItem {
    std::chrono::milliseconds offset{}; // since the first line
    hid::THidData payload{};
    bool operator==(const PlaybackItem&) const = default;
};

struct ReportLog {
    std::vector<PlaybackItem> items; // in file order, offsets never decreasing
    std::size_t skippedLines = 0;    // lines that did not parse (blank lines included)
};

ReportLog ReadReportLog(std::istream& in);

} // namespace sim
