/*
 * Parses one report log line strictly: a single bad field rejects the whole line. ParseLogLine
 * splits at commas, uses the field count to tell which decimal separator the time has, then passes
 * the time to MsOfDay and each payload field to HexByte.
 */
#include "log_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace sim {

namespace {

constexpr std::size_t PayloadBytes = 8;
constexpr double MsPerDay = 86'400'000.0;

// Empty fields are kept, so a trailing comma adds one and upsets the field count. The views point
// into the caller's line.
std::vector<std::string_view> SplitAtCommas(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "0" and "5000000000" give 0.5 of a day, 43'200'000 ms. The digit checks keep out signs and
// exponents, which from_chars would otherwise accept in places.
std::optional<std::uint32_t> MsOfDay(std::string_view whole, std::string_view decimals) {
    while (!whole.empty() && whole.front() == ' ')
        whole.remove_prefix(1);
    if (!AllDigits(whole) || !AllDigits(decimals))
        return std::nullopt;
    const std::string number = std::string(whole) + '.' + std::string(decimals);
    double fraction = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fraction);
    if (error != std::errc{} || end != number.data() + number.size() || fraction >= 1.0)
        return std::nullopt;
    // Ten decimals pin the millisecond down; a value a hair below 1 still belongs to the day's last one.
    const double ms = std::min(std::round(fraction * MsPerDay), MsPerDay - 1);
    // 0.9999999999 would round to 86'400'000 and is held at 86'399'999.
    return static_cast<std::uint32_t>(ms);
}

// Accepts one or two hex digits, or a space and one digit: " A" is 10 and "14" is 20. Two digits
// cannot exceed 255, so the cast loses nothing.
std::optional<std::uint8_t> HexByte(std::string_view field) {
    if (field.size() == 2 && field.front() == ' ')
        field.remove_prefix(1);
    if (field.empty() || field.size() > 2)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, 16);
    if (error != std::errc{} || end != field.data() + field.size())
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::optional<LogLine> ParseLogLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const auto fields = SplitAtCommas(line);
    // A comma as decimal separator splits the time into two fields.
    if (fields.size() != 1 + 1 + PayloadBytes && fields.size() != 1 + PayloadBytes)
        return std::nullopt;
    // Ten fields mean a decimal comma and bytes from index 2; nine mean a decimal point and bytes
    // from index 1.
    const std::size_t firstByte = fields.size() - PayloadBytes;

    std::optional<std::uint32_t> ms;
    if (firstByte == 2) {
        ms = MsOfDay(fields[0], fields[1]);
    } else {
        const std::size_t point = fields[0].find('.');
        if (point != std::string_view::npos)
            ms = MsOfDay(fields[0].substr(0, point), fields[0].substr(point + 1));
    }
    if (!ms)
        return std::nullopt;

    LogLine parsed;
    parsed.msOfDay = *ms;
    for (std::size_t i = 0; i < PayloadBytes; ++i) {
        const auto value = HexByte(fields[firstByte + i]);
        if (!value)
            return std::nullopt;
        parsed.payload[i] = *value;
    }
    return parsed;
}

} // namespace sim
