#include "astronomy.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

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

TEST(Astronomy, PrecessionAndNutationOfThetaPersei) {
    // theta Persei to 2028-11-13.19 TD. The mean place of the date with proper motion is 2h46m11.331s
    // +49d20m54.54s; without it (0.03425 s and -0.0895" a year over 28.87 years) 2h46m10.342s +49d20m57.12s.
    // Nutation then adds 15.843" in right ascension and 6.218" in declination.
    const Equatorial j2000{Hms(2, 44, 11.986), 49 + 13 / 60.0 + 42.48 / 3600.0};
    const double jd = 2462088.69;
    const Equatorial date = J2000ToDate(j2000, jd);
    EXPECT_NEAR(date.raHours, Hms(2, 46, 10.342 + 15.843 / 15.0), 0.02 * kSecondOfTime);
    EXPECT_NEAR(date.decDeg, 49 + 20 / 60.0 + (57.12 + 6.218) / 3600.0, 0.3 * kArcsec);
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

// A place of the date a hair from either pole (a mount at home, read through a count of noise) keeps its
// right ascension through J2000 and back: a sync taken up from it must not turn the RA axis by hours.
TEST(Astronomy, RoundTripThroughJ2000KeepsTheRightAscensionAtThePole) {
    const double jd = JulianDay({2026, 12, 17, 21, 30, 0.0});
    for (const Equatorial ofDate : {Equatorial{5.0, 89.99998}, Equatorial{17.0, -89.99998}}) {
        const Equatorial back = J2000ToDate(DateToJ2000(ofDate, jd), jd);
        EXPECT_NEAR(NormalizeHours12(back.raHours - ofDate.raHours), 0.0, 1e-4) << ofDate.decDeg;
        EXPECT_NEAR(back.decDeg, ofDate.decDeg, 1e-9) << ofDate.decDeg;
    }
}

} // namespace
