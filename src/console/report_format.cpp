/*
 * Packs values and text into fixed-size payload arrays, unpacks received payloads into typed
 * results, and renders payloads, names and output values as strings. The builders begin with
 * zeroed or fully listed bytes, and the decoders read multi-byte numbers through the shared
 * big-endian helpers. Nothing here keeps state, so calls may come in any order, but the decoders
 * don't look at the kind byte themselves.
 */
#include "report_format.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <system_error>

namespace hal {

namespace {

constexpr std::size_t PAYLOAD_BYTES = 8;
// The kind and the length take two of the eight payload bytes in the first report; later reports
// spend one on the kind alone, which leaves seven.
constexpr std::size_t FIRST_TEXT_CHUNK = 6;
constexpr std::size_t FURTHER_TEXT_CHUNK = 7;

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

std::int32_t BigEndianInt32(const THidData& payload, std::size_t first) {
    // Each byte is widened to unsigned 32 bits before its shift, because a plain byte would be
    // promoted to int and a value from 0x80 up would reach the sign bit. Bytes FF FF FF FE give
    // -2.
    const std::uint32_t bits = (std::uint32_t{payload[first]} << 24) |
                               (std::uint32_t{payload[first + 1]} << 16) |
                               (std::uint32_t{payload[first + 2]} << 8) | std::uint32_t{payload[first + 3]};
    return static_cast<std::int32_t>(bits); // two's complement since C++20
}

// The top byte of the result stays zero, so the cast to a signed type can't turn the value
// negative.
std::int32_t BigEndianUInt24(const THidData& payload, std::size_t first) {
    return static_cast<std::int32_t>((std::uint32_t{payload[first]} << 16) |
                                     (std::uint32_t{payload[first + 1]} << 8) |
                                     std::uint32_t{payload[first + 2]});
}

std::uint16_t BigEndianUInt16(const THidData& payload, std::size_t first) {
    return static_cast<std::uint16_t>((payload[first] << 8) | payload[first + 1]);
}

// The parameter is unsigned so that bytes of multi-byte UTF-8 characters, 0x80 and up, compare as
// large values; as signed chars they could be negative and pass for control bytes.
bool IsUnsafeInFileName(unsigned char c) {
    constexpr std::string_view notPortable = "\\/:*?\"<>|";
    return c < 0x20 || c == 0x7F || notPortable.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

THidData BuildCommandReport(std::uint8_t out1High, std::uint8_t out1Low, std::uint8_t out2High,
                            std::uint8_t out2Low, bool slow) {
    return THidData{
        KIND_COMMAND, out1High, out1Low, out2High, out2Low, 0, 0, slow ? SLOW_FLAG : std::uint8_t{0}, 0};
}

THidData BuildWatchdogReport() {
    return THidData{KIND_WATCHDOG, 0, 0, 0, 0, 0, 0, WD_MARKER, 0};
}

std::vector<THidData> BuildTextReports(std::string_view text) {
    std::vector<THidData> reports;
    // Rounds the division up: 14 bytes leave 8 after the first report, and (8 + 6) / 7 gives 2
    // further ones. The size check keeps the unsigned subtraction from wrapping on a short text.
    const std::size_t further =
        text.size() > FIRST_TEXT_CHUNK
            ? (text.size() - FIRST_TEXT_CHUNK + FURTHER_TEXT_CHUNK - 1) / FURTHER_TEXT_CHUNK
            : 0;
    reports.reserve(1 + further);

    THidData first{};
    first[0] = KIND_TEXT;
    first[1] = static_cast<std::uint8_t>(text.size() % 256);
    std::size_t sent = std::min(text.size(), FIRST_TEXT_CHUNK);
    std::copy_n(text.begin(), sent, first.begin() + 2);
    reports.push_back(first);

    while (sent < text.size()) {
        // Starting from zeros leaves the bytes behind a short last chunk at 0.
        THidData next{};
        next[0] = KIND_TEXT;
        const std::size_t chunk = std::min(text.size() - sent, FURTHER_TEXT_CHUNK);
        std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(sent), chunk, next.begin() + 1);
        sent += chunk;
        reports.push_back(next);
    }
    return reports;
}

std::string TextTooLongMessage(std::size_t bytes) {
    return "The text is " + std::to_string(bytes) + " bytes long; the controller reads at most " +
           std::to_string(MaxTextBytes) + " bytes, a final CR included. Nothing was sent.";
}

StatusFields DecodeStatusReport(const THidData& payload) {
    const std::uint8_t subKind = payload[7];
    // The top two bits must be tested before the lower ones: 0xF0 also has both 0x30 bits set, yet
    // belongs to the coarse form. Past this switch the sub-kind is below 0x40.
    switch (subKind >> 6) {
    case 0b10:
        return ReportedOutputs{BigEndianUInt16(payload, 1), BigEndianUInt16(payload, 3)};
    case 0b11:
        return Output2Coarse{payload[1]};
    case 0b01:
        return DigitalOutputs{payload[1]};
    default:
        break;
    }
    // Both bits have to be set, so 0x35 matches while 0x10 and 0x20 fall through to the empty
    // result.
    if ((subKind & 0x30) == 0x30) {
        return Output2HighByte{payload[1]};
    }
    if (subKind == 0x00) {
        return RaHighRes{BigEndianInt32(payload, 1)};
    }
    if (subKind == 0x01) {
        return DeHighRes{BigEndianInt32(payload, 1)};
    }
    return NoStatusField{};
}

Positions DecodePositionReport(const THidData& payload) {
    // The two numbers fill bytes 2 to 4 and 5 to 7; byte 1 is ignored.
    return Positions{BigEndianUInt24(payload, 2), BigEndianUInt24(payload, 5)};
}

std::string DecodeTextReport(const THidData& payload) {
    std::string text;
    // The index limit ends a text that fills all seven bytes and so has no 0 after it.
    for (std::size_t i = 1; i < PAYLOAD_BYTES && payload[i] != 0; ++i) {
        text.push_back(static_cast<char>(payload[i]));
    }
    return text;
}

std::string ReportLine(const THidData& payload) {
    std::string line;
    line.reserve(3 * PAYLOAD_BYTES);
    for (std::size_t i = 0; i < PAYLOAD_BYTES; ++i) {
        line.push_back(HEX_DIGITS[payload[i] >> 4]);
        line.push_back(HEX_DIGITS[payload[i] & 0x0F]);
        line.push_back(',');
    }
    return line;
}

std::string ReportLogLine(double dayFraction, const THidData& payload, std::string_view decimalSeparator) {
    // std::to_chars ignores the process locale, so the separator is exactly the one passed in.
    // The buffer holds any double in fixed notation with 10 decimals.
    char number[512];
    const auto [end, error] =
        std::to_chars(number, number + sizeof number, dayFraction, std::chars_format::fixed, 10);
    // A failed conversion leaves an empty number, which the padding below turns into ten spaces,
    // so the payload bytes are still logged.
    const std::string_view fixed = error == std::errc{} ? std::string_view(number, end) : std::string_view();

    std::string line;
    constexpr std::size_t minimumWidth = 10;
    // A finite value has at least 12 characters here, as in "0.5000000000", so padding only
    // affects an empty number or a short form such as "inf", which gets seven spaces.
    if (fixed.size() < minimumWidth) {
        line.append(minimumWidth - fixed.size(), ' ');
    }
    const std::size_t point = fixed.find('.');
    if (point == std::string_view::npos) {
        line.append(fixed);
    } else {
        line.append(fixed.substr(0, point));
        line.append(decimalSeparator);
        line.append(fixed.substr(point + 1));
    }

    for (std::size_t i = 0; i < PAYLOAD_BYTES; ++i) {
        const std::uint8_t b = payload[i];
        line.push_back(',');
        // The high digit becomes a space when it is zero: 0x05 gives " 5" and 0x14 gives "14".
        line.push_back(b < 0x10 ? ' ' : HEX_DIGITS[b >> 4]);
        line.push_back(HEX_DIGITS[b & 0x0F]);
    }
    return line;
}

double DayFraction(std::uint32_t msSinceMidnight) {
    constexpr double msPerDay = 86400000.0;
    return msSinceMidnight / msPerDay;
}

std::string SafeLogFileName(std::string_view entryText) {
    std::string name(entryText);
    // The suffix goes on first, so the name is never empty when its first character is read below.
    // An empty entry text gives ".log" and ends as "_log".
    name += ".log";
    for (char& c : name) {
        if (IsUnsafeInFileName(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    if (name.front() == '.') {
        name.front() = '_';
    }
    return name;
}

std::string ManualOutputText(std::uint16_t reported) {
    constexpr std::uint16_t largestPositive = 10000;
    if (reported > largestPositive) {
        // The subtraction is done in int, so it can't wrap: 65535 gives "-1" and 55536 gives
        // "-10000".
        return "-" + std::to_string(65536 - reported);
    }
    return std::to_string(reported);
}

} // namespace hal
