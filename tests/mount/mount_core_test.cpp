// MountCore on the simulated mount, in simulated time: sync and goto, tracking, guiding, manual motion,
// abort, park, and the faults that stop it. Accuracy is asserted loosely here; the bench has the figures.
#include "mount_limits.h"
#include "mount_rig.h"

#include <cmath>
#include <functional>

namespace mount::testing {
namespace {

// A calibrated mount synced on a place east of the meridian (pier West, the normal side).
class Mount : public ::testing::Test {
protected:
    explicit Mount(MountType type = MountType::GermanEquatorial) : rig(CalibratedSettings(type)) {}
    void SetUp() override { ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt); }

    // Each axis's mean distance from the line origin + rate × (t - t0) over the next `seconds`.
    std::array<double, 2> MeanOffsetsFromLine(const std::array<double, 2>& rate, double t0, double seconds) {
        std::array<double, 2> sum{};
        int n = 0;
        rig.sim.SetObserver([&](const MountSimulation& s) {
            for (std::size_t axis = 0; axis < 2; ++axis)
                sum[axis] +=
                    s.Plant().Axis(axis).TrueCounts() - (lineOrigin[axis] + rate[axis] * (s.Now() - t0));
            ++n;
        });
        rig.sim.Run(seconds);
        rig.sim.SetObserver(nullptr);
        return {sum[0] / n, sum[1] / n};
    }

    Rig rig;
    std::array<double, 2> lineOrigin{};
};

struct GotoCase {
    const char* name;
    MountType type;
    double haHours;
    double decDeg;
    PierSide side; // where the goto ends
};

class Goto : public ::testing::TestWithParam<GotoCase> {};

TEST_P(Goto, EndsWithinTwoCountsOnTheExpectedSideThenTracks) {
    const GotoCase& c = GetParam();
    Rig rig(CalibratedSettings(c.type));
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    const double raBefore = rig.TrueCounts(0);
    struct Sample {
        double t;
        std::array<double, 2> counts;
    };
    std::vector<Sample> path;
    rig.sim.SetObserver([&](const MountSimulation& s) {
        path.push_back({s.Now(), {s.Plant().Axis(0).TrueCounts(), s.Plant().Axis(1).TrueCounts()}});
    });
    const Equatorial target = rig.StarAt(c.haHours, c.decDeg);
    ASSERT_EQ(rig.Core().Goto(target), std::nullopt);
    EXPECT_EQ(rig.Status().mode, MountMode::Slewing);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 200.0));

    const MountStatus& s = rig.Status();
    ASSERT_EQ(s.mode, MountMode::Tracking) << s.fault;
    ASSERT_TRUE(s.lastGoto.finished);
    EXPECT_TRUE(s.lastGoto.reached);
    EXPECT_LE(std::fabs(s.lastGoto.errorCounts.ra), 2.0);
    EXPECT_LE(std::fabs(s.lastGoto.errorCounts.de), 2.0);
    // The axes themselves, past the encoder's ±1-count noise.
    EXPECT_NEAR(rig.TrueCounts(0), s.lastGoto.targetCounts.ra, 3.0);
    EXPECT_NEAR(rig.TrueCounts(1), s.lastGoto.targetCounts.de, 3.0);
    EXPECT_EQ(s.lastGoto.pierSide, c.side);
    EXPECT_EQ(s.pierSide, c.side);
    EXPECT_GT(s.lastGoto.seconds, 0.0);
    // Every goto arrives from the same side, so the play is taken up the same way: forward on both axes (in
    // a frame moving with the star on RA). The last time each axis was 300 counts off, it was short.
    rig.sim.SetObserver(nullptr);
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const double rate = axis == 0 ? kSiderealCountsPerSecond : 0.0;
        const auto frame = [&](const Sample& p) { return p.counts[axis] - rate * p.t; };
        const double end = frame(path.back());
        auto last = path.rbegin();
        while (last != path.rend() && std::fabs(frame(*last) - end) < 300.0)
            ++last;
        if (last == path.rend())
            continue; // an axis the goto did not move
        EXPECT_LT(frame(*last), end) << (axis == 0 ? "RA" : "DE") << " arrived moving backward";
    }
    // A fork turns its RA axis by the hour angle between the two places, never by 12 hours more.
    if (c.type == MountType::Fork) {
        EXPECT_NEAR(std::fabs(rig.TrueCounts(0) - raBefore),
                    std::fabs(c.haHours + 1.0) / 24.0 * kCountsPerRevolution, 0.01 * kCountsPerRevolution);
    }

    // Then it follows the target: half a minute later it still points there.
    rig.sim.Run(30.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking);
    EXPECT_NEAR(rig.Status().j2000.raHours, target.raHours, 2.0 / 54'000.0); // 2″ of RA at most
    EXPECT_NEAR(rig.Status().j2000.decDeg, target.decDeg, 2.0 / 3600.0);
    EXPECT_LT(rig.Status().raError.maxArcsec, 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Goto,
    ::testing::Values(
        GotoCase{"GermanSameSide", MountType::GermanEquatorial, -3.0, 45.0, PierSide::West},
        GotoCase{"GermanAcrossTheMeridianFlips", MountType::GermanEquatorial, 2.0, 10.0, PierSide::East},
        GotoCase{"GermanBackwardOnBothAxes", MountType::GermanEquatorial, -2.0, 5.0, PierSide::West},
        GotoCase{"GermanWithinTheMeridianLimitStays", MountType::GermanEquatorial, 0.1, 20.0, PierSide::West},
        GotoCase{"ForkAcrossTheMeridianNeverFlips", MountType::Fork, 2.0, 10.0, PierSide::Unknown}),
    [](const ::testing::TestParamInfo<GotoCase>& info) { return info.param.name; });

struct RefusedGotoCase {
    const char* name;
    std::function<void(MountSettings&)> limit;
    double haHours;
    double decDeg;
    const char* reason;
};

class RefusedGoto : public ::testing::TestWithParam<RefusedGotoCase> {};

TEST_P(RefusedGoto, SaysWhyAndDoesNotMove) {
    const RefusedGotoCase& c = GetParam();
    MountSettings settings = CalibratedSettings();
    c.limit(settings);
    Rig rig(settings);
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    const auto refused = rig.GotoAt(c.haHours, c.decDeg);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("the target is outside the limits"), std::string::npos) << *refused;
    EXPECT_NE(refused->find(c.reason), std::string::npos) << *refused;
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
    rig.sim.Run(1.0);
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedGoto,
    ::testing::Values(RefusedGotoCase{"BelowTheHorizon", [](MountSettings&) {}, 0.0, -60.0, "altitude"},
                      RefusedGotoCase{"SouthOfTheDeclinationLimit",
                                      [](MountSettings& s) { s.limits.decMinDeg = -20.0; }, -1.0, -30.0,
                                      "declination -30.00° is below the limit -20.00°"},
                      RefusedGotoCase{"WestOfTheHourAngleLimit",
                                      [](MountSettings& s) { s.limits.haMaxHours = 3.0; }, 4.0, 40.0,
                                      "hour angle"}),
    [](const ::testing::TestParamInfo<RefusedGotoCase>& info) { return info.param.name; });

