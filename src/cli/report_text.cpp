/*
 * Turns raw reports into printable lines and into the state kept between reports. Byte 0 of a
 * payload picks the decoder in the hal layer, and a status payload is decoded further into a
 * variant whose alternative picks the wording or the axis. DescribeReport keeps nothing, while
 * PositionTracker and TextAnswer build up their state from successive calls, so reports must be
 * fed in arrival order.
 */
#include "report_text.h"

#include "report_format.h"

#include <cstdio>
#include <type_traits>
#include <variant>

namespace cli {

namespace {

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%.2X", value & 0xFFu);
    return text;
}

} // namespace

std::string HexPayload(const hid::THidData& payload) {
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        char byte[4];
        // The braces widen the byte to unsigned without narrowing, as %X expects; two digits and
        // the terminator fit in byte.
        std::snprintf(byte, sizeof byte, "%.2X", unsigned{payload[i]});
        if (i > 0)
            out += ' ';
        out += byte;
    }
    return out;
}

std::string DescribeReport(const hid::THidData& payload) {
    switch (payload[0]) {
    case hal::KIND_POSITION: {
        const hal::Positions p = hal::DecodePositionReport(payload);
        return "position ra=" + std::to_string(p.ra) + " de=" + std::to_string(p.de);
    }
    case hal::KIND_TEXT:
        return "text " + QuoteText(hal::DecodeTextReport(payload));
    case hal::KIND_STATUS:
        return std::visit(
            [&](const auto& field) -> std::string {
                using T = std::decay_t<decltype(field)>;
                // The final else takes whatever alternative is not named above it, so a new one
                // added to the variant would compile and print as "none".
                if constexpr (std::is_same_v<T, hal::ReportedOutputs>)
                    return "status outputs out1=" + hal::ManualOutputText(field.out1) +
                           " out2=" + hal::ManualOutputText(field.out2);
                else if constexpr (std::is_same_v<T, hal::Output2Coarse>)
                    return "status output2-coarse value=" + std::to_string(field.value) +
                           " out2=" + std::to_string(4 * field.value);
                else if constexpr (std::is_same_v<T, hal::DigitalOutputs>)
                    return "status digital-outputs value=" + Hex2(field.value);
                else if constexpr (std::is_same_v<T, hal::Output2HighByte>)
                    return "status output2-high-byte value=" + Hex2(field.value);
                else if constexpr (std::is_same_v<T, hal::RaHighRes>)
                    return "status ra-position ra=" + std::to_string(field.position);
                else if constexpr (std::is_same_v<T, hal::DeHighRes>)
                    return "status de-position de=" + std::to_string(field.position);
                else
                    return "status none byte7=" + Hex2(payload[7]);
            },
            hal::DecodeStatusReport(payload));
    default:
        return "other " + HexPayload(payload);
    }
}

// A position report replaces both axes, a high-resolution status report just its own. Either sets
// known_, so after a lone RA report De() still reads its initial 0.
void PositionTracker::Update(const hid::THidData& payload) {
    if (payload[0] == hal::KIND_POSITION) {
        const hal::Positions p = hal::DecodePositionReport(payload);
        ra_ = p.ra;
        de_ = p.de;
        known_ = true;
    } else if (payload[0] == hal::KIND_STATUS) {
        const hal::StatusFields fields = hal::DecodeStatusReport(payload);
        if (const auto* ra = std::get_if<hal::RaHighRes>(&fields)) {
            ra_ = ra->position;
            known_ = true;
        } else if (const auto* de = std::get_if<hal::DeHighRes>(&fields)) {
            de_ = de->position;
            known_ = true;
        }
    }
}

void TextAnswer::Feed(const hid::THidData& payload) {
    if (complete_ || payload[0] != hal::KIND_TEXT)
        return;
    // An answer may span reports: "O" followed by "K\rX" gives "OK", the X being dropped with the
    // return.
    for (const char c : hal::DecodeTextReport(payload)) {
        if (c == '\r') {
            complete_ = true;
            return;
        }
        text_ += c;
    }
}

} // namespace cli
