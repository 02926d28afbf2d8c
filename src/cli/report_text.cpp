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

std::size_t Utf8CharLength(std::string_view bytes) {
    if (bytes.empty())
        return 0;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = at(i);
        if (c < (i == 1 ? lower : 0x80) || c > (i == 1 ? upper : 0xBF))
            return 0;
    }
    return length;
}

std::string HexPayload(const hid::THidData& payload) {
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%.2X", unsigned{payload[i]});
        if (i > 0)
            out += ' ';
        out += byte;
    }
    return out;
}

namespace {

std::string Escaped(std::string_view bytes, bool quotes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8CharLength(bytes.substr(i));
            if (length > 0) {
                out.append(bytes.substr(i, length));
                i += length;
                continue;
            }
        }
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += quotes ? "\\\"" : "\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%.2X", unsigned{c});
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out;
}

} // namespace

std::string QuoteText(std::string_view bytes) {
    return '"' + Escaped(bytes, true) + '"';
}

std::string EscapeText(std::string_view bytes) {
    return Escaped(bytes, false);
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
    for (const char c : hal::DecodeTextReport(payload)) {
        if (c == '\r') {
            complete_ = true;
            return;
        }
        text_ += c;
    }
}

} // namespace cli
