#include "astronomy.h"

#include <array>
#include <cmath>
#include <ctime>
#include <libnova/julian_day.h>
#include <libnova/nutation.h>
#include <libnova/sidereal_time.h>
#include <numbers>

namespace mount {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

using Vector = std::array<double, 3>;

Vector ToVector(const Equatorial& e) {
    const double ra = e.raHours * 15.0 * kDegToRad;
    const double dec = e.decDeg * kDegToRad;
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

Equatorial FromVector(const Vector& v) {
    const double ra = std::atan2(v[1], v[0]) / kDegToRad / 15.0;
    const double dec = std::atan2(v[2], std::hypot(v[0], v[1])) / kDegToRad;
    return {NormalizeHours24(ra), dec};
}

// Rotation of the coordinate frame about the x axis (the equinox), then about the z axis (the pole).
Vector RotateX(const Vector& v, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {v[0], c * v[1] + s * v[2], -s * v[1] + c * v[2]};
}
Vector RotateY(const Vector& v, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c * v[0] - s * v[2], v[1], s * v[0] + c * v[2]};
}
Vector RotateZ(const Vector& v, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c * v[0] + s * v[1], -s * v[0] + c * v[1], v[2]};
}

// Precession from J2000 to the mean equator of `julianDay` (IAU 1976 angles ζ, z, θ) as a rotation, and back
// by the very same rotation reversed: a round trip gives back the place exactly, even a hair from the pole,
// where spherical formulas lose the right ascension.
Vector Precess(const Vector& v, double julianDay, double sign) {
    constexpr double kArcsecToRad = kDegToRad / 3600.0;
    const double t = (julianDay - kJ2000) / 36525.0;
    const double zeta = (2306.2181 + (0.30188 + 0.017998 * t) * t) * t * kArcsecToRad;
    const double z = (2306.2181 + (1.09468 + 0.018203 * t) * t) * t * kArcsecToRad;
    const double theta = (2004.3109 - (0.42665 + 0.041833 * t) * t) * t * kArcsecToRad;
    if (sign > 0)
        return RotateZ(RotateY(RotateZ(v, -zeta), theta), -z);
    return RotateZ(RotateY(RotateZ(v, z), -theta), zeta);
}

// libnova gives the nutation angles but no equatorial conversion with them: the frame of the mean equator of
// the date goes to the mean ecliptic, turns by the nutation in longitude, and comes back on the true equator.
// `sign` -1 undoes it.
Equatorial Nutate(const Equatorial& position, double julianDay, double sign) {
    ln_nutation nutation{};
    ln_get_nutation(julianDay, &nutation);
    const double meanObliquity = nutation.ecliptic * kDegToRad;
    const double trueObliquity = (nutation.ecliptic + nutation.obliquity) * kDegToRad;
    const double dpsi = nutation.longitude * kDegToRad;
    Vector v = ToVector(position);
    if (sign > 0) {
        v = RotateX(RotateZ(RotateX(v, meanObliquity), -dpsi), -trueObliquity);
    } else {
        v = RotateX(RotateZ(RotateX(v, trueObliquity), dpsi), -meanObliquity);
    }
    return FromVector(v);
}

} // namespace

double NormalizeHours24(double hours) {
    double h = std::fmod(hours, 24.0);
    if (h < 0)
        h += 24.0;
    return h >= 24.0 ? 0.0 : h;
}

double NormalizeHours12(double hours) {
    double h = NormalizeHours24(hours + 12.0) - 12.0;
    return h;
}

double NormalizeDegrees180(double degrees) {
    double d = std::fmod(degrees + 180.0, 360.0);
    if (d < 0)
        d += 360.0;
    return d - 180.0;
}

double JulianDay(const UtcTime& utc) {
    ln_date date{utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second};
    return ln_get_julian_day(&date);
}

double JulianDayFromUnixSeconds(double seconds) {
    // libnova takes whole seconds from a time_t; the fraction is added here.
    const double whole = std::floor(seconds);
    auto t = static_cast<std::time_t>(whole);
    return ln_get_julian_from_timet(&t) + (seconds - whole) / 86400.0;
}

double GreenwichMeanSiderealHours(double julianDay) {
    return NormalizeHours24(ln_get_mean_sidereal_time(julianDay));
}

double GreenwichApparentSiderealHours(double julianDay) {
    // libnova 0.16's ln_get_apparent_sidereal_time takes the cosine of the nutation in obliquity where the
    // equation of the equinoxes needs the true obliquity, which is up to 0.1 s of time off; the equation is
    // built here from libnova's own nutation terms instead.
    ln_nutation nutation{};
    ln_get_nutation(julianDay, &nutation);
    const double equationOfEquinoxesDeg =
        nutation.longitude * std::cos((nutation.ecliptic + nutation.obliquity) * kDegToRad);
    return NormalizeHours24(ln_get_mean_sidereal_time(julianDay) + equationOfEquinoxesDeg / 15.0);
}

double LocalSiderealHours(double julianDay, double eastLongitudeDeg) {
    return NormalizeHours24(GreenwichApparentSiderealHours(julianDay) + eastLongitudeDeg / 15.0);
}

double HourAngleHours(double localSiderealHours, double raHours) {
    return NormalizeHours12(localSiderealHours - raHours);
}

double RaFromHourAngle(double localSiderealHours, double hourAngleHours) {
    return NormalizeHours24(localSiderealHours - hourAngleHours);
}

Equatorial J2000ToDate(const Equatorial& j2000, double julianDay) {
    return Nutate(FromVector(Precess(ToVector(j2000), julianDay, +1.0)), julianDay, +1.0);
}

Equatorial DateToJ2000(const Equatorial& ofDate, double julianDay) {
    return FromVector(Precess(ToVector(Nutate(ofDate, julianDay, -1.0)), julianDay, -1.0));
}

} // namespace mount
