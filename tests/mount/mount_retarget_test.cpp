// A new goto, a park or a goto out of manual motion while the axes run: each axis slows from the speed it has
// within its acceleration limit (or runs on, when the new target lies ahead), measured on the simulated
// plant's true angles, not on the core's own model of them.
#include "mount_rig.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace mount::testing {
namespace {

// Speeds and accelerations of the true angle over windows of this many ticks: short enough to see a hard
// stop (the plant's lag is tens of milliseconds), long enough that one tick's step is not the whole figure.
constexpr int kWindowTicks = 5;
constexpr double kWindow = kWindowTicks * MountSimulation::kTickSeconds;
// The loop's corrections on top of the profile, through the plant's lag, swing the true acceleration about
// the profile's: a plain goto from a standstill already reaches 1.25 × its limit while it speeds up, a new
// target taken up in mid-slew about 1.35 ×. A profile that starts from a standstill under a moving axis
// (stopping it as hard as the motor can) asks well over ten times the limit.
constexpr double kAccelerationMargin = 1.5;

struct TrueMotion {
    std::vector<double> t;
    std::array<std::vector<double>, 2> counts;
    void Record(const MountSimulation& s) {
        t.push_back(s.Now());
        for (std::size_t axis = 0; axis < 2; ++axis)
            counts[axis].push_back(s.Plant().Axis(axis).TrueCounts());
    }
    // Counts per second over the window that ends at sample `i`.
    double Speed(std::size_t axis, std::size_t i) const {
        return (counts[axis][i] - counts[axis][i - kWindowTicks]) / kWindow;
    }
};

struct AxisAfterRetarget {
    double speedBefore = 0.0; // at the command
    double hardest = 0.0;     // the largest change of speed per second while it slowed down
    double slowest = 1e300;   // the lowest speed (the way it went) over the time a stop takes
    bool reversed = false;    // it came to a stop within that time and went back
};

// Follows one axis from sample `from` (the command) over the time a stop at `acceleration` takes and a
// second more: how hard it slowed (until it went below a tenth of its speed; the reversal itself, where
// the gears' play is crossed, is no slowing down) and whether it turned back.
AxisAfterRetarget Follow(const TrueMotion& m, std::size_t axis, std::size_t from, double acceleration) {
    AxisAfterRetarget r;
    r.speedBefore = m.Speed(axis, from);
    const double sign = r.speedBefore > 0 ? 1.0 : -1.0;
    const double until = m.t[from] + std::fabs(r.speedBefore) / acceleration + 1.0;
    bool slowing = true;
    for (std::size_t i = from + kWindowTicks; i < m.t.size() && m.t[i] <= until; ++i) {
        const double now = m.Speed(axis, i);
        const double before = m.Speed(axis, i - kWindowTicks);
        r.reversed = r.reversed || sign * now < 0.0;
        r.slowest = std::min(r.slowest, sign * now);
        slowing = slowing && sign * now >= 0.1 * std::fabs(r.speedBefore);
        if (slowing)
            r.hardest = std::max(r.hardest, std::fabs(now - before) / kWindow);
    }
    return r;
}

enum class Retarget { GotoBack, GotoOnward, Park, GotoOutOfMotion };

struct RetargetCase {
    const char* name;
    Retarget kind;
    bool reverses; // the new target lies behind both axes: each must stop and come back
};

class RetargetWhileMoving : public ::testing::TestWithParam<RetargetCase> {};

TEST_P(RetargetWhileMoving, EachAxisSlowsWithinItsAccelerationLimit) {
    const RetargetCase& c = GetParam();
    Rig rig(CalibratedSettings());
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    // Parked where it starts, so a park turns both axes back.
    ASSERT_EQ(rig.Core().SetParkHere(), std::nullopt);
    TrueMotion motion;
    rig.sim.SetObserver([&](const MountSimulation& s) { motion.Record(s); });
    const std::array<MotionLimits, 2> limits{SlewLimitsInCounts(rig.Core().Settings().ra),
                                             SlewLimitsInCounts(rig.Core().Settings().de)};

    // Both axes well under way: a long goto (east and north), or both moved that way by hand at the top
    // manual rate.
    if (c.kind == Retarget::GotoOutOfMotion) {
        ASSERT_EQ(rig.Core().Move(Direction::East, kManualRateCount - 1, true), std::nullopt);
        ASSERT_EQ(rig.Core().Move(Direction::North, kManualRateCount - 1, true), std::nullopt);
        rig.sim.Run(4.0);
        ASSERT_EQ(rig.Status().mode, MountMode::Moving);
    } else {
        ASSERT_EQ(rig.GotoAt(-4.0, 70.0), std::nullopt);
        rig.sim.Run(2.0);
        ASSERT_EQ(rig.Status().mode, MountMode::Slewing);
    }
    const std::size_t at = motion.t.size() - 1;
    for (std::size_t axis = 0; axis < 2; ++axis)
        ASSERT_GT(std::fabs(motion.Speed(axis, at)), 0.3 * limits[axis].maxSpeed) << "axis " << axis;

    switch (c.kind) {
    case Retarget::GotoBack:
    case Retarget::GotoOutOfMotion:
        ASSERT_EQ(rig.GotoAt(-0.5, -10.0), std::nullopt);
        break;
    case Retarget::GotoOnward:
        ASSERT_EQ(rig.GotoAt(-5.0, 80.0), std::nullopt);
        break;
    case Retarget::Park:
        ASSERT_EQ(rig.Core().Park(), std::nullopt);
        break;
    }
    const MountMode moving = c.kind == Retarget::Park ? MountMode::Parking : MountMode::Slewing;
    ASSERT_TRUE(rig.RunWhile(moving, 120.0));
    EXPECT_EQ(rig.Status().mode, c.kind == Retarget::Park ? MountMode::Parked : MountMode::Tracking)
        << rig.Status().fault;
    EXPECT_TRUE(rig.Status().lastGoto.reached);

    for (std::size_t axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis == 0 ? "RA" : "DE");
        const AxisAfterRetarget r = Follow(motion, axis, at, limits[axis].acceleration);
        EXPECT_LE(r.hardest, kAccelerationMargin * limits[axis].acceleration)
            << "from " << r.speedBefore << " counts/s";
        EXPECT_EQ(r.reversed, c.reverses);
        if (c.kind == Retarget::GotoOnward) {
            // It runs on toward the new target: never below half the speed it had.
            EXPECT_GT(r.slowest, 0.5 * std::fabs(r.speedBefore));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RetargetWhileMoving,
                         ::testing::Values(RetargetCase{"GotoThenGotoBack", Retarget::GotoBack, true},
                                           RetargetCase{"GotoThenGotoOnward", Retarget::GotoOnward, false},
                                           RetargetCase{"GotoThenPark", Retarget::Park, true},
                                           RetargetCase{"MovingThenGoto", Retarget::GotoOutOfMotion, true}),
                         [](const ::testing::TestParamInfo<RetargetCase>& info) { return info.param.name; });

} // namespace
} // namespace mount::testing