TEST(MountCommands, RefusedUntilTheMountCanDoThem) {
    Rig uncalibrated(ProfileSettings());
    EXPECT_NE(uncalibrated.Core().SetTracking(true), std::nullopt);
    ASSERT_EQ(uncalibrated.SyncAt(-1.0, 20.0), std::nullopt);
    const auto goto_ = uncalibrated.GotoAt(-2.0, 20.0);
    ASSERT_TRUE(goto_);
    EXPECT_NE(goto_->find("not calibrated"), std::string::npos);

    // Without a sync the mount knows where it points from its home (see HomeGoto); what it refuses is bad
    // figures and guiding while it does not track.
    Rig unsynced(CalibratedSettings());
    EXPECT_NE(unsynced.Core().SetGuideRate(0.05), std::nullopt);
    EXPECT_NE(unsynced.Core().SetGuideRate(0.95), std::nullopt);
    EXPECT_NE(unsynced.Core().Guide(Direction::North, 500), std::nullopt); // not tracking
    EXPECT_NE(unsynced.Core().Move(Direction::North, 4, true), std::nullopt);

    MountSimulation fresh(CalibratedSettings());
    EXPECT_NE(fresh.Core().SetTracking(true), std::nullopt); // no position yet
}

struct TrackCase {
    const char* name;
    TrackRate rate;
    double customRa;
    double customDe;
};

class TrackingOnTheMount : public Mount, public ::testing::WithParamInterface<TrackCase> {};

