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
        ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 120.0));
        ASSERT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
        EXPECT_TRUE(rig.Status().lastGoto.reached);
        // Settled within 2 counts on the readings, which are off by up to a count either way.
        EXPECT_NEAR(rig.TrueCounts(0), rig.Status().lastGoto.targetCounts.ra, 4.0);
        EXPECT_NEAR(rig.TrueCounts(1), rig.Status().lastGoto.targetCounts.de, 4.0);
        return;
    }
    // Tracking catches up with the sky and follows it as before the stall.
    rig.sim.Run(5.0);
    const double ra0 = rig.TrueCounts(0);
    const double t0 = rig.sim.Now();
    double worst = 0.0;
    rig.sim.SetObserver([&](const MountSimulation& s) {
        worst = std::max(worst, std::fabs(s.Plant().Axis(0).TrueCounts() - ra0 -
                                          kSiderealCountsPerSecond * (s.Now() - t0)));
    });
    rig.sim.Run(20.0);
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

TEST(Stalls, AStallWhileStandingIsNothing) {
    Rig rig(CalibratedSettings());
    rig.sim.StallNextTick(0.5);
    rig.sim.Run(1.0);
    EXPECT_EQ(rig.Status().interruptions, 0u);
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
}

} // namespace
} // namespace mount::testing
