#include "mount_geometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace mount;

constexpr double kCpr = 8'640'000.0; // 0.15" a count

GeometrySettings German(int raDirection = 1, int deDirection = 1) {
    GeometrySettings s;
    s.ra = {kCpr, raDirection};
    s.de = {kCpr, deDirection};
    return s;
}

GeometrySettings Fork() {
    GeometrySettings s = German();
    s.type = MountType::Fork;
    return s;
}

void ExpectSky(const Pointing& p, const HaDec& sky, PierSide side, const std::string& where) {
    // 1e-7 h and 1e-6 degrees: well under a count.
    EXPECT_NEAR(std::remainder(p.sky.haHours - sky.haHours, 24.0), 0.0, 1e-7) << where;
    EXPECT_NEAR(p.sky.decDeg, sky.decDeg, 1e-6) << where;
    EXPECT_EQ(p.pierSide, side) << where;
}

struct SyncCase {
    const char* name;
    GeometrySettings settings;
    HaDec sky;
    PierSide side;
    PierSide expectedSide;
};

class Sync : public testing::TestWithParam<SyncCase> {};

// After a sync at arbitrary counts, the same counts read back the synced place, and every other place the
// mount can reach maps to counts and back to itself.
TEST_P(Sync, ReadsBackAndRoundTrips) {
    const SyncCase& c = GetParam();
    MountGeometry geometry(c.settings);
    const AxisCounts syncCounts{123'456.0, -9'876'543.0};
    geometry.Sync(syncCounts, c.sky, c.side);
    ExpectSky(geometry.PointingAt(syncCounts), c.sky, c.expectedSide, "sync");

    for (double ha = -11.5; ha <= 11.5; ha += 1.25) {
        for (double dec = -85.0; dec <= 89.0; dec += 17.5) {
            const HaDec target{ha, dec};
            const PierSide side = geometry.SideForGoto(target, c.expectedSide);
            const AxisCounts counts = geometry.CountsFor(target, side);
            const std::string where = std::to_string(ha) + "h " + std::to_string(dec) + "d";
            ExpectSky(geometry.PointingAt(counts), target, side, where);
            // And counts -> sky -> counts lands on the same counts.
            const Pointing back = geometry.PointingAt(counts);
            const AxisCounts again = geometry.CountsFor(back.sky, back.pierSide);
            EXPECT_NEAR(again.ra, counts.ra, 1e-3) << where;
            EXPECT_NEAR(again.de, counts.de, 1e-3) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, Sync,
    testing::Values(
        SyncCase{"GermanWest", German(), {-3.0, 20.0}, PierSide::West, PierSide::West},
        SyncCase{"GermanEast", German(), {2.5, -40.0}, PierSide::East, PierSide::East},
        SyncCase{"GermanReversedAxes", German(-1, -1), {4.0, 60.0}, PierSide::East, PierSide::East},
        SyncCase{"GermanWestOfMeridianOnWest", German(1, -1), {0.2, 10.0}, PierSide::West, PierSide::West},
        SyncCase{"ForkHasNoSide", Fork(), {5.0, 45.0}, PierSide::East, PierSide::Unknown}),
    [](const testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

// From the home alone (no sync), counts away from it read as a place and a pier side: both hemispheres, both
// sides, near the meridian and the pole. The place maps back to the same counts on the side read, the DE axis
// never more than half a turn from the pole, and the meridian limit (0.25 h) is judged on the RA axis.
struct HomeCase {
    const char* name;
    GeometrySettings settings;
    bool southern;
    double raAxisFromHomeHours; // the RA axis turned this far from counterweight-down
    double deAxisFromHomeDeg;   // the DE axis turned this far from the pole
    HaDec sky;
    PierSide side;
    bool pastMeridianLimit;
};

class FromHome : public testing::TestWithParam<HomeCase> {};

TEST_P(FromHome, CountsReadAsThePlaceAndSide) {
    const HomeCase& c = GetParam();
    MountGeometry geometry(c.settings);
    const AxisCounts home{-4'321'000.0, 77'777.0};
    geometry.SetHome(home, c.southern);
    EXPECT_TRUE(geometry.KnowsPointing());
    EXPECT_FALSE(geometry.IsSynced());
    const AxisCounts counts{home.ra + c.settings.ra.direction * c.raAxisFromHomeHours * kCpr / 24.0,
                            home.de + c.settings.de.direction * c.deAxisFromHomeDeg * kCpr / 360.0};
    const Pointing p = geometry.PointingAt(counts);
    if (std::fabs(c.sky.decDeg) < 90.0) { // at the pole the hour angle is the RA axis's alone
        ExpectSky(p, c.sky, c.side, "read");
    } else {
        EXPECT_NEAR(p.sky.decDeg, c.sky.decDeg, 1e-6);
        EXPECT_EQ(p.pierSide, c.side);
    }
    const AxisCounts back = geometry.CountsFor(p.sky, p.pierSide);
    EXPECT_NEAR(back.ra, counts.ra, 1e-3);
    EXPECT_NEAR(back.de, counts.de, 1e-3);
    EXPECT_EQ(geometry.MeridianExcessHours(counts) > 0.0, c.pastMeridianLimit);
    EXPECT_EQ(geometry.Reachable(p.sky, p.pierSide),
              !c.pastMeridianLimit || c.settings.type == MountType::Fork);
    // Wherever a goto goes from here, the DE axis stays within half a turn of the pole.
    for (double ha = -11.5; ha <= 11.5; ha += 2.5) {
        for (double dec = -89.0; dec <= 89.0; dec += 22.25) {
            const PierSide side = geometry.SideForGoto({ha, dec}, p.pierSide);
            EXPECT_LE(std::fabs(geometry.CountsFor({ha, dec}, side).de - home.de), kCpr / 2)
                << ha << "h " << dec << "d " << PierSideName(side);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromHome,
    testing::Values(
        // Counterweight down at the pole: the normal (West) form, hour angle -6 h.
        HomeCase{"NorthAtHome", German(), false, 0.0, 0.0, {-6.0, 90.0}, PierSide::West, false},
        HomeCase{"SouthAtHome", German(), true, 0.0, 0.0, {-6.0, -90.0}, PierSide::West, false},
        HomeCase{"NorthWestEastOfMeridian", German(), false, 5.0, -70.0, {-1.0, 20.0}, PierSide::West, false},
        HomeCase{"NorthEastWestOfMeridian", German(), false, -4.0, 50.0, {2.0, 40.0}, PierSide::East, false},
        HomeCase{"NorthWestJustPastMeridianWithinLimit",
                 German(),
                 false,
                 6.2,
                 -60.0,
                 {0.2, 30.0},
                 PierSide::West,
                 false},
        HomeCase{
            "NorthWestBeyondMeridianLimit", German(), false, 6.5, -60.0, {0.5, 30.0}, PierSide::West, true},
        HomeCase{
            "NorthEastBeyondMeridianLimit", German(), false, -6.5, 60.0, {-0.5, 30.0}, PierSide::East, true},
        HomeCase{"NorthNearPoleWest", German(), false, 3.0, -1.0, {-3.0, 89.0}, PierSide::West, false},
        HomeCase{"NorthNearPoleEast", German(), false, 3.0, 1.0, {9.0, 89.0}, PierSide::East, false},
        HomeCase{"SouthWestEastOfMeridian", German(), true, 5.0, 70.0, {-1.0, -20.0}, PierSide::West, false},
        HomeCase{"SouthEastWestOfMeridian", German(), true, -4.0, -50.0, {2.0, -40.0}, PierSide::East, false},
        HomeCase{
            "SouthEastBeyondMeridianLimit", German(), true, -6.4, -30.0, {-0.4, -60.0}, PierSide::East, true},
        HomeCase{"SouthNearPoleWest", German(), true, 3.0, 1.0, {-3.0, -89.0}, PierSide::West, false},
        HomeCase{"SouthNearPoleEast", German(), true, 3.0, -1.0, {9.0, -89.0}, PierSide::East, false},
        HomeCase{
            "SouthReversedAxesEast", German(-1, -1), true, -4.0, -50.0, {2.0, -40.0}, PierSide::East, false},
        // A fork's home is the pole with the RA axis at hour angle 0.
        HomeCase{"ForkNorth", Fork(), false, 2.0, -45.0, {2.0, 45.0}, PierSide::Unknown, false},
        HomeCase{"ForkSouth", Fork(), true, -3.0, 45.0, {-3.0, -45.0}, PierSide::Unknown, false}),
    [](const testing::TestParamInfo<HomeCase>& info) { return info.param.name; });

TEST(MountGeometry, DeAxisOverThePoleLandsOnTheOtherSideTwelveHoursOn) {
    MountGeometry geometry(German());
    geometry.Sync({0, 0}, {-3.0, 20.0}, PierSide::West);
    const double countsPerDegree = kCpr / 360.0;
    ExpectSky(geometry.PointingAt({0, 69.0 * countsPerDegree}), {-3.0, 89.0}, PierSide::West, "before pole");
    ExpectSky(geometry.PointingAt({0, 80.0 * countsPerDegree}), {9.0, 80.0}, PierSide::East, "past pole");
    // Turning the RA axis alone never changes the side; a quarter turn moves the hour angle by 6 h.
    ExpectSky(geometry.PointingAt({kCpr / 4, 0}), {3.0, 20.0}, PierSide::West, "RA quarter turn");
}

TEST(MountGeometry, SameSkyOnBothSidesIsHalfARaTurnAndAMirroredDeAxis) {
    MountGeometry geometry(German());
    geometry.Sync({0, 0}, {0.0, 0.0}, PierSide::West);
    const HaDec sky{0.1, 30.0};
    const AxisCounts west = geometry.CountsFor(sky, PierSide::West);
    const AxisCounts east = geometry.CountsFor(sky, PierSide::East);
    EXPECT_NEAR(west.ra - east.ra, kCpr / 2, 1e-6);
    // DE axis angle 30 against 150 degrees.
    EXPECT_NEAR(east.de - west.de, kCpr * 120.0 / 360.0, 1e-6);
}

struct FlipCase {
    const char* name;
    PierSide current;
    double haHours;
    PierSide expected;
};

class Flip : public testing::TestWithParam<FlipCase> {};

TEST_P(Flip, GotoFlipsOnlyAcrossTheMeridianLimit) {
    const FlipCase& c = GetParam();
    MountGeometry geometry(German()); // meridian limit 0.25 h
    geometry.Sync({0, 0}, {-1.0, 10.0}, PierSide::West);
    const HaDec target{c.haHours, 35.0};
    const PierSide side = geometry.SideForGoto(target, c.current);
    EXPECT_EQ(side, c.expected);
    EXPECT_TRUE(geometry.Reachable(target, side));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Flip,
    testing::Values(FlipCase{"WestStaysJustPastMeridian", PierSide::West, 0.2, PierSide::West},
                    FlipCase{"WestFlipsBeyondLimit", PierSide::West, 1.0, PierSide::East},
                    FlipCase{"EastStaysJustBeforeMeridian", PierSide::East, -0.2, PierSide::East},
                    FlipCase{"EastFlipsBeyondLimit", PierSide::East, -2.0, PierSide::West},
                    FlipCase{"EastFarWestStays", PierSide::East, 11.9, PierSide::East},
                    FlipCase{"WestFarEastStays", PierSide::West, -11.9, PierSide::West},
                    FlipCase{"UnknownTakesCounterweightDown", PierSide::Unknown, 3.0, PierSide::East}),
    [](const testing::TestParamInfo<FlipCase>& info) { return info.param.name; });

TEST(MountGeometry, ForkNeverFlips) {
    MountGeometry geometry(Fork());
    geometry.Sync({0, 0}, {0.0, 0.0}, PierSide::Unknown);
    for (double ha : {-11.0, -0.1, 0.1, 6.0, 11.0}) {
        EXPECT_EQ(geometry.SideForGoto({ha, 20.0}, PierSide::Unknown), PierSide::Unknown) << ha;
        EXPECT_TRUE(geometry.Reachable({ha, 20.0}, PierSide::Unknown)) << ha;
        // The DE axis reads the declination directly wherever the RA axis is.
        EXPECT_NEAR(geometry.CountsFor({ha, 20.0}, PierSide::East).de, kCpr * 20.0 / 360.0, 1e-6) << ha;
    }
}

TEST(MountGeometry, RatesFollowDirectionAndPierSide) {
    GeometrySettings settings = German(-1, 1);
    MountGeometry geometry(settings);
    const double sidereal = 15.041;
    const AxisCounts west = geometry.CountsPerSecond(sidereal, 2.0, PierSide::West);
    const AxisCounts east = geometry.CountsPerSecond(sidereal, 2.0, PierSide::East);
    EXPECT_NEAR(west.ra, -sidereal * kCpr / 1'296'000.0, 1e-9);
    EXPECT_DOUBLE_EQ(east.ra, west.ra);
    EXPECT_NEAR(west.de, 2.0 * kCpr / 1'296'000.0, 1e-9);
    EXPECT_DOUBLE_EQ(east.de, -west.de);
    // Tracking at the returned rate for an hour moves the pointing by the sidereal angle.
    geometry.Sync({0, 0}, {-2.0, 10.0}, PierSide::West);
    const Pointing later = geometry.PointingAt({west.ra * 3600.0, 0});
    EXPECT_NEAR(later.sky.haHours, -2.0 + sidereal * 3600.0 / 54'000.0, 1e-9);
}

} // namespace