// The axes move at the rate asked for, the fraction of an output the rate needs carried from tick to tick:
// over a minute neither drifts from the line by more than the encoder's noise.
TEST_P(TrackingOnTheMount, FollowsTheRateWithoutDrift) {
    const TrackCase& c = GetParam();
    ASSERT_EQ(rig.Core().SetTrackRate(c.rate, c.customRa, c.customDe), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(5.0);
    const double raRate = RateArcsecPerSecond(c.rate, c.customRa) * kCountsPerArcsec;
    const double deRate = c.customDe * kCountsPerArcsec;
    const double t0 = rig.sim.Now();
    lineOrigin = {rig.TrueCounts(0), rig.TrueCounts(1)};
    rig.sim.Run(60.0);
    EXPECT_NEAR(rig.TrueCounts(0), lineOrigin[0] + raRate * (rig.sim.Now() - t0), 3.0);
    EXPECT_NEAR(rig.TrueCounts(1), lineOrigin[1] + deRate * (rig.sim.Now() - t0), 3.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking);
    EXPECT_LT(rig.Status().raError.maxArcsec, 3.0);
    EXPECT_LT(rig.Status().deError.maxArcsec, 3.0);
    EXPECT_GT(rig.Status().raError.samples, 2'900u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackingOnTheMount,
                         ::testing::Values(TrackCase{"Sidereal", TrackRate::Sidereal, 0, 0},
                                           TrackCase{"Solar", TrackRate::Solar, 0, 0},
                                           TrackCase{"Lunar", TrackRate::Lunar, 0, 0},
                                           TrackCase{"CustomOnBothAxes", TrackRate::Custom, 14.5, -3.25}),
                         [](const ::testing::TestParamInfo<TrackCase>& info) { return info.param.name; });

TEST_F(Mount, SiderealTrackingForTenMinutesKeepsTheEncoderErrorSmall) {
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(600.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking);
    EXPECT_LT(rig.Status().raError.maxArcsec, 3.0);
    EXPECT_LT(rig.Status().raError.rmsArcsec, 1.0);
    EXPECT_LT(rig.Status().deError.maxArcsec, 3.0);
}

struct GuideCase {
    const char* name;
    std::vector<std::pair<Direction, double>> pulses; // given together
};

class Guiding : public Mount, public ::testing::WithParamInterface<GuideCase> {};

// A pulse moves its axis by the guide rate times its length (±5 %) on top of tracking.
TEST_P(Guiding, PulsesMoveByRateTimesDuration) {
    const GuideCase& c = GetParam();
    ASSERT_EQ(rig.Core().SetGuideRate(0.5), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(5.0);
    const std::array<double, 2> rate{kSiderealCountsPerSecond, 0.0};
    const double t0 = rig.sim.Now();
    lineOrigin = {rig.TrueCounts(0), rig.TrueCounts(1)};
    const std::array<double, 2> before = MeanOffsetsFromLine(rate, t0, 1.0);
    std::array<double, 2> expected{};
    for (const auto& [direction, ms] : c.pulses) {
        ASSERT_EQ(rig.Core().Guide(direction, ms), std::nullopt);
        const std::size_t axis = direction == Direction::North || direction == Direction::South ? 1 : 0;
        const double sign = direction == Direction::North || direction == Direction::West ? 1.0 : -1.0;
        expected[axis] += sign * 0.5 * kSiderealCountsPerSecond * ms / 1000.0;
    }
    rig.sim.Run(5.0);
    // Averaged over a second on each side, so the encoder's noise and the loop's ripple drop out.
    const std::array<double, 2> after = MeanOffsetsFromLine(rate, t0, 1.0);
    for (std::size_t axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis == 0 ? "RA" : "DE");
        const double moved = after[axis] - before[axis];
        EXPECT_NEAR(moved, expected[axis], std::max(0.05 * std::fabs(expected[axis]), 1.0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Guiding,
                         ::testing::Values(GuideCase{"West500", {{Direction::West, 500.0}}},
                                           GuideCase{"East2000", {{Direction::East, 2000.0}}},
                                           GuideCase{"North1000", {{Direction::North, 1000.0}}},
                                           GuideCase{"SouthAgainstThePlay1000", {{Direction::South, 1000.0}}},
                                           GuideCase{"BothAxesAtOnce",
                                                     {{Direction::West, 800.0}, {Direction::South, 1500.0}}}),
                         [](const ::testing::TestParamInfo<GuideCase>& info) { return info.param.name; });

struct MoveCase {
    const char* name;
    bool tracking;
    Direction direction;
    int rateIndex;
    double arcsecPerSecond; // of the rate index on this mount
};

class ManualMotion : public Mount, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ManualMotion, MovesWhileHeldThenStops) {
    const MoveCase& c = GetParam();
    if (c.tracking) {
        ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    }
    rig.sim.Run(2.0);
    const std::size_t axis = c.direction == Direction::North || c.direction == Direction::South ? 1 : 0;
    const double sign = c.direction == Direction::North || c.direction == Direction::West ? 1.0 : -1.0;
    const std::array<double, 2> start{rig.TrueCounts(0), rig.TrueCounts(1)};
    const double t0 = rig.sim.Now();
    ASSERT_EQ(rig.Core().Move(c.direction, c.rateIndex, true), std::nullopt);
    rig.sim.Run(3.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Moving);
    ASSERT_EQ(rig.Core().Move(c.direction, c.rateIndex, false), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Moving, 10.0));
    EXPECT_EQ(rig.Status().mode, c.tracking ? MountMode::Tracking : MountMode::Idle) << rig.Status().fault;
    if (!c.tracking) {
        EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    }
    rig.sim.Run(1.0);
    const double tracked = c.tracking ? kSiderealCountsPerSecond * (rig.sim.Now() - t0) : 0.0;
    const double moved = rig.TrueCounts(axis) - start[axis] - (axis == 0 ? tracked : 0.0);
    EXPECT_NEAR(moved, sign * c.arcsecPerSecond * kCountsPerArcsec * 3.0,
                0.05 * c.arcsecPerSecond * kCountsPerArcsec * 3.0);
    const std::size_t other = 1 - axis;
    EXPECT_NEAR(rig.TrueCounts(other) - start[other], other == 0 ? tracked : 0.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManualMotion,
    ::testing::Values(
        MoveCase{"EastAt16xStopped", false, Direction::East, 1, 16 * kSiderealArcsecPerSecond},
        MoveCase{"NorthAt64xTracking", true, Direction::North, 2, 64 * kSiderealArcsecPerSecond},
        MoveCase{"WestAtGuideRateTracking", true, Direction::West, 0, 0.5 * kSiderealArcsecPerSecond},
        MoveCase{"SouthAtTopSpeedStopped", false, Direction::South, 3, 0.9 * 250'000.0 / kCountsPerArcsec}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST_F(Mount, AbortMidSlewDeceleratesThenStops) {
    ASSERT_EQ(rig.GotoAt(-7.0, 60.0), std::nullopt);
    rig.sim.Run(3.0);
    ASSERT_EQ(rig.Status().mode, MountMode::Slewing);
    const double speed = std::fabs(rig.sim.Plant().Axis(0).Speed());
    ASSERT_GT(speed, 200'000.0);
    int largestDrop = 0;
    int last = rig.sim.LastOutputs().ra;
    rig.sim.SetObserver([&](const MountSimulation& s) {
        largestDrop = std::max(largestDrop, std::abs(s.LastOutputs().ra - last));
        last = s.LastOutputs().ra;
    });
    const double abortedAt = rig.sim.Now();
    rig.Core().Abort();
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 20.0));
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
    EXPECT_FALSE(rig.Status().tracking);
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    // Down from full speed at the acceleration limit (100 000 counts/s²), never at once.
    EXPECT_GT(rig.sim.Now() - abortedAt, 0.9 * speed / 100'000.0);
    EXPECT_LT(largestDrop, 2'000);
    rig.sim.Run(1.0);
    EXPECT_LT(std::fabs(rig.sim.Plant().Axis(0).Speed()), 1.0);
}

TEST_F(Mount, ParkThenUnparkAndTheParkedFlagSurvives) {
    ASSERT_EQ(rig.Core().SetParkHere(), std::nullopt);
    const MountSettings parkedAt = rig.Core().Settings();
    ASSERT_EQ(rig.GotoAt(-3.0, 50.0), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 100.0));
    ASSERT_EQ(rig.Core().Park(), std::nullopt);
    EXPECT_EQ(rig.Status().mode, MountMode::Parking);
    ASSERT_TRUE(rig.RunWhile(MountMode::Parking, 100.0));

    EXPECT_EQ(rig.Status().mode, MountMode::Parked);
    EXPECT_TRUE(rig.Core().Settings().parked);
    EXPECT_FALSE(rig.Status().tracking);
    EXPECT_NEAR(rig.TrueCounts(0), static_cast<double>(parkedAt.parkRaCounts), 3.0);
    EXPECT_NEAR(rig.TrueCounts(1), static_cast<double>(parkedAt.parkDeCounts), 3.0);
    // Stopped: after the lag's last counts nothing moves any more.
    rig.sim.Run(1.0);
    const std::array<double, 2> parked{rig.TrueCounts(0), rig.TrueCounts(1)};
    rig.sim.Run(5.0);
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    EXPECT_NEAR(rig.TrueCounts(0), parked[0], 0.01);
    EXPECT_NEAR(rig.TrueCounts(1), parked[1], 0.01);
    const auto refused = rig.GotoAt(-2.0, 30.0);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("parked"), std::string::npos);

    // A restart with the saved settings starts parked.
    EXPECT_EQ(MountCore(rig.Core().Settings()).Status().mode, MountMode::Parked);

    ASSERT_EQ(rig.Core().Unpark(), std::nullopt);
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
    EXPECT_FALSE(rig.Core().Settings().parked);
    EXPECT_EQ(rig.Core().SetTracking(true), std::nullopt);
}

// ---- the home and the limits while tracking ------------------------------------------------------------

MountSettings AtLatitude(MountType type, double latitudeDeg) {
    MountSettings settings = CalibratedSettings(type);
    settings.site.latitudeDeg = latitudeDeg;
    settings.limits.latitudeDeg = latitudeDeg;
    return settings;
}

struct HomeGotoCase {
    const char* name;
    MountType type;
    double latitudeDeg;
    double haHours;
    double decDeg;
    PierSide side;
};

class HomeGoto : public ::testing::TestWithParam<HomeGotoCase> {};

// A fresh mount stands at home (counterweight down, at the site's pole): it knows where it points without a
// sync, and a goto lands the axes where the home says the place is.
TEST_P(HomeGoto, AFreshMountGoesWithoutASync) {
    const HomeGotoCase& c = GetParam();
    const MountSettings settings = AtLatitude(c.type, c.latitudeDeg);
    Rig rig(settings);
    const double pole = c.latitudeDeg < 0 ? -90.0 : 90.0;
    ASSERT_TRUE(rig.Status().synced);
    EXPECT_NEAR(rig.Status().haDec.decDeg, pole, 1e-3); // at the pole either side reads the same place
    const std::array<double, 2> home{static_cast<double>(rig.Status().raCounts),
                                     static_cast<double>(rig.Status().deCounts)};
    const double t0 = rig.sim.Now();
    ASSERT_EQ(rig.GotoAt(c.haHours, c.decDeg), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 200.0));
    const MountStatus& s = rig.Status();
    ASSERT_EQ(s.mode, MountMode::Tracking) << s.fault;
    EXPECT_TRUE(s.lastGoto.reached);
    EXPECT_EQ(s.pierSide, c.side);

    // The axis angles the place asks for on its side, counted from the home's (RA -6 h, or 0 h on a fork;
    // DE at the pole), with the hour angle the star has now.
    const double ha = c.haHours + (rig.sim.Now() - t0) * 1.00273790935 / 3600.0;
    const bool east = c.side == PierSide::East;
    const double raAxis = east ? ha - 12.0 : ha;
    double deAxis = east ? 180.0 - c.decDeg : c.decDeg;
    if (c.latitudeDeg < 0 && east)
        deAxis -= 360.0; // over the south pole the axis turns the other way from it
    const double raHome = c.type == MountType::Fork ? 0.0 : -6.0;
    const double raExpected =
        home[0] + settings.ra.scale.direction * (raAxis - raHome) * kCountsPerRevolution / 24.0;
    const double deExpected =
        home[1] + settings.de.scale.direction * (deAxis - pole) * kCountsPerRevolution / 360.0;
    // 100 counts: 8″, far below any error of the form or the side.
    EXPECT_NEAR(rig.TrueCounts(0), raExpected, 100.0);
    EXPECT_NEAR(rig.TrueCounts(1), deExpected, 100.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeGoto,
    ::testing::Values(
        HomeGotoCase{"NorthEastOfMeridian", MountType::GermanEquatorial, 45.0, -2.0, 30.0, PierSide::West},
        HomeGotoCase{"NorthWestOfMeridianFlips", MountType::GermanEquatorial, 45.0, 2.0, 30.0,
                     PierSide::East},
        HomeGotoCase{"SouthEastOfMeridian", MountType::GermanEquatorial, -30.0, -2.0, -40.0, PierSide::West},
        HomeGotoCase{"SouthWestOfMeridianFlips", MountType::GermanEquatorial, -30.0, 2.0, -40.0,
                     PierSide::East},
        HomeGotoCase{"ForkFromHourAngleZero", MountType::Fork, 45.0, 2.0, 30.0, PierSide::Unknown}),
    [](const ::testing::TestParamInfo<HomeGotoCase>& info) { return info.param.name; });

// From wherever a goto left it, a slew home brings the axes back to the counts the mount powered up at and
// stands there: not tracking, Idle.
TEST_P(HomeGoto, GoHomeReturnsToTheCountsOfThePowerUp) {
    const HomeGotoCase& c = GetParam();
    Rig rig(AtLatitude(c.type, c.latitudeDeg));
    const std::array<double, 2> home{static_cast<double>(rig.Status().raCounts),
                                     static_cast<double>(rig.Status().deCounts)};
    ASSERT_EQ(rig.GotoAt(c.haHours, c.decDeg), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 200.0));
    ASSERT_GT(std::fabs(rig.TrueCounts(1) - home[1]), 100'000.0); // well away from it

    ASSERT_EQ(rig.Core().GoHome(), std::nullopt);
    EXPECT_EQ(rig.Status().mode, MountMode::Slewing);
    EXPECT_FALSE(rig.Status().tracking);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 200.0));
    const MountStatus& s = rig.Status();
    EXPECT_EQ(s.mode, MountMode::Idle) << s.fault;
    EXPECT_TRUE(s.lastGoto.reached);
    EXPECT_NEAR(rig.TrueCounts(0), home[0], 3.0);
    EXPECT_NEAR(rig.TrueCounts(1), home[1], 3.0);
    EXPECT_NEAR(s.haDec.decDeg, c.latitudeDeg < 0 ? -90.0 : 90.0, 1e-3);
    // It stands: the sky runs on, the axes do not.
    const double ra = rig.TrueCounts(0);
    rig.sim.Run(5.0);
    EXPECT_NEAR(rig.TrueCounts(0), ra, 3.0);
}

// The figures a calibration measured carry the time it ended, on the mount's clock (MountSimulation starts
// at Julian day 2460400.5; the calibration takes about half a minute).
TEST(MountCalibration, RecordsWhenItEnded) {
    const std::int64_t start = UtcOfJulianDay(2'460'400.5).sinceEpoch;
    EXPECT_GT(CalibratedSettings().calibratedAt.sinceEpoch, start + 10);
    EXPECT_LT(CalibratedSettings().calibratedAt.sinceEpoch, start + 300);
}

// A home set elsewhere is where a slew home goes; a parked mount goes nowhere.
TEST(MountHome, GoHomeGoesToTheHomeSetAndNotWhileParked) {
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.GotoAt(-1.0, 60.0), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 120.0));
    ASSERT_EQ(rig.Core().SetTracking(false), std::nullopt);
    rig.sim.Run(1.0);
    ASSERT_EQ(rig.Core().SetHomeHere(), std::nullopt);
    const std::array<double, 2> home{static_cast<double>(rig.Core().Settings().homeRaCounts),
                                     static_cast<double>(rig.Core().Settings().homeDeCounts)};
    ASSERT_EQ(rig.GotoAt(-2.0, 30.0), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 120.0));
    ASSERT_EQ(rig.Core().GoHome(), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 120.0));
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
    EXPECT_NEAR(rig.TrueCounts(0), home[0], 3.0);
    EXPECT_NEAR(rig.TrueCounts(1), home[1], 3.0);

    ASSERT_EQ(rig.Core().Park(), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Parking, 120.0));
    ASSERT_EQ(rig.Status().mode, MountMode::Parked);
    const auto refusal = rig.Core().GoHome();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find("parked"), std::string::npos) << *refusal;
    EXPECT_EQ(rig.Status().mode, MountMode::Parked);
}

