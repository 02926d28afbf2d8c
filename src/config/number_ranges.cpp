/*
 * Checks numbers against a NumberRange and words the refusal. OutOfRange asks InRange first and
 * builds a message only on failure, from NumberText for the value and RangeText for the limits.
 */
#include "number_ranges.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace params {

std::string NumberText(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double. It
    // writes no terminator, so the end comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

// A range's bound as a person reads it: whole numbers in full, others to six figures.
std::string BoundText(double value) {
    char buffer[64];
    // "%g" alone would show 2147483648 as 2.14748e+09. A fractional bound such as 1504.10686 does
    // go through it and reads 1504.11.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

std::string RangeText(const NumberRange& range) {
    std::string text;
    if (range.signOnly)
        text = "+1 or -1";
    else if (range.aboveMin)
        text = "more than " + BoundText(range.min) + " up to " + BoundText(range.max);
    else
        text = BoundText(range.min) + " to " + BoundText(range.max);
    if (range.integer)
        text += ", whole";
    // units must point to a string; an empty one adds no trailing blank.
    if (*range.units != '\0')
        text += std::string(" ") + range.units;
    return text;
}

bool InRange(const NumberRange& range, double value) {
    // Written so that NaN fails every test.
    if (range.signOnly)
        return value == 1.0 || value == -1.0;
    if (!(value <= range.max) || !(range.aboveMin ? value > range.min : value >= range.min))
        return false;
    return !range.integer || value == std::floor(value);
}

std::optional<std::string> OutOfRange(std::string_view name, double value, const NumberRange& range,
                                      const char* zeroMeans) {
    // With zeroMeans given, 0 passes even where the range excludes it, as with a minimum of 0.1.
    if (InRange(range, value) || (zeroMeans != nullptr && value == 0.0))
        return std::nullopt;
    std::string text = std::string(name) + " = " + NumberText(value) + " is outside its range: ";
    if (zeroMeans != nullptr)
        text += std::string("0 (") + zeroMeans + ") or ";
    return text + RangeText(range);
}

} // namespace params
