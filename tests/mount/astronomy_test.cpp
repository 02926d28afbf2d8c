#include "astronomy.h"

#include <cmath>
#include <erfa.h>
#include <gtest/gtest.h>
#include <numbers>
#include <string>

namespace {

using namespace mount;

constexpr double kSecondOfTime = 1.0 / 3600.0; // in hours
constexpr double kArcsec = 1.0 / 3600.0;       // in degrees
constexpr double kRad = std::numbers::pi / 180.0;

double Hms(double h, double m, double s) {
    return h + m / 60.0 + s / 3600.0;
}

TEST(Astronomy, JulianDayOfKnownDates) {
    EXPECT_DOUBLE_EQ(JulianDay({2000, 1, 1, 12, 0, 0.0}), kJ2000);
    EXPECT_DOUBLE_EQ(JulianDay({1987, 4, 10, 0, 0, 0.0}), 2446895.5);
    EXPECT_NEAR(JulianDay({1999, 12, 31, 23, 59, 59.5}), kJ2000 - 0.5 - 0.5 / 86400.0, 1e-8);
    // 2000-01-01 12:00:00 UTC is 946728000 s after 1970, and the fraction of a second is kept.
    EXPECT_NEAR(JulianDayFromUnixSeconds(946728000.25), kJ2000 + 0.25 / 86400.0, 1e-9);
}

TEST(Astronomy, SiderealTimeOfKnownDates) {
    // Greenwich mean sidereal time at the J2000.0 epoch.
    EXPECT_NEAR(GreenwichMeanSiderealHours(kJ2000), Hms(18, 41, 50.548), 0.01 * kSecondOfTime);
    // 1987-04-10 0h UT: mean 13h10m46.3668s, apparent 13h10m46.1351s (the equation of the equinoxes).
    const double jd = JulianDay({1987, 4, 10, 0, 0, 0.0});
    EXPECT_NEAR(GreenwichMeanSiderealHours(jd), Hms(13, 10, 46.3668), 0.01 * kSecondOfTime);
    EXPECT_NEAR(GreenwichApparentSiderealHours(jd), Hms(13, 10, 46.1351), 0.01 * kSecondOfTime);
    // East longitude adds: a site 75 degrees west is 5 hours behind Greenwich.
    EXPECT_NEAR(LocalSiderealHours(jd, -75.0), Hms(8, 10, 46.1351), 0.01 * kSecondOfTime);
    EXPECT_NEAR(LocalSiderealHours(jd, 180.0), Hms(1, 10, 46.1351), 0.01 * kSecondOfTime);
}

struct HourAngleCase {
    double lst;
    double ra;
    double ha;
};

TEST(Astronomy, HourAngleWrapsIntoPlusMinusTwelve) {
    const HourAngleCase cases[] = {
        {10.0, 8.0, 2.0}, {1.0, 23.0, 2.0}, {23.0, 1.0, -2.0}, {6.0, 18.0, -12.0}, {0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(HourAngleHours(c.lst, c.ra), c.ha, 1e-12) << c.lst << " " << c.ra;
        EXPECT_NEAR(RaFromHourAngle(c.lst, c.ha), NormalizeHours24(c.ra), 1e-12) << c.lst << " " << c.ra;
    }
}

// ERFA's own worked values (its test file t_erfa_c.c): the sidereal times at MJD 53736 UT1, where ERFA
// takes TT equal to UT1. Here TT is UTC + 65.184 s, which moves them by a nanoradian or so (0.2 mas).
TEST(Astronomy, SiderealTimeIsErfasWorkedValue) {
    const double jd = 2'400'000.5 + 53'736.0;
    constexpr double kRadToHours = 12.0 / std::numbers::pi;
    EXPECT_NEAR(GreenwichMeanSiderealHours(jd), 1.754174971870091203 * kRadToHours, 1e-9 * kRadToHours);
    EXPECT_NEAR(GreenwichApparentSiderealHours(jd), 1.754166137675019159 * kRadToHours, 2e-9 * kRadToHours);
}

// ERFA's worked value of a star without proper motion or parallax (t_atciqz and t_apci13): ICRS
// 2.71, 0.174 rad to CIRS 2.709994899247256984, 0.1728740720984931891 rad on TT 2456165.901182685, where the
// equation of the origins is -0.002900618712657375647 rad. The apparent right ascension counts from the
// equinox, the CIRS one from the CIO: their difference is that equation. UTC was TT - 67.184 s then.
TEST(Astronomy, ApparentPlaceIsErfasWorkedValue) {
    constexpr double kRadToHours = 12.0 / std::numbers::pi;
    constexpr double kRadToDeg = 180.0 / std::numbers::pi;
    const double jd = 2'456'165.5 + 0.401182685 - 67.184 / 86'400.0;
    const Equatorial j2000{2.71 * kRadToHours, 0.174 * kRadToDeg};
    const Equatorial date = J2000ToDate(j2000, jd);
    EXPECT_NEAR(date.raHours, (2.709994899247256984 + 0.002900618712657375647) * kRadToHours,
                1e-10 * kRadToHours);
    EXPECT_NEAR(date.decDeg, 0.1728740720984931891 * kRadToDeg, 1e-10 * kRadToDeg);
    const Equatorial back = DateToJ2000(date, jd);
    EXPECT_NEAR(back.raHours, j2000.raHours, 1e-13);
    EXPECT_NEAR(back.decDeg, j2000.decDeg, 1e-12);
}

// The observed place with refraction, ERFA's worked value t_atio13: CIRS 2.710121572969038991,
// 0.1729371367218230438 rad seen from 30.24° W, 70.74° S, 2738 m at 731 hPa, 12.8 °C, 59 % humidity, 0.55 µm,
// UTC 2456384.969254051 with UT1-UTC 0.1550675 s and the pole at 2.47230737e-7, 1.82640464e-6 rad: hour
// angle -0.09247619879881698140 rad, declination 0.1717653435756234676 rad (80.66° from the zenith). The
// J2000 place with that CIRS place comes from ERFA's own reverse.
TEST(Astronomy, ObservedPlaceIsErfasWorkedValue) {
    constexpr double kRadToHours = 12.0 / std::numbers::pi;
    constexpr double kRadToDeg = 180.0 / std::numbers::pi;
    constexpr double kRadToArcsec = kRadToDeg * 3600.0;
    const double utc1 = 2'456'384.5;
    const double utc2 = 0.969254051;
    double tai1 = 0.0, tai2 = 0.0, tt1 = 0.0, tt2 = 0.0;
    ASSERT_EQ(eraUtctai(utc1, utc2, &tai1, &tai2), 0);
    ASSERT_EQ(eraTaitt(tai1, tai2, &tt1, &tt2), 0);
    double rc = 0.0, dc = 0.0, eo = 0.0;
    eraAtic13(2.710121572969038991, 0.1729371367218230438, tt1, tt2, &rc, &dc, &eo);

    Observer site;
    site.eastLongitudeDeg = -0.527800806 * kRadToDeg;
    site.latitudeDeg = -1.2345856 * kRadToDeg;
    site.elevationM = 2738.0;
    site.air = {true, 12.8, 731.0, 0.59, 0.55};
    site.earth = {0.1550675, 2.47230737e-7 * kRadToArcsec, 1.82640464e-6 * kRadToArcsec};
    const Equatorial j2000{rc * kRadToHours, dc * kRadToDeg};
    const HaDec observed = J2000ToObserved(j2000, utc1 + utc2, site);
    // 1e-9 rad: the Julian day as one double resolves 40 µs of the Earth's turn.
    EXPECT_NEAR(observed.haHours, -0.9247619879881698140e-1 * kRadToHours, 1e-9 * kRadToHours);
    EXPECT_NEAR(observed.decDeg, 0.1717653435756234676 * kRadToDeg, 1e-9 * kRadToDeg);
    const Equatorial back = ObservedToJ2000(observed, utc1 + utc2, site);
    EXPECT_NEAR(back.raHours, j2000.raHours, 1e-12);
    EXPECT_NEAR(back.decDeg, j2000.decDeg, 1e-11);
}

// Annual aberration moves a star by up to 20.5" (the constant of aberration, give or take the orbit's
// eccentricity) toward where the Earth heads, by that times the sine of the angle between them: a star at the
// pole of the ecliptic by all of it all year round; Regulus, on the ecliptic, by all of it when the Earth
// crosses its line of sight (February, the Sun opposite it) and by next to nothing when the Earth heads
// toward it or away from it (May and November). The Sun bends the light of both by milliarcseconds then. The
// place of the date without aberration is the J2000 place turned by ERFA's precession-nutation matrix.
TEST(Astronomy, AberrationMovesAStarByUpToTwentyArcseconds) {
    const Equatorial eclipticPole{18.0, 66.560708};
    const Equatorial regulus{Hms(10, 8, 22.311), 11 + 58 / 60.0 + 1.95 / 3600.0};
    const struct {
        const char* what;
        Equatorial star;
        UtcTime when;
        double low;
        double high; // arcseconds
    } cases[] = {
        {"ecliptic pole, January", eclipticPole, {2026, 1, 15}, 20.1, 21.0},
        {"ecliptic pole, April", eclipticPole, {2026, 4, 15}, 20.1, 21.0},
        {"ecliptic pole, July", eclipticPole, {2026, 7, 15}, 20.1, 21.0},
        {"ecliptic pole, October", eclipticPole, {2026, 10, 15}, 20.1, 21.0},
        {"Regulus, February", regulus, {2026, 2, 21}, 20.1, 21.0},
        {"Regulus, May", regulus, {2026, 5, 22}, 0.0, 1.5},
        {"Regulus, November", regulus, {2026, 11, 22}, 0.0, 1.5},
    };
    for (const auto& c : cases) {
        const double jd = JulianDay(c.when);
        double turn[3][3];
        eraPnm06a(jd, 69.184 / 86'400.0, turn); // TT
        double v[3];
        eraS2c(c.star.raHours * 15.0 * kRad, c.star.decDeg * kRad, v);
        double turned[3];
        eraRxp(turn, v, turned);
        const Equatorial date = J2000ToDate(c.star, jd);
        double apparent[3];
        eraS2c(date.raHours * 15.0 * kRad, date.decDeg * kRad, apparent);
        const double moved = eraSepp(turned, apparent) / kRad / kArcsec;
        EXPECT_GE(moved, c.low) << c.what;
        EXPECT_LE(moved, c.high) << c.what;
    }
}

TEST(Astronomy, DateToJ2000UndoesJ2000ToDate) {
    const double jd = JulianDay({2026, 12, 17, 21, 30, 0.0});
    const Equatorial stars[] = {
        {2.530, 89.264}, {18.615, 38.784}, {6.752, -16.716}, {0.0, 0.0}, {23.99, -89.5}};
    for (const auto& star : stars) {
        const Equatorial date = J2000ToDate(star, jd);
        // 27 years of precession move a star by arcminutes, never by degrees.
        const double moved = std::hypot((date.raHours - star.raHours) * 15.0 * std::cos(star.decDeg * kRad),
                                        date.decDeg - star.decDeg);
        if (std::fabs(star.decDeg) < 80) {
            EXPECT_GT(moved, 60 * kArcsec) << star.raHours;
            EXPECT_LT(moved, 0.5) << star.raHours;
        }
        const Equatorial back = DateToJ2000(date, jd);
        EXPECT_NEAR(NormalizeHours12(back.raHours - star.raHours) * 15.0 * std::cos(star.decDeg * kRad), 0.0,
                    0.001 * kArcsec)
            << star.raHours;
        EXPECT_NEAR(back.decDeg, star.decDeg, 0.001 * kArcsec) << star.raHours;
    }
}

// A place a hair from either pole or on it (a mount at home, read through a count of noise or none) keeps its
// right ascension, or hour angle, through J2000 and back: a sync taken up from it must not turn the RA axis
// by hours. On the pole itself the place is taken 36 µas off it, where it still has one.
TEST(Astronomy, RoundTripThroughJ2000KeepsTheRightAscensionAtThePole) {
    const double jd = JulianDay({2026, 12, 17, 21, 30, 0.0});
    Observer site;
    site.latitudeDeg = 45.0;
    for (const double dec : {89.99998, -89.99998, 90.0, -90.0}) {
        for (const double hours : {-6.0, -2.3, 5.0, 11.9}) {
            const Equatorial ofDate{NormalizeHours24(hours), dec};
            const Equatorial back = J2000ToDate(DateToJ2000(ofDate, jd), jd);
            EXPECT_NEAR(NormalizeHours12(back.raHours - ofDate.raHours), 0.0, 1e-5) << dec << " " << hours;
            EXPECT_NEAR(back.decDeg, dec, 2e-8) << dec << " " << hours;
            for (const bool refraction : {false, true}) {
                site.air.refraction = refraction;
                const HaDec observed = J2000ToObserved(ObservedToJ2000({hours, dec}, jd, site), jd, site);
                EXPECT_NEAR(NormalizeHours12(observed.haHours - hours), 0.0, 1e-5) << dec << " " << hours;
                EXPECT_NEAR(observed.decDeg, dec, 2e-8) << dec << " " << hours;
            }
        }
    }
}

// The observed place and back give the place again with refraction on or off: near the horizon, where the
// reverse of ERFA's refraction is a cruder model than its forward one, below it, and a hair from either pole
// of the observed frame.
TEST(Astronomy, ObservedToJ2000UndoesJ2000ToObserved) {
    const double jd = JulianDay({2026, 12, 17, 21, 30, 0.0});
    for (const bool refraction : {false, true}) {
        Observer site;
        site.eastLongitudeDeg = 16.4;
        site.latitudeDeg = 48.2;
        site.elevationM = 200.0;
        site.air.refraction = refraction;
        const struct {
            const char* what;
            HaDec observed;
        } cases[] = {
            {"south, high", {0.5, 20.0}},
            {"rising, 1 degree up", {-5.9, -3.0}},
            {"setting, 5 degrees up", {5.0, 5.0}},
            {"below the horizon", {11.0, -20.0}},
            {"a hair from the north pole", {5.0, 89.99998}},
            {"a hair from the south pole", {-7.0, -89.99998}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (refraction ? ", refraction on" : ", refraction off"));
            const Equatorial j2000 = ObservedToJ2000(c.observed, jd, site);
            const HaDec again = J2000ToObserved(j2000, jd, site);
            // Hour angle as an angle on the sky, so that near the pole it asks for what is there to keep.
            EXPECT_NEAR(NormalizeHours12(again.haHours - c.observed.haHours) * 15.0 *
                            std::cos(c.observed.decDeg * kRad),
                        0.0, 1e-6 * kArcsec);
            EXPECT_NEAR(again.decDeg, c.observed.decDeg, 1e-6 * kArcsec);
            // And the other way, from the J2000 place.
            const Equatorial back = ObservedToJ2000(again, jd, site);
            EXPECT_NEAR(NormalizeHours12(back.raHours - j2000.raHours) * 15.0 * std::cos(j2000.decDeg * kRad),
                        0.0, 1e-6 * kArcsec);
            EXPECT_NEAR(back.decDeg, j2000.decDeg, 1e-6 * kArcsec);
        }
    }
}

// Refraction off, the observed place is the apparent place at the local sidereal time.
TEST(Astronomy, WithoutRefractionTheObservedPlaceIsTheApparentOne) {
    const double jd = JulianDay({2026, 3, 1, 2, 0, 0.0});
    Observer site;
    site.eastLongitudeDeg = -70.4;
    site.latitudeDeg = -30.2;
    for (const Equatorial star : {Equatorial{5.9, 7.4}, Equatorial{14.2, -60.8}, Equatorial{0.3, 89.9}}) {
        const Equatorial date = J2000ToDate(star, jd);
        const HaDec observed = J2000ToObserved(star, jd, site);
        EXPECT_NEAR(
            NormalizeHours12(observed.haHours -
                             HourAngleHours(LocalSiderealHours(jd, site.eastLongitudeDeg), date.raHours)) *
                15.0 * std::cos(star.decDeg * kRad),
            0.0, 0.001 * kArcsec)
            << star.raHours;
        EXPECT_NEAR(observed.decDeg, date.decDeg, 0.001 * kArcsec) << star.raHours;
    }
}

// Refraction lifts a place toward the zenith by ERFA's model dZ = A tan Z + B tan^3 Z of the observed zenith
// distance Z, with A and B of the air (ERFA's worked value t_refco: 800 hPa, 10 °C, 90 %, 0.4 µm give
// A = 2.264949956241415009e-4 and B = -2.598658261729343970e-7 rad), down to 5° above the horizon, where it
// is about 10' in ordinary air; with no air it is gone. The places are on the meridian, where the diurnal
// aberration (which the refracted place carries) moves nothing up or down.
TEST(Astronomy, RefractionOnLiftsThePlaceByTheAirsModel) {
    constexpr double kRadToArcsec = 3600.0 / kRad;
    const double jd = JulianDay({2026, 6, 21, 22, 0, 0.0});
    Observer site;
    site.eastLongitudeDeg = 13.4;
    site.latitudeDeg = 52.5;
    const auto zenithDistance = [&](const HaDec& p) {
        double azimuth = 0.0;
        double elevation = 0.0;
        eraHd2ae(p.haHours * 15.0 * kRad, p.decDeg * kRad, site.latitudeDeg * kRad, &azimuth, &elevation);
        return 90.0 * kRad - elevation;
    };
    const struct {
        const char* what;
        Atmosphere air;
        double a;
        double b;
    } airs[] = {
        {"ERFA's worked air",
         {true, 10.0, 800.0, 0.9, 0.4},
         2.264949956241415009e-4,
         -2.598658261729343970e-7},
        {"no air", {true, 10.0, 0.0, 0.5, 0.55}, 0.0, 0.0},
    };
    for (const auto& air : airs) {
        for (const double altitude : {5.0, 10.0, 30.0, 60.0, 89.0}) {
            SCOPED_TRACE(std::string(air.what) + ", " + std::to_string(altitude) + " degrees up");
            // On the meridian (south of the zenith) at that altitude.
            Observer refracting = site;
            refracting.air = air.air;
            const Equatorial star = ObservedToJ2000({0.0, altitude - (90.0 - site.latitudeDeg)}, jd, site);
            const HaDec off = J2000ToObserved(star, jd, site);
            const HaDec on = J2000ToObserved(star, jd, refracting);
            const double z = zenithDistance(on);
            const double lifted = (zenithDistance(off) - z) * kRadToArcsec;
            const double model = (air.a * std::tan(z) + air.b * std::pow(std::tan(z), 3)) * kRadToArcsec;
            EXPECT_NEAR(lifted, model, std::max(0.05, 0.002 * model));
        }
    }
    // Ordinary air (the defaults: 1010 hPa, 10 °C): about 10' at 5°, 1' at 45°; warmer and thinner air bends
    // less.
    const struct {
        double altitude;
        double pressureHpa;
        double temperatureC;
        double low;
        double high; // arcseconds
    } ordinary[] = {
        {5.0, 1010.0, 10.0, 540.0, 620.0},
        {45.0, 1010.0, 10.0, 56.0, 60.0},
        {45.0, 700.0, 10.0, 38.0, 42.0},
        {45.0, 1010.0, 35.0, 51.0, 55.0},
    };
    for (const auto& c : ordinary) {
        SCOPED_TRACE(std::to_string(c.altitude) + " degrees, " + std::to_string(c.pressureHpa) + " hPa, " +
                     std::to_string(c.temperatureC) + " C");
        Observer refracting = site;
        refracting.air.refraction = true;
        refracting.air.pressureHpa = c.pressureHpa;
        refracting.air.temperatureC = c.temperatureC;
        const Equatorial star = ObservedToJ2000({0.0, c.altitude - (90.0 - site.latitudeDeg)}, jd, site);
        const double lifted = (zenithDistance(J2000ToObserved(star, jd, site)) -
                               zenithDistance(J2000ToObserved(star, jd, refracting))) *
                              kRadToArcsec;
        EXPECT_GT(lifted, c.low);
        EXPECT_LT(lifted, c.high);
    }
}

// The tracking rate of a fixed J2000 place is the rate of its observed place: near sidereal in hour angle and
// nothing in declination without refraction; refraction adds a part that grows toward the horizon and is the
// difference of the two. Taken over a few seconds, it matches the observed place's own motion over a minute.
TEST(Astronomy, ObservedRatesFollowTheObservedPlace) {
    const double jd = JulianDay({2026, 6, 21, 22, 0, 0.0});
    Observer site;
    site.eastLongitudeDeg = 13.4;
    site.latitudeDeg = 52.5;
    Observer refracting = site;
    refracting.air.refraction = true;
    SkyFrame plain(site);
    SkyFrame bent(refracting);
    for (const HaDec where : {HaDec{-5.0, 10.0}, HaDec{0.0, 0.0}, HaDec{4.5, 30.0}}) {
        SCOPED_TRACE(std::to_string(where.haHours) + " h");
        const Equatorial star = ObservedToJ2000(where, jd, refracting);
        const HaDecRate unrefracted = plain.ObservedRate(star, jd);
        EXPECT_NEAR(unrefracted.haArcsecPerSecond, 15.041, 0.01);
        EXPECT_NEAR(unrefracted.decArcsecPerSecond, 0.0, 0.001);
        const HaDecRate refracted = bent.ObservedRate(star, jd);
        const HaDecRate part = bent.RefractionRate(star, jd);
        EXPECT_NEAR(part.haArcsecPerSecond, refracted.haArcsecPerSecond - unrefracted.haArcsecPerSecond,
                    1e-6);
        EXPECT_NEAR(part.decArcsecPerSecond, refracted.decArcsecPerSecond - unrefracted.decArcsecPerSecond,
                    1e-6);
        EXPECT_EQ(plain.RefractionRate(star, jd).haArcsecPerSecond, 0.0);
        // Against the place a minute on, computed afresh.
        const HaDec now = J2000ToObserved(star, jd, refracting);
        const HaDec later = J2000ToObserved(star, jd + 60.0 / 86'400.0, refracting);
        EXPECT_NEAR(refracted.haArcsecPerSecond,
                    NormalizeHours12(later.haHours - now.haHours) * 54'000.0 / 60.0, 0.002);
        EXPECT_NEAR(refracted.decArcsecPerSecond, (later.decDeg - now.decDeg) * 3600.0 / 60.0, 0.002);
    }
    // Low in the east (17° up), refraction's part is arcseconds a minute.
    const Equatorial low = ObservedToJ2000({-5.0, 10.0}, jd, refracting);
    const HaDecRate lowPart = bent.RefractionRate(low, jd);
    EXPECT_GT(std::hypot(lowPart.haArcsecPerSecond, lowPart.decArcsecPerSecond), 0.02);
}

} // namespace