TEST(MountSync, CorrectsThePointingButKeepsTheSideTheAxesShow) {
    Rig rig(CalibratedSettings());
    // Off the pole on the west side of the pier (a place east of the meridian).
    ASSERT_EQ(rig.GotoAt(-1.0, 30.0), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 120.0));
    ASSERT_EQ(rig.Core().SetTracking(false), std::nullopt);
    ASSERT_EQ(rig.Status().pierSide, PierSide::West);
    // A place west of the meridian, where a goto would go over the pole: the axes still say West.
    ASSERT_EQ(rig.SyncAt(2.0, 30.0), std::nullopt);
    EXPECT_EQ(rig.Status().pierSide, PierSide::West);
    EXPECT_NEAR(rig.Status().haDec.haHours, 2.0, 1e-3);
    EXPECT_NEAR(rig.Status().haDec.decDeg, 30.0, 1e-3);
    // A side the caller knows (the one the last run left) stands.
    ASSERT_EQ(rig.SyncAt(2.0, 30.0, PierSide::East), std::nullopt);
    EXPECT_EQ(rig.Status().pierSide, PierSide::East);
    // Setting the home here ties the counts to the pole again, forgetting the sync.
    ASSERT_EQ(rig.Core().SetHomeHere(), std::nullopt);
    EXPECT_FALSE(rig.Core().Settings().homeAtStart);
    EXPECT_EQ(rig.Core().Settings().homeRaCounts, rig.Status().raCounts);
    EXPECT_EQ(rig.Status().pierSide, PierSide::West);
    EXPECT_NEAR(rig.Status().haDec.decDeg, 90.0, 1e-3);
}

