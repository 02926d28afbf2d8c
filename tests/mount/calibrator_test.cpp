// The calibration on the simulated mount: it must find the figures the `mount` profile hides.
#include "mount_rig.h"

#include <cmath>

namespace mount::testing {
namespace {

// The figures the `mount` profile hides, found within what its noise allows.
void ExpectTheProfilesFigures(const MountSettings& s) {
    // Both axes are checked against the figures of axis 0, so this only holds for a profile that
    // gives RA and DE the same ones.
    const sim::AxisProfile hidden = sim::MountSimProfile().axes[0];
    for (const AxisSettings* axis : {&s.ra, &s.de}) {
        SCOPED_TRACE(axis == &s.ra ? "RA" : "DE");
        // The tolerance is a share of the hidden gain, so that gain has to be positive: a negative
        // bound would fail every comparison.
        EXPECT_NEAR(axis->positive.gain, hidden.gainPositive, 0.02 * hidden.gainPositive);
        EXPECT_NEAR(axis->negative.gain, hidden.gainNegative, 0.02 * hidden.gainNegative);
        for (const DirectionCalibration* c : {&axis->positive, &axis->negative}) {
            EXPECT_NEAR(c->lagSeconds, hidden.lagSeconds, 0.020);
            EXPECT_NEAR(c->backlashCounts, hidden.backlashCounts, 10.0);
            EXPECT_EQ(c->deadBand, hidden.deadBand);
            EXPECT_NEAR(c->slowFactor, hidden.slowFactor, 0.02);
        }
    }
}

TEST(Calibrator, RecoversTheProfilesHiddenFigures) {
    Rig rig(ProfileSettings());
    // Taken from the simulation's clock, so the limit on the duration below is in simulated
    // seconds and does not depend on the speed of the computer.
    const double started = rig.sim.Now();
    std::array<double, 2> farthestDeg{};
    // Keeps the largest excursion of each axis over the whole run; the final position alone would
    // miss a long move that came back.
    rig.sim.SetObserver([&](const MountSimulation& s) {
        for (std::size_t i = 0; i < 2; ++i)
            farthestDeg[i] = std::max(farthestDeg[i], std::fabs(s.Plant().Axis(i).TrueDegrees()));
    });
    ASSERT_EQ(rig.Core().StartCalibration(), std::nullopt);
    // 300 s is only where the test gives up waiting; the duration asked of a calibration is the
    // tighter 180 s below.
    ASSERT_TRUE(rig.RunWhile(MountMode::Calibrating, 300.0));
    const double took = rig.sim.Now() - started;

    const MountSettings& s = rig.Core().Settings();
    ASSERT_TRUE(s.calibrated) << rig.Status().calibrationProgress << " " << rig.Status().fault;
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    EXPECT_LT(took, 180.0);
    ExpectTheProfilesFigures(s);
    // Short moves only: a few degrees at most (the top speed is measured at full output for a second),
    // ending at a standstill.
    EXPECT_LT(std::max(farthestDeg[0], farthestDeg[1]), 8.0);
    // Zero outputs do not prove a standstill, as an axis lags behind them, so the plant's own
    // speed is checked too.
    EXPECT_LT(std::fabs(rig.sim.Plant().Axis(0).Speed()), 1.0);
    EXPECT_LT(std::fabs(rig.sim.Plant().Axis(1).Speed()), 1.0);
    ASSERT_TRUE(rig.Status().calibration.has_value());
    EXPECT_EQ(rig.Status().calibration->positive[0], s.ra.positive);
}

// A stall of the computer in any step (the controller's watchdog stops the motors in the middle of it):
// the step is measured again and the figures come out as without the stall.
TEST(Calibrator, AStallInAnyStepMeasuresItAgain) {
    const struct {
        const char* step;
        // Has to be shorter than the step lasts, or the stall would hit the step after it.
        double into; // seconds into the step
        double stall;
    } cases[] = {
        {"measuring the encoders at rest", 0.8, 0.15},
        {"probing the gain forward", 0.9, 0.3},
        {"step response forward", 0.2, 0.15},
        {"speed forward", 0.8, 1.0},
        {"dead band backward", 0.5, 0.15},
        {"speed forward before reversing", 0.7, 0.15},
        {"reversal forward", 0.3, 0.5},
        {"top speed backward", 0.4, 0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Rig rig(ProfileSettings());
        ASSERT_EQ(rig.Core().StartCalibration(), std::nullopt);
        // The trailing " (" ends the step's name: without it "speed forward" would also match
        // "speed forward before reversing".
        const std::string step = std::string("calibrating: ") + c.step + " (";
        ASSERT_TRUE(rig.sim.RunUntil(
            [&](const MountSimulation& s) {
                // rfind from position 0 can only match at the start, which makes it a prefix test.
                // The second condition ends the wait early when the calibration stops before
                // reaching the step, and the assertion below then shows its last progress text.
                return s.Core().Status().calibrationProgress.rfind(step, 0) == 0 ||
                       s.Core().Status().mode != MountMode::Calibrating;
            },
            300.0));
        ASSERT_EQ(rig.Status().mode, MountMode::Calibrating) << rig.Status().calibrationProgress;
        rig.sim.Run(c.into);
        rig.sim.StallNextTick(c.stall);
        // Two ticks of the 10 ms loop: enough for the stall to be noticed, and short enough that
        // the repeated step is still the one in the progress text.
        rig.sim.Run(0.02);
        // Each case has its own rig, so the count starts at zero and one stall must add exactly
        // one.
        EXPECT_EQ(rig.Status().interruptions, 1u);
        EXPECT_EQ(rig.Status().mode, MountMode::Calibrating) << rig.Status().lastInterruption;
        EXPECT_NE(rig.Status().calibrationProgress.find("again after a stall"), std::string::npos)
            << rig.Status().calibrationProgress;
        ASSERT_TRUE(rig.RunWhile(MountMode::Calibrating, 300.0));
        ASSERT_TRUE(rig.Core().Settings().calibrated) << rig.Status().calibrationProgress;
        ExpectTheProfilesFigures(rig.Core().Settings());
    }
}

TEST(Calibrator, AnAxisThatTurnsAgainstItsOutputsIsNotCalibrated) {
    sim::SimProfile reversed = sim::MountSimProfile();
    // With both gains negative, DE turns backward on a positive output and forward on a negative
    // one. RA stays normal, so the message must name the DE axis.
    reversed.axes[1].gainPositive = -10.0;
    reversed.axes[1].gainNegative = -10.3;
    Rig rig(ProfileSettings(), reversed);
    ASSERT_EQ(rig.Core().StartCalibration(), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Calibrating, 300.0));
    EXPECT_FALSE(rig.Core().Settings().calibrated);
    EXPECT_NE(rig.Status().calibrationProgress.find("DE axis does not move with its outputs"),
              std::string::npos)
        << rig.Status().calibrationProgress;
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    // Uncalibrated, the mount refuses to drive itself.
    EXPECT_NE(rig.Core().SetTracking(true), std::nullopt);
}

TEST(Calibrator, AbortStopsAtOnce) {
    Rig rig(ProfileSettings());
    ASSERT_EQ(rig.Core().StartCalibration(), std::nullopt);
    rig.sim.Run(3.0);
    ASSERT_EQ(rig.Status().mode, MountMode::Calibrating);
    rig.Core().Abort();
    // Leaves two ticks and no time for a ramp: unlike an aborted slew, which decelerates, an
    // aborted calibration must have zero outputs by then.
    rig.sim.Run(0.02);
    EXPECT_EQ(rig.Status().mode, MountMode::Idle);
    EXPECT_EQ(rig.sim.LastOutputs(), CommandOutputs{});
    EXPECT_FALSE(rig.Core().Settings().calibrated);
    EXPECT_EQ(rig.Status().calibrationProgress, "calibration aborted");
}

} // namespace
} // namespace mount::testing
