#pragma once
// Time and sky coordinates through ERFA, the IAU's reference routines: Julian day from UTC, sidereal time
// (IAU 2006/2000A), the J2000 (ICRS) place to the apparent place of the date — precession, nutation, annual
// aberration and the Sun's light deflection — and to the observed hour angle and declination at a site,
// refracted when the site's refraction is on; and each of them back.
//
// UTC stands in for UT1 and the pole is the reference pole unless EarthOrientation says otherwise: UT1-UTC
// (under 0.9 s) moves the sky by under 14 arcseconds and polar motion by under half an arcsecond, which a
// sync on a star takes up. Every reverse conversion is made exact against its forward one (a round trip gives
// back the place), also a hair from the pole, where a right ascension rests on the last digits of the vector.
#include <erfa.h>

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

// Where the mount points on its axes' sky: hour angle and declination of the date.
struct HaDec {
    double haHours = 0.0; // [-12, 12), positive west of the meridian
    double decDeg = 0.0;
};

// The air at the site, for refraction. Off by default: INDI clients and star catalogues give unrefracted
// places, and a mount synced on a star near where it observes takes most of the refraction up with the sync.
struct Atmosphere {
    bool refraction = false;
    double temperatureC = 10.0;
    double pressureHpa = 1010.0;
    double relativeHumidity = 0.5;
    double wavelengthMicrons = 0.55; // the middle of the visible
    bool operator==(const Atmosphere&) const = default;
};

// UT1-UTC and the pole's place, from the IERS's bulletins; zero in use (see above).
struct EarthOrientation {
    double ut1MinusUtcSeconds = 0.0;
    double poleXArcsec = 0.0;
    double poleYArcsec = 0.0;
    bool operator==(const EarthOrientation&) const = default;
};

struct Observer {
    double eastLongitudeDeg = 0.0;
    double latitudeDeg = 0.0;
    double elevationM = 0.0;
    Atmosphere air;
    EarthOrientation earth;
    bool operator==(const Observer&) const = default;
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

// The J2000 place to the apparent place of the date (geocentric, right ascension from the true equinox: what
// INDI calls JNow), and back.
Equatorial J2000ToDate(const Equatorial& j2000, double julianDay);
Equatorial DateToJ2000(const Equatorial& ofDate, double julianDay);

// The J2000 place to where a telescope at `observer` points for it: the hour angle and declination of the
// apparent place (refraction off), or the observed place (refraction on: refracted, with the diurnal
// aberration), and back.
HaDec J2000ToObserved(const Equatorial& j2000, double julianDay, const Observer& observer);
Equatorial ObservedToJ2000(const HaDec& observed, double julianDay, const Observer& observer);

// Hours into [0, 24) and into [-12, 12); degrees into [-180, 180).
double NormalizeHours24(double hours);
double NormalizeHours12(double hours);
double NormalizeDegrees180(double degrees);

// Rates of an observed place, arcseconds per second of time: of the hour angle and of the declination.
struct HaDecRate {
    double haArcsecPerSecond = 0.0;
    double decArcsecPerSecond = 0.0;
};

// The conversions above for one observer at moments close together, as the mount core needs them every tick:
// ERFA's parameters that do not depend on the star (the Earth's place and speed, precession and nutation,
// refraction constants) are made at most once per `refreshSeconds` of time and the Earth's rotation is taken
// at the exact moment. Within a minute those parameters move the sky by under a milliarcsecond. No
// allocation, no locks: one thread at a time.
class SkyFrame {
public:
    // refreshSeconds 0: the parameters are made afresh for every moment.
    explicit SkyFrame(const Observer& observer = {}, double refreshSeconds = 60.0);

    void SetObserver(const Observer& observer);
    const Observer& GetObserver() const { return observer_; }

    // At `julianDay` plus `secondsAfter`: a moment given apart from the day keeps the seconds' precision
    // (the day's double resolves 40 µs), which rates taken over seconds need.
    HaDec Observed(const Equatorial& j2000, double julianDay, double secondsAfter = 0.0);
    Equatorial J2000Of(const HaDec& observed, double julianDay, double secondsAfter = 0.0);
    Equatorial Apparent(const Equatorial& j2000, double julianDay);
    Equatorial J2000OfApparent(const Equatorial& ofDate, double julianDay);

    // How fast the observed place of a fixed J2000 place moves, from the places `halfSpanSeconds` before and
    // after the moment; and the part of that rate that refraction adds (zero with refraction off).
    HaDecRate ObservedRate(const Equatorial& j2000, double julianDay, double halfSpanSeconds = 5.0);
    HaDecRate RefractionRate(const Equatorial& j2000, double julianDay, double halfSpanSeconds = 5.0);

private:
    void Prepare(double julianDay, double secondsAfter);
    HaDec ObservedWith(const eraASTROM& observedFrame, const Equatorial& j2000);

    Observer observer_;
    double refreshSeconds_;
    bool prepared_ = false;
    double preparedDay_ = 0.0;     // the moment the parameters were made for: day ...
    double preparedSeconds_ = 0.0; // ... and seconds after it
    eraASTROM icrsToCirs_{};       // the Earth's place and speed, precession-nutation
    eraASTROM cirsToObserved_{};   // the site, the Earth's rotation, refraction (none when off)
    eraASTROM cirsToApparent_{};   // the same without refraction and diurnal aberration
    double equationOfOrigins_ = 0.0;
};

} // namespace mount