// At the pole (at home) both sides are the same place, and a count of encoder noise decides which one the
// DE axis reads as: a sync there takes the normal side where the place lies within its reach, else the
// other, whichever way the noise went.
TEST(MountSync, AtThePoleTakesTheSideOfThePlaceSyncedOn) {
    struct Case {
        double haHours;
        double deNoiseCounts; // the DE axis a count off the pole, either way
        PierSide side;
    };
    for (const Case& c : {Case{-2.0, 1.0, PierSide::West}, Case{-2.0, -1.0, PierSide::West},
                          Case{2.0, 1.0, PierSide::East}, Case{2.0, -1.0, PierSide::East}}) {
        SCOPED_TRACE(::testing::Message() << "HA " << c.haHours << ", DE " << c.deNoiseCounts);
        MountSettings settings = CalibratedSettings();
        settings.homeAtStart = false;
        settings.homeRaCounts = 0;
        settings.homeDeCounts = static_cast<std::int64_t>(c.deNoiseCounts);
        sim::SimProfile quiet = sim::MountSimProfile();
        for (auto& axis : quiet.axes)
            axis.noiseCounts = 0;
        Rig rig(settings, quiet);
        ASSERT_EQ(rig.SyncAt(c.haHours, 30.0), std::nullopt);
        EXPECT_EQ(rig.Status().pierSide, c.side);
        EXPECT_NEAR(rig.Status().haDec.haHours, c.haHours, 1e-3);
    }
}

