// The computer stalls now and then (100 ms and more): the controller's watchdog stops the motors meanwhile.
// The mount goes on from where the axes stand, keeps its sync and says so; only stalls that come too often
// to follow stop it.
#include "mount_rig.h"

#include <cmath>

namespace mount::testing {
namespace {

struct StallCase {
    const char* name;
    double seconds;
    bool slewing; // the stall comes during a goto's slew, else while tracking
};

// The goto under way ends on its target and tracks there: settled within 2 counts on the readings, which are
// off by up to a count either way.
void ExpectTheGotoEndsOnItsTarget(Rig& rig) {
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 120.0));
    ASSERT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    EXPECT_TRUE(rig.Status().lastGoto.reached);
    EXPECT_NEAR(rig.TrueCounts(0), rig.Status().lastGoto.targetCounts.ra, 4.0);
    EXPECT_NEAR(rig.TrueCounts(1), rig.Status().lastGoto.targetCounts.de, 4.0);
}

class Stall : public ::testing::TestWithParam<StallCase> {};

TEST_P(Stall, TheMountGoesOnFromWhereTheAxesStand) {
    const StallCase& c = GetParam();
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    if (c.slewing) {
        ASSERT_EQ(rig.GotoAt(-2.0, 30.0), std::nullopt);
        rig.sim.Run(2.0);
        ASSERT_EQ(rig.Status().mode, MountMode::Slewing);
    } else {
        ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
        rig.sim.Run(5.0);
    }
    rig.sim.StallNextTick(c.seconds);
    rig.sim.Run(0.02);
    EXPECT_EQ(rig.Status().interruptions, 1u);
    EXPECT_NE(rig.Status().lastInterruption.find("the computer stalled"), std::string::npos)
        << rig.Status().lastInterruption;
    EXPECT_NE(rig.Status().mode, MountMode::Fault) << rig.Status().fault;
    EXPECT_TRUE(rig.Status().synced);

    if (c.slewing) {
        ExpectTheGotoEndsOnItsTarget(rig);
        return;
    }
    // Tracking catches up with the sky and follows it as before the stall.
    rig.sim.Run(5.0);
    const double worst = rig.RunAndWorstOffSidereal(20.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    EXPECT_LT(worst, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stall,
                         ::testing::Values(StallCase{"TrackingHeldUp150ms", 0.15, false},
                                           StallCase{"TrackingHeldUp1s", 1.0, false},
                                           StallCase{"SlewHeldUp150ms", 0.15, true},
                                           StallCase{"SlewHeldUp1s", 1.0, true}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

// When the whole computer stalls, the reader stalls too: no report came during the stall. Their silence
// counts from the end of the stall, not from the last report before it.
TEST(Stalls, ReportsThatStalledWithTheComputerAreNoStaleFault) {
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(2.0);
    bool dropped = false;
    rig.sim.SetReportFilter([&](std::vector<TimedReport>& reports) {
        if (!dropped)
            reports.clear();
        dropped = true;
    });
    rig.sim.StallNextTick(0.3);
    rig.sim.Run(5.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    EXPECT_EQ(rig.Status().interruptions, 1u);
}

// A guide pulse the stall cut is not dropped: the stretch of it the stall covered is caught up with tracking,
// so the axis ends where the whole pulse takes it, and the warning says so.
struct PulseStallCase {
    const char* name;
    Direction direction;
    double pulseMs;
    double stallAfterSeconds; // into the pulse
    double stallSeconds;
};

class PulseStall : public ::testing::TestWithParam<PulseStallCase> {};

TEST_P(PulseStall, ThePulseMovesItsWholeLength) {
    const PulseStallCase& c = GetParam();
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.Core().SetGuideRate(0.5), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(5.0);
    const std::size_t axis = c.direction == Direction::North || c.direction == Direction::South ? 1 : 0;
    // The axis's mean distance over a second from the line tracking alone runs along (the encoder's noise
    // and the loop's ripple drop out).
    const double rate = axis == 0 ? kSiderealCountsPerSecond : 0.0;
    const double t0 = rig.sim.Now();
    const double origin = rig.TrueCounts(axis);
    const auto meanOffset = [&] {
        double sum = 0.0;
        int n = 0;
        rig.sim.SetObserver([&](const MountSimulation& s) {
            sum += s.Plant().Axis(axis).TrueCounts() - (origin + rate * (s.Now() - t0));
            ++n;
        });
        rig.sim.Run(1.0);
        rig.sim.SetObserver(nullptr);
        return sum / n;
    };
    const double before = meanOffset();

    ASSERT_EQ(rig.Core().Guide(c.direction, c.pulseMs), std::nullopt);
    rig.sim.Run(c.stallAfterSeconds);
    rig.sim.StallNextTick(c.stallSeconds);
    rig.sim.Run(5.0);
    ASSERT_EQ(rig.Status().interruptions, 1u);
    EXPECT_NE(rig.Status().lastInterruption.find("guide pulse it cut is caught up"), std::string::npos)
        << rig.Status().lastInterruption;
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;

    const double sign = c.direction == Direction::North || c.direction == Direction::West ? 1.0 : -1.0;
    const double expected = sign * 0.5 * kSiderealCountsPerSecond * c.pulseMs / 1000.0;
    EXPECT_NEAR(meanOffset() - before, expected, std::max(0.05 * std::fabs(expected), 1.0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PulseStall,
    ::testing::Values(PulseStallCase{"NorthHeldUpMidway", Direction::North, 1000.0, 0.3, 0.3},
                      PulseStallCase{"WestHeldUpMidway", Direction::West, 1000.0, 0.3, 0.3},
                      PulseStallCase{"SouthAgainstThePlayHeldUpEarly", Direction::South, 1000.0, 0.05, 0.4},
                      PulseStallCase{"EastEndingInsideALongStall", Direction::East, 500.0, 0.2, 1.0}),
    [](const ::testing::TestParamInfo<PulseStallCase>& info) { return info.param.name; });

TEST(Stalls, APulseThatEndedBeforeTheStallIsNotMentioned) {
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(2.0);
    ASSERT_EQ(rig.Core().Guide(Direction::North, 200.0), std::nullopt);
    rig.sim.Run(1.0);
    rig.sim.StallNextTick(0.3);
    rig.sim.Run(0.02);
    ASSERT_EQ(rig.Status().interruptions, 1u);
    EXPECT_EQ(rig.Status().lastInterruption.find("guide pulse"), std::string::npos)
        << rig.Status().lastInterruption;
}

TEST(Stalls, TooFrequentToFollowStopTheMountWithTheirReason) {
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(2.0);
    // A stall every two seconds: the mount would spend its time catching up.
    for (int i = 0; i < 25 && rig.Status().mode == MountMode::Tracking; ++i) {
        rig.sim.StallNextTick(0.15);
        rig.sim.Run(2.0);
    }
    EXPECT_EQ(rig.Status().mode, MountMode::Fault);
    EXPECT_NE(rig.Status().fault.find("stalls too often"), std::string::npos) << rig.Status().fault;
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    // The sync stands: clearing the fault is all it takes to go on.
    EXPECT_TRUE(rig.Status().synced);
}

// The ticks come on time but the position reports stop for a while (their reader or the controller held
// up): the motors stop, as the loop cannot see them, and the mount goes on once the reports come again.
struct SilenceCase {
    const char* name;
    double seconds;
    bool slewing;
};

class ReportSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(ReportSilence, StopsTheMotorsUntilTheReportsComeAgain) {
    const SilenceCase& c = GetParam();
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    if (c.slewing) {
        ASSERT_EQ(rig.GotoAt(-2.0, 30.0), std::nullopt);
        rig.sim.Run(2.0);
        ASSERT_EQ(rig.Status().mode, MountMode::Slewing);
    } else {
        ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
        rig.sim.Run(5.0);
    }
    const double from = rig.sim.Now();
    rig.sim.SetReportFilter([&](std::vector<TimedReport>& reports) {
        if (rig.sim.Now() < from + c.seconds)
            reports.clear();
    });
    bool stoppedWhileSilent = false;
    rig.sim.SetObserver([&](const MountSimulation& s) {
        if (s.Now() > from + 0.25 && s.Now() < from + c.seconds)
            stoppedWhileSilent = s.LastOutputs() == CommandOutputs{};
    });
    rig.sim.Run(c.seconds + 0.1);
    rig.sim.SetObserver(nullptr);
    EXPECT_TRUE(stoppedWhileSilent);
    EXPECT_EQ(rig.Status().interruptions, 1u);
    EXPECT_NE(rig.Status().lastInterruption.find("the position reports stopped for"), std::string::npos)
        << rig.Status().lastInterruption;
    ASSERT_NE(rig.Status().mode, MountMode::Fault) << rig.Status().fault;
    EXPECT_TRUE(rig.Status().synced);

    if (c.slewing) {
        ExpectTheGotoEndsOnItsTarget(rig);
        return;
    }
    rig.sim.Run(5.0);
    const double worst = rig.RunAndWorstOffSidereal(10.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    EXPECT_LT(worst, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportSilence,
                         ::testing::Values(SilenceCase{"WhileTracking500ms", 0.5, false},
                                           SilenceCase{"DuringASlew1s", 1.0, true}),
                         [](const ::testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

TEST(Stalls, ReportsThatStayAwayAreAFault) {
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.Core().SetTracking(true), std::nullopt);
    rig.sim.Run(2.0);
    rig.sim.SetReportFilter([](std::vector<TimedReport>& reports) { reports.clear(); });
    rig.sim.Run(1.5);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking);
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    rig.sim.Run(1.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Fault);
    EXPECT_NE(rig.Status().fault.find("position reports stopped while moving"), std::string::npos)
        << rig.Status().fault;
}

// A stall while an aborted slew slows down: the axes still coast when it ends, so the mount is not idle
// until they stand.
TEST(Stalls, AnAbortedSlewHeldUpStandsWhenItIsIdle) {
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.GotoAt(-4.0, 60.0), std::nullopt);
    rig.sim.Run(3.0);
    ASSERT_EQ(rig.Status().mode, MountMode::Slewing);
    rig.Core().Abort();
    rig.sim.Run(0.1);
    rig.sim.StallNextTick(0.11);
    rig.sim.Run(0.02);
    ASSERT_EQ(rig.Status().interruptions, 1u);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 30.0));
    EXPECT_EQ(rig.Status().mode, MountMode::Idle) << rig.Status().fault;
    const double ra = rig.TrueCounts(0);
    const double de = rig.TrueCounts(1);
    rig.sim.Run(2.0);
    EXPECT_NEAR(rig.TrueCounts(0), ra, 2.0);
    EXPECT_NEAR(rig.TrueCounts(1), de, 2.0);
}

TEST(Stalls, AStallWhileStandingIsNothing) {
    Rig rig(CalibratedSettings());
    rig.sim.StallNextTick(0.5);
    rig.sim.Run(1.0);
    EXPECT_EQ(rig.Status().interruptions, 0u);
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
}

} // namespace
} // namespace mount::testing
