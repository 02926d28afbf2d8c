#pragma once
// Where the mount may point: hour-angle and declination limits and a lowest altitude at the site's latitude.
// The same check refuses a goto target and stops motion that reaches a limit.
#include "mount_geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mount {

struct LimitSettings {
    double haMinHours = -12.0;
    double haMaxHours = 12.0;
    double decMinDeg = -90.0;
    double decMaxDeg = 90.0;
    double minAltitudeDeg = 0.0;
    bool altitudeLimitOn = true;
    double latitudeDeg = 0.0; // the site's, north positive
    bool operator==(const LimitSettings&) const = default;
};

// Altitude above the horizon in degrees of a place at hour angle `haHours` and declination `decDeg`, seen
// from latitude `latitudeDeg`.
double AltitudeDeg(double haHours, double decDeg, double latitudeDeg);

enum class LimitKind : std::uint8_t {
    HourAngleEast,
    HourAngleWest,
    DeclinationSouth,
    DeclinationNorth,
    Altitude
};
inline constexpr std::size_t kLimitKinds = 5;
// How far `sky` lies beyond each limit (by LimitKind), in its own unit (hours, degrees): 0 or less within it.
// Motion may come back from beyond a limit, so what counts is whether this grows. No allocation.
using LimitExcess = std::array<double, kLimitKinds>;
LimitExcess ExcessBeyondLimits(const LimitSettings& limits, const HaDec& sky);
// The text of one limit at `sky`, as OutsideLimits gives it.
std::string DescribeLimit(const LimitSettings& limits, const HaDec& sky, LimitKind kind);

// Why `sky` lies outside the limits, or nothing when it is inside. The text names the limit and the figures,
// e.g. "declination -75.00° is below the limit -60.00°".
std::optional<std::string> OutsideLimits(const LimitSettings& limits, const HaDec& sky);

} // namespace mount