struct LimitStopCase {
    const char* name;
    double latitudeDeg;
    std::optional<PierSide> side; // of the sync; none: the side the home shows
    double haHours;               // just inside the limit, the sky carrying the mount out of it
    double decDeg;
    const char* reason;
};

class LimitWhileTracking : public ::testing::TestWithParam<LimitStopCase> {};

// Tracking stops where it passes a limit, with the reason, and keeps the sync; from beyond it, motion that
// goes further out stops at once, and motion back toward the allowed sky goes on.
TEST_P(LimitWhileTracking, StopsPastItAndComesBack) {
    const LimitStopCase& c = GetParam();
    Rig rig(AtLatitude(MountType::GermanEquatorial, c.latitudeDeg));
    ASSERT_EQ(rig.SyncAt(c.haHours, c.decDeg, c.side), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Tracking, 30.0));
    ASSERT_EQ(rig.Status().mode, MountMode::Fault);
    EXPECT_NE(rig.Status().fault.find(c.reason), std::string::npos) << rig.Status().fault;
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    const double stoppedAt = rig.Status().haDec.haHours;
    EXPECT_GT(stoppedAt - c.haHours, 0.0);
    EXPECT_LT(stoppedAt - c.haHours, 30.0 / 3600.0); // within seconds of the limit

    rig.Core().ClearFault();
    rig.sim.Run(0.6); // positions tied to the counters again
    ASSERT_TRUE(rig.Status().positionsValid);
    EXPECT_TRUE(rig.Status().synced);
    EXPECT_NEAR(rig.Status().haDec.haHours, stoppedAt, 1.0 / 3600.0); // the sync kept

    // Tracking from beyond the limit goes further out: it stops at once.
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(0.1);
    ASSERT_EQ(rig.Status().mode, MountMode::Fault);
    EXPECT_NE(rig.Status().fault.find(c.reason), std::string::npos) << rig.Status().fault;
    rig.Core().ClearFault();
    rig.sim.Run(0.6);

    // Moving east, against the sky, goes back inside.
    ASSERT_EQ(rig.Core().Move(Direction::East, 2, true), std::nullopt);
    rig.sim.Run(3.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Moving) << rig.Status().fault;
    ASSERT_EQ(rig.Core().Move(Direction::East, 2, false), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Moving, 10.0));
    EXPECT_EQ(rig.Status().mode, MountMode::Idle) << rig.Status().fault;
    EXPECT_LT(rig.Status().haDec.haHours, c.haHours);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitWhileTracking,
    ::testing::Values(
        // Synced at home: at the pole the side is the place's (a hair short of the limit, still West).
        LimitStopCase{"MeridianOnTheWestSide", 45.0, std::nullopt, 0.25 - 2.0 / 3600.0, 30.0,
                      "stopped at a limit: the RA axis is 0.25 h past the meridian on the west side"},
        // Over the pole on a southern site, the RA axis reaches its limit at the lower meridian.
        LimitStopCase{"LowerMeridianOnTheEastSideSouth", -30.0, PierSide::East, -11.75 - 2.0 / 3600.0, -70.0,
                      "stopped at a limit: the RA axis is 0.25 h past the meridian on the east side"},
        LimitStopCase{"Horizon", 45.0, PierSide::East, 6.0 - 2.0 / 3600.0, 0.0,
                      "stopped at a limit: altitude"}),
    [](const ::testing::TestParamInfo<LimitStopCase>& info) { return info.param.name; });

