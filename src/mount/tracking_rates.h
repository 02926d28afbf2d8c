#pragma once
// The tracking rates, as hour-angle rates in arcseconds per second of time (sidereal tracking keeps the hour
// angle of a star growing at 15.041"/s), and their conversion to axis counts.
#include <cstdint>
#include <optional>
#include <string_view>

namespace mount {

inline constexpr double kSiderealArcsecPerSecond =
    1'296'000.0 / 86164.0905;                           // 360° per sidereal day, 15.0410686
inline constexpr double kSolarArcsecPerSecond = 15.0;   // 360° per mean solar day
inline constexpr double kLunarArcsecPerSecond = 14.685; // the Moon's mean motion taken off sidereal

enum class TrackRate : std::uint8_t { Sidereal, Solar, Lunar, Custom };

// The rate in arcseconds per second; `customArcsecPerSecond` for TrackRate::Custom.
double RateArcsecPerSecond(TrackRate rate, double customArcsecPerSecond = 0.0);
// Counts per second on an axis of `countsPerRevolution` (unsigned: the geometry gives the direction).
double ArcsecToCountsPerSecond(double arcsecPerSecond, double countsPerRevolution);
// "sidereal", "solar", "lunar" or a number of arcseconds per second, as the command line takes it.
std::optional<double> ParseRateArcsecPerSecond(std::string_view text);

} // namespace mount
