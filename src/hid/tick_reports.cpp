/*
 * Builds the two HID reports for one control tick, splitting each signed 16-bit output into a high
 * and a low byte.
 */
#include "tick_reports.h"

#include "report_format.h"

namespace hid {

std::array<THidData, 2> TickReports(std::int16_t out1, std::int16_t out2, bool slow) {
    const auto high = [](std::int16_t v) {
        // The cast keeps the two's complement bits: -2 is 0xFFFE, giving 0xFF here and 0xFE from
        // low.
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    };
    const auto low = [](std::int16_t v) {
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
    };
    return {hal::BuildWatchdogReport(),
            hal::BuildCommandReport(high(out1), low(out1), high(out2), low(out2), slow)};
}

} // namespace hid