// ---- faults: each stops both axes at once and says why -------------------------------------------------

struct FaultCase {
    const char* name;
    std::function<sim::SimProfile()> profile;
    std::function<void(Rig&)> arrange; // before tracking starts
    const char* text;
    bool tracking = true; // the fault comes while tracking, else while standing
};

class FaultStop : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultStop, StopsAtOnceWithItsReason) {
    const FaultCase& c = GetParam();
    Rig rig(CalibratedSettings(), c.profile());
    c.arrange(rig);
    if (c.tracking) {
        ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    }
    ASSERT_TRUE(rig.RunWhile(c.tracking ? MountMode::Tracking : MountMode::Idle, 30.0));
    EXPECT_EQ(rig.Status().mode, MountMode::Fault);
    EXPECT_NE(rig.Status().fault.find(c.text), std::string::npos) << rig.Status().fault;
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    EXPECT_FALSE(rig.Status().tracking);
    bool stayedStopped = true;
    rig.sim.SetObserver(
        [&](const MountSimulation& s) { stayedStopped &= s.LastOutputs() == CommandOutputs{}; });
    rig.sim.Run(2.0);
    EXPECT_TRUE(stayedStopped);
    EXPECT_NE(rig.Core().Goto(rig.StarAt(-2.0, 20.0)), std::nullopt);

