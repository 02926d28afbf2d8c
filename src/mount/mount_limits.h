#pragma once
// Where the mount may point: hour-angle and declination limits and a lowest altitude at the site's latitude.
// The same check refuses a goto target and stops motion that reaches a limit.
#include "mount_geometry.h"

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

// Why `sky` lies outside the limits, or nothing when it is inside. The text names the limit and the figures,
// e.g. "declination -75.00° is below the limit -60.00°".
std::optional<std::string> OutsideLimits(const LimitSettings& limits, const HaDec& sky);

} // namespace mount
