/*
 * Maps a named or typed tracking rate to arcseconds per second and scales that to axis counts.
 */
#include "tracking_rates.h"

#include <charconv>
#include <cmath>

namespace mount {

double RateArcsecPerSecond(TrackRate rate, double customArcsecPerSecond) {
    switch (rate) {
    case TrackRate::Sidereal:
        return kSiderealArcsecPerSecond;
    case TrackRate::Solar:
        return kSolarArcsecPerSecond;
    case TrackRate::Lunar:
        return kLunarArcsecPerSecond;
    case TrackRate::Custom:
        break;
    }
    return customArcsecPerSecond;
}

double ArcsecToCountsPerSecond(double arcsecPerSecond, double countsPerRevolution) {
    // 1'296'000 is the arcseconds in a full turn: at 8'640'000 counts per revolution, 15 arcsec/s
    // gives 100 counts/s.
    return arcsecPerSecond * countsPerRevolution / 1'296'000.0;
}

std::optional<double> ParseRateArcsecPerSecond(std::string_view text) {
    if (text == "sidereal")
        return kSiderealArcsecPerSecond;
    if (text == "solar")
        return kSolarArcsecPerSecond;
    if (text == "lunar")
        return kLunarArcsecPerSecond;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end check rejects "15x"; it
    // also accepts "inf" and "nan", which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace mount
