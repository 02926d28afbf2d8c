// A new site reaches the running core (a client such as Ekos sends its own on every connection): the sidereal
// time, the horizon and the pole follow it at once, while the counts keep their axis angles, so tracking goes
// on undisturbed and a sync keeps its meaning.
#include "mount_rig.h"

#include <cmath>

namespace mount::testing {
namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

double RaArcsec(double fromHours, double toHours) {
    return NormalizeHours12(toHours - fromHours) * 15.0 * 3600.0;
}

TEST(MountSite, ANewLongitudeWhileTrackingMovesOnlyTheRightAscension) {
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(5.0);
    const MountStatus before = rig.Status();
    SiteSettings site = rig.Core().Settings().site;
    site.longitudeDeg += 15.0; // an hour of sidereal time east
    ASSERT_EQ(rig.Core().SetSite(site), std::nullopt);

    // The same axes, the same hour angle; the right ascension there is an hour later.
    const MountStatus& now = rig.Status();
    EXPECT_NEAR(now.haDec.haHours, before.haDec.haHours, 1e-9);
    EXPECT_NEAR(now.haDec.decDeg, before.haDec.decDeg, 1e-9);
    EXPECT_NEAR(RaArcsec(before.ofDate.raHours, now.ofDate.raHours), 3600.0 * 15.0, 0.01);
    EXPECT_EQ(rig.Core().Settings().site.longitudeDeg, site.longitudeDeg);

    // Tracking runs on along the same line, and its statistics are not started afresh.
    const double worst = rig.RunAndWorstOffSidereal(10.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    EXPECT_LT(worst, 5.0);
    EXPECT_GT(rig.Status().raError.samples, before.raError.samples + 400);
    EXPECT_LT(rig.Status().raError.maxArcsec, 3.0);
}

// A goto aims at a place of the sky: under way when the site changes, it ends on that place as seen from the
// new site (not at the counts the old one planned).
TEST(MountSite, AGotoUnderWayEndsOnItsTargetForTheNewSite) {
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    const Equatorial target = rig.StarAt(-2.0, 35.0);
    ASSERT_EQ(rig.Core().Goto(target), std::nullopt);
    rig.sim.Run(1.0);
    ASSERT_EQ(rig.Status().mode, MountMode::Slewing);
    SiteSettings site = rig.Core().Settings().site;
    site.longitudeDeg += 5.0;
    ASSERT_EQ(rig.Core().SetSite(site), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 120.0));
    ASSERT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    EXPECT_TRUE(rig.Status().lastGoto.reached);
    const Equatorial& at = rig.Status().j2000;
    EXPECT_LT(std::fabs(RaArcsec(target.raHours, at.raHours)) * std::cos(35.0 * kDegToRad), 2.0);
    EXPECT_LT(std::fabs(at.decDeg - target.decDeg) * 3600.0, 2.0);
}

// On the other hemisphere the home is the other pole. A mount that knows its pointing from the home alone
// takes the home again there (at the counts it was taken at, wherever the mount has moved since); a synced
// mount keeps its sync.
struct HemisphereCase {
    const char* name;
    bool synced;
    double decSign; // the declination after the change, against before
};

class NewHemisphere : public ::testing::TestWithParam<HemisphereCase> {};

TEST_P(NewHemisphere, TheHomeFollowsTheSyncStays) {
    const HemisphereCase& c = GetParam();
    Rig rig(CalibratedSettings());
    if (c.synced) {
        ASSERT_EQ(rig.SyncAt(-1.0, 60.0), std::nullopt);
    }
    // Away from the pole first: the home's counts are not where the mount stands.
    ASSERT_EQ(rig.Core().Move(Direction::South, 3, true), std::nullopt);
    rig.sim.Run(3.0);
    ASSERT_EQ(rig.Core().Move(Direction::South, 3, false), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Moving, 30.0));
    const MountStatus before = rig.Status();
    ASSERT_LT(std::fabs(before.haDec.decDeg), 85.0);

    SiteSettings site = rig.Core().Settings().site;
    site.latitudeDeg = -30.0;
    ASSERT_EQ(rig.Core().SetSite(site), std::nullopt);
    EXPECT_NEAR(rig.Status().haDec.decDeg, c.decSign * before.haDec.decDeg, 1e-6);
    EXPECT_TRUE(rig.Status().synced);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewHemisphere,
                         ::testing::Values(HemisphereCase{"HomeOnly", false, -1.0},
                                           HemisphereCase{"Synced", true, 1.0}),
                         [](const ::testing::TestParamInfo<HemisphereCase>& info) {
                             return info.param.name;
                         });

TEST(MountSite, NoPlaceOnEarthIsRefusedAndChangesNothing) {
    Rig rig(CalibratedSettings());
    const SiteSettings kept = rig.Core().Settings().site;
    const struct {
        const char* what;
        SiteSettings site;
    } cases[] = {
        {"latitude past the pole", {10.0, 91.0, 0.0}},
        {"latitude not a number", {10.0, NAN, 0.0}},
        {"longitude not a number", {NAN, 45.0, 0.0}},
        {"elevation not a number", {10.0, 45.0, INFINITY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(rig.Core().SetSite(c.site), std::nullopt);
        EXPECT_EQ(rig.Core().Settings().site, kept);
    }
}

} // namespace
} // namespace mount::testing
