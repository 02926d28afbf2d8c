// The mount core on the sky's places: with refraction on, sync, goto, the reported place and the tracking
// rate all follow the refracted place, low in the sky where refraction is minutes of arc and changes fast.
#include "mount_rig.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using namespace mount;
using namespace mount::testing;

// Arcseconds between two places on the sky.
double Apart(const Equatorial& a, const Equatorial& b) {
    const double dRa =
        NormalizeHours12(a.raHours - b.raHours) * 15.0 * std::cos(a.decDeg * std::numbers::pi / 180.0);
    return std::hypot(dRa, a.decDeg - b.decDeg) * 3600.0;
}
double Apart(const HaDec& a, const HaDec& b) {
    return Apart(Equatorial{a.haHours, a.decDeg}, Equatorial{b.haHours, b.decDeg});
}

TEST(MountSky, WithRefractionOnTheMountPointsAtAndTracksTheRefractedPlace) {
    MountSettings settings = CalibratedSettings();
    settings.air.refraction = true;
    Rig rig(settings);
    const Observer site = ObserverOf(settings);
    Observer unrefracted = site;
    unrefracted.air.refraction = false;

    // A star 12° up in the east (45° N): synced on, the axes stand at its refracted place, minutes of arc
    // above the unrefracted one, and the mount reports the star's own J2000 place.
    const Equatorial star = ObservedToJ2000({-4.5, -5.0}, rig.sim.JulianDay(), site);
    ASSERT_EQ(rig.Core().Sync(star), std::nullopt);
    rig.sim.Run(0.02);
    const double jd = rig.sim.JulianDay();
    EXPECT_LT(Apart(rig.Status().j2000, star), 0.5);
    EXPECT_LT(Apart(rig.Status().haDec, J2000ToObserved(star, jd, site)), 0.5);
    EXPECT_GT(Apart(rig.Status().haDec, J2000ToObserved(star, jd, unrefracted)), 180.0);
    EXPECT_LT(Apart(rig.Status().ofDate, J2000ToDate(star, jd)), 0.5);

    // A goto to another low star ends on its refracted place.
    const Equatorial target = ObservedToJ2000({-4.0, 0.0}, rig.sim.JulianDay(), site);
    ASSERT_EQ(rig.Core().Goto(target), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 60.0));
    ASSERT_TRUE(rig.Status().lastGoto.reached);
    EXPECT_LT(Apart(rig.Status().j2000, target), 1.0);
    EXPECT_LT(Apart(rig.Status().haDec, J2000ToObserved(target, rig.sim.JulianDay(), site)), 1.0);

    // Tracking five minutes keeps the star: the rates carry refraction's part, which over those minutes
    // amounts to arcseconds (the declination's rate, nothing without refraction, shows it plainly).
    SkyFrame frame(site);
    const HaDecRate part = frame.RefractionRate(target, rig.sim.JulianDay());
    ASSERT_GT(std::hypot(part.haArcsecPerSecond, part.decArcsecPerSecond) * 300.0, 6.0);
    EXPECT_NEAR(rig.Status().deRateArcsecPerSecond, part.decArcsecPerSecond, 0.002);
    rig.sim.Run(300.0);
    ASSERT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    EXPECT_LT(Apart(rig.Status().j2000, target), 1.0);
    EXPECT_LT(Apart(rig.Status().haDec, J2000ToObserved(target, rig.sim.JulianDay(), site)), 1.0);
}

// Refraction off (the default), the axes stand at the apparent place at the local sidereal time, as before.
TEST(MountSky, WithRefractionOffTheMountPointsAtTheApparentPlace) {
    Rig rig(CalibratedSettings());
    const double jd = rig.sim.JulianDay();
    const Equatorial star = rig.StarAt(-4.5, -5.0);
    ASSERT_EQ(rig.Core().Sync(star), std::nullopt);
    const Equatorial date = J2000ToDate(star, jd);
    const double lst = LocalSiderealHours(jd, rig.Core().Settings().site.longitudeDeg);
    EXPECT_LT(Apart(rig.Status().haDec, HaDec{HourAngleHours(lst, date.raHours), date.decDeg}), 0.01);
    EXPECT_EQ(rig.Status().deRateArcsecPerSecond, 0.0);
}

// Where the last run left the mount, taken up again: at home at the pole, the DE axis on its home count (the
// declination exactly 90°) or a count of noise off it. The hour angle is the RA axis's, which the pole's
// place in J2000 does not carry: the relation is taken up as it was saved, so tracking (here the other way,
// at -30"/s) runs on from where the RA axis stands instead of from an axis turned by hours past the meridian.
TEST(MountSky, ARelationKeptAtThePoleIsTakenUpWithItsHourAngle) {
    bool exactlyAtThePole = false;
    for (int start = 0; start < 8; ++start) {
        SCOPED_TRACE(start);
        Rig first(CalibratedSettings());
        first.sim.Run(0.05 * start); // the encoders' noise differs from run to run
        ASSERT_EQ(first.Core().SetTracking(true), std::nullopt);
        first.sim.Run(2.0);
        ASSERT_EQ(first.Core().SetTracking(false), std::nullopt);
        first.sim.Run(0.5);
        const HaDec saved = first.Status().haDec;
        const PierSide side = first.Status().pierSide;
        exactlyAtThePole = exactlyAtThePole || saved.decDeg == 90.0;

        Rig second(CalibratedSettings());
        ASSERT_EQ(second.Core().SyncHere(saved, side), std::nullopt);
        EXPECT_NEAR(second.Status().haDec.haHours, saved.haHours, 1e-6);
        EXPECT_NEAR(second.Status().haDec.decDeg, saved.decDeg, 1e-9);
        ASSERT_EQ(second.Core().SetTrackRate(TrackRate::Custom, -30.0, 0.0), std::nullopt);
        ASSERT_EQ(second.Core().SetTracking(true), std::nullopt);
        second.sim.Run(1.0);
        EXPECT_EQ(second.Status().mode, MountMode::Tracking) << second.Status().fault;
    }
    // The case that went wrong through J2000 came up.
    EXPECT_TRUE(exactlyAtThePole);
}

} // namespace
