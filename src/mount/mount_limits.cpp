/*
 * Measures how far a sky position lies beyond each limit and puts the first one exceeded into
 * words. ExcessBeyondLimits does the measuring, OutsideLimits looks through its result for a
 * positive value, and DescribeLimit builds the text for that entry. Nothing is stored between
 * calls.
 */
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
    // Output longer than the buffer is cut off, not overrun. With two decimals, a value just past
    // a limit can read the same as the limit.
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
    // At the zenith, with declination equal to latitude and hour angle 0, rounding can push the
    // sum just above 1, where std::asin returns NaN.
    return std::asin(std::fmax(-1.0, std::fmin(1.0, s))) / kDegToRad;
}

LimitExcess ExcessBeyondLimits(const LimitSettings& limits, const HaDec& sky) {
    LimitExcess excess{};
    // Positive means beyond: with a minimum of -5 h, an hour angle of -6 h gives 1 and -5 h gives
    // 0. The hour angle is not wrapped here, so it must come in the same range as the limits.
    excess[static_cast<std::size_t>(LimitKind::HourAngleEast)] = limits.haMinHours - sky.haHours;
    excess[static_cast<std::size_t>(LimitKind::HourAngleWest)] = sky.haHours - limits.haMaxHours;
    excess[static_cast<std::size_t>(LimitKind::DeclinationSouth)] = limits.decMinDeg - sky.decDeg;
    excess[static_cast<std::size_t>(LimitKind::DeclinationNorth)] = sky.decDeg - limits.decMaxDeg;
    // With the limit off, the constant stays negative and never grows, so it neither refuses a
    // target nor looks like motion further out.
    excess[static_cast<std::size_t>(LimitKind::Altitude)] =
        limits.altitudeLimitOn
            ? limits.minAltitudeDeg - AltitudeDeg(sky.haHours, sky.decDeg, limits.latitudeDeg)
            : -360.0;
    return excess;
}

// Does not test whether the limit is exceeded; the caller picks the kind.
std::string DescribeLimit(const LimitSettings& limits, const HaDec& sky, LimitKind kind) {
    switch (kind) {
    case LimitKind::HourAngleEast:
        return Describe("hour angle", sky.haHours, " h", "east of", limits.haMinHours);
    case LimitKind::HourAngleWest:
        return Describe("hour angle", sky.haHours, " h", "west of", limits.haMaxHours);
    case LimitKind::DeclinationSouth:
        return Describe("declination", sky.decDeg, "°", "below", limits.decMinDeg);
    case LimitKind::DeclinationNorth:
        return Describe("declination", sky.decDeg, "°", "above", limits.decMaxDeg);
    case LimitKind::Altitude:
        break;
    }
    return Describe("altitude", AltitudeDeg(sky.haHours, sky.decDeg, limits.latitudeDeg), "°", "below",
                    limits.minAltitudeDeg);
}

std::optional<std::string> OutsideLimits(const LimitSettings& limits, const HaDec& sky) {
    const LimitExcess excess = ExcessBeyondLimits(limits, sky);
    for (std::size_t i = 0; i < kLimitKinds; ++i) {
        // Stops at the first hit in LimitKind order, so a position beyond several limits is
        // reported for one. A value exactly on a limit is inside.
        if (excess[i] > 0.0)
            return DescribeLimit(limits, sky, static_cast<LimitKind>(i));
    }
    return std::nullopt;
}

} // namespace mount
