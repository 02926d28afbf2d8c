#pragma once
// Reading back one line of the console's report log: the time of day as a fraction of a day with ten
// decimals (a point or a comma as decimal separator), then the eight payload bytes in hexadecimal, each
// right-aligned in two columns, all separated by commas, e.g. "0.5000000000, 5, 0, 0, 0, A, 0, 0,14" or
// "0,5000000000, 5, 0, 0, 0, A, 0, 0,14". A trailing CR (a CR LF file) is ignored.

#include "hid_os.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

struct LogLine {
    std::uint32_t msOfDay = 0; // milliseconds since midnight, below 86'400'000
    hid::THidData payload{};   // bytes 0 to 7; byte 8 is 0
    bool operator==(const LogLine&) const = default;
};

// nullopt when the line is not a report log line.
std::optional<LogLine> ParseLogLine(std::string_view line);

} // namespace sim
