#include "mount_limits.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace mount {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

std::string Describe(const char* quantity, double value, const char* unit, const char* relation,
                     double limit) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %.2f%s is %s the limit %.2f%s", quantity, value, unit, relation,
                  limit, unit);
    return text;
}

} // namespace

double AltitudeDeg(double haHours, double decDeg, double latitudeDeg) {
    const double ha = haHours * 15.0 * kDegToRad;
    const double dec = decDeg * kDegToRad;
    const double lat = latitudeDeg * kDegToRad;
    const double s = std::sin(lat) * std::sin(dec) + std::cos(lat) * std::cos(dec) * std::cos(ha);
    return std::asin(std::fmax(-1.0, std::fmin(1.0, s))) / kDegToRad;
}

std::optional<std::string> OutsideLimits(const LimitSettings& limits, const HaDec& sky) {
    if (sky.haHours < limits.haMinHours)
        return Describe("hour angle", sky.haHours, " h", "east of", limits.haMinHours);
    if (sky.haHours > limits.haMaxHours)
        return Describe("hour angle", sky.haHours, " h", "west of", limits.haMaxHours);
    if (sky.decDeg < limits.decMinDeg)
        return Describe("declination", sky.decDeg, "°", "below", limits.decMinDeg);
    if (sky.decDeg > limits.decMaxDeg)
        return Describe("declination", sky.decDeg, "°", "above", limits.decMaxDeg);
    if (limits.altitudeLimitOn) {
        const double altitude = AltitudeDeg(sky.haHours, sky.decDeg, limits.latitudeDeg);
        if (altitude < limits.minAltitudeDeg)
            return Describe("altitude", altitude, "°", "below", limits.minAltitudeDeg);
    }
    return std::nullopt;
}

} // namespace mount