    rig.sim.SetReportFilter(nullptr);
    rig.Core().ClearFault();
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
    EXPECT_TRUE(rig.Status().fault.empty());
}

sim::SimProfile Normal() {
    return sim::MountSimProfile();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultStop,
    ::testing::Values(FaultCase{"StalePositions", Normal,
                                [](Rig& rig) {
                                    rig.sim.SetReportFilter([](std::vector<TimedReport>& reports) {
                                        std::erase_if(reports, [](const TimedReport& r) {
                                            return r.payload[0] == 0x05;
                                        });
                                    });
                                },
                                "RA axis: position reports stopped while moving"},
                      FaultCase{"AxisTurningAgainstItsOutputs",
                                [] {
                                    sim::SimProfile p = sim::MountSimProfile();
                                    p.axes[0].gainPositive = -10.0;
                                    p.axes[0].gainNegative = -10.3;
                                    return p;
                                },
                                [](Rig&) {}, "RA axis runaway"},
                      FaultCase{"AxisFasterThanItsGainAllows",
                                [] {
                                    sim::SimProfile p = sim::MountSimProfile();
                                    p.axes[0].gainPositive = 20.0;
                                    return p;
                                },
                                [](Rig&) {}, "RA axis runaway"},
                      FaultCase{"JumpTheStatusPositionDisagreesWith", Normal,
                                [](Rig& rig) {
                                    // From now on the 24-bit reports of DE read 5000 counts more than the
                                    // controller's counter: a glitch small enough to unwrap, caught by the
                                    // next 32-bit status. The mount stands, so no runaway check sees the
                                    // jump first.
                                    rig.sim.SetReportFilter([](std::vector<TimedReport>& reports) {
                                        for (TimedReport& r : reports) {
                                            if (r.payload[0] != 0x05)
                                                continue;
                                            std::uint32_t de =
                                                (r.payload[5] << 16) | (r.payload[6] << 8) | r.payload[7];
                                            de = (de + 5000) & 0xFFFFFF;
                                            r.payload[5] = static_cast<std::uint8_t>(de >> 16);
                                            r.payload[6] = static_cast<std::uint8_t>(de >> 8);
                                            r.payload[7] = static_cast<std::uint8_t>(de);
                                        }
                                    });
                                },
                                "DE axis: the 32-bit status position disagrees", false},
                      FaultCase{"TrackingReachesTheHorizon", Normal,
                                [](Rig& rig) {
                                    // Just above the horizon in the west, setting: the sky carries the mount
                                    // below it in a few seconds.
                                    const double latitude = rig.Core().Settings().site.latitudeDeg;
                                    double east = 0.0;
                                    double west = 12.0;
                                    for (int i = 0; i < 60; ++i) {
                                        const double mid = (east + west) / 2;
                                        (AltitudeDeg(mid, -10.0, latitude) > 0.005 ? east : west) = mid;
                                    }
                                    // West of the meridian over the pole: the side a goto there takes.
                                    ASSERT_EQ(rig.SyncAt(east, -10.0, PierSide::East), std::nullopt);
                                },
                                "stopped at a limit: altitude"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Abort ends a running guide pulse along with the manual motion it runs under: the mount stands once the
// manual rate has ramped down, not when the pulse would have ended.
TEST_F(Mount, AbortDuringManualMotionEndsARunningGuidePulse) {
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(2.0);
    ASSERT_EQ(rig.Core().Guide(Direction::North, 30'000.0), std::nullopt);
    ASSERT_EQ(rig.Core().Move(Direction::West, 1, true), std::nullopt);
    rig.sim.Run(2.0);
    ASSERT_EQ(rig.Status().mode, MountMode::Moving);
    rig.Core().Abort();
    ASSERT_TRUE(rig.RunWhile(MountMode::Moving, 10.0)) << "still moving 10 s after the abort";
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    // The DE axis, which only the pulse moved, stands.
    rig.sim.Run(1.0);
    const double de = rig.TrueCounts(1);
    rig.sim.Run(3.0);
    EXPECT_NEAR(rig.TrueCounts(1), de, 5.0);
}

} // namespace
} // namespace mount::testing
