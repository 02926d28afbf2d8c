#pragma once
// Time and sky coordinates through libnova: Julian day from UTC, sidereal time at a site, and the conversion
// between J2000 and the coordinates of the date (precession and nutation). UTC stands in for UT1; the
// difference (under 0.9 s) moves the sky by under 14 arcseconds, which a sync on a star takes up.
namespace mount {

struct UtcTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    double second = 0.0;
};

// Right ascension in hours [0, 24), declination in degrees.
struct Equatorial {
    double raHours = 0.0;
    double decDeg = 0.0;
};

inline constexpr double kJ2000 = 2451545.0; // Julian day of the J2000.0 epoch (2000-01-01 12:00 TT)

double JulianDay(const UtcTime& utc);
// Seconds since 1970-01-01 00:00 UTC, as the system clock gives them.
double JulianDayFromUnixSeconds(double seconds);

// Greenwich sidereal time in hours [0, 24): mean, or apparent (with the equation of the equinoxes).
double GreenwichMeanSiderealHours(double julianDay);
double GreenwichApparentSiderealHours(double julianDay);
// Local apparent sidereal time for a site longitude in degrees, east positive.
double LocalSiderealHours(double julianDay, double eastLongitudeDeg);

// The hour angle of a right ascension at a local sidereal time, in hours [-12, 12): negative east of the
// meridian (rising), positive west of it.
double HourAngleHours(double localSiderealHours, double raHours);
// The right ascension at an hour angle, in hours [0, 24).
double RaFromHourAngle(double localSiderealHours, double hourAngleHours);

// Mean J2000 place to the true place of the date (precession, then nutation), and back.
Equatorial J2000ToDate(const Equatorial& j2000, double julianDay);
Equatorial DateToJ2000(const Equatorial& ofDate, double julianDay);

// Hours into [0, 24) and into [-12, 12); degrees into [-180, 180).
double NormalizeHours24(double hours);
double NormalizeHours12(double hours);
double NormalizeDegrees180(double degrees);

} // namespace mount
