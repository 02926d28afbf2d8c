#include "slew_profile.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace mount;

constexpr MotionLimits kLimits{10'000.0, 5'000.0};
constexpr double kDt = 0.001;

struct Walk {
    double lowest = 1e300;
    double highest = -1e300;
    double fastest = 0.0;
    double hardestAcceleration = 0.0;
    double lastMovingVelocity = 0.0;
    bool jumped = false;
};

// Samples the profile every millisecond to its end and a little beyond.
Walk WalkThrough(const SlewProfile& profile, double from = 0.0) {
    Walk w;
    double previousV = profile.VelocityAt(from);
    double previousP = profile.PositionAt(from);
    w.lowest = w.highest = previousP;
    for (double t = from + kDt; t <= profile.Duration() + 0.05; t += kDt) {
        const double p = profile.PositionAt(t);
        const double v = profile.VelocityAt(t);
        w.lowest = std::min(w.lowest, p);
        w.highest = std::max(w.highest, p);
        w.fastest = std::max(w.fastest, std::fabs(v));
        w.hardestAcceleration = std::max(w.hardestAcceleration, std::fabs(v - previousV) / kDt);
        w.jumped |= std::fabs(p - previousP) > kLimits.maxSpeed * kDt * 1.001;
        if (v != 0.0)
            w.lastMovingVelocity = v;
        previousV = v;
        previousP = p;
    }
    return w;
}

struct SlewCase {
    const char* name;
    double start;
    double target;
    int approach;
    double expectedDuration;
    double expectedLowest;
    double expectedHighest;
};

class Slew : public testing::TestWithParam<SlewCase> {};

TEST_P(Slew, EndsOnTargetFromTheApproachSideWithinLimits) {
    const SlewCase& c = GetParam();
    const SlewProfile profile(c.start, c.target, kLimits, c.approach, 2'000.0);
    EXPECT_NEAR(profile.Duration(), c.expectedDuration, 1e-9);
    EXPECT_DOUBLE_EQ(profile.PositionAt(0.0), c.start);
    EXPECT_NEAR(profile.FinalPosition(), c.target, 1e-6);
    EXPECT_EQ(profile.VelocityAt(profile.Duration()), 0.0);

    const Walk w = WalkThrough(profile);
    EXPECT_LE(w.fastest, kLimits.maxSpeed + 1e-6);
    // One sample may straddle a change of acceleration; it still never exceeds the limit.
    EXPECT_LE(w.hardestAcceleration, kLimits.acceleration * 1.0001);
    EXPECT_FALSE(w.jumped);
    EXPECT_NEAR(w.lowest, c.expectedLowest, 1e-3);
    EXPECT_NEAR(w.highest, c.expectedHighest, 1e-3);
    if (c.approach != 0 && c.start != c.target) {
        EXPECT_EQ(w.lastMovingVelocity > 0, c.approach > 0);
    }
}

// Short: 1000 counts peak at sqrt(1000 × 5000) = 2236 counts/s, 2 × 0.447 s. Long: 2 s ramps, 8 s at full
// speed. Against the approach side: 2000 counts past, then back (a triangle of D counts takes 2 sqrt(D /
// 5000) s).
INSTANTIATE_TEST_SUITE_P(
    Cases, Slew,
    testing::Values(SlewCase{"ShortTriangleUp", 0, 1'000, +1, 2 * std::sqrt(0.2), 0, 1'000},
                    SlewCase{"ShortTriangleDown", 500, -500, -1, 2 * std::sqrt(0.2), -500, 500},
                    SlewCase{"LongTrapezoidUp", -50'000, 50'000, +1, 12.0, -50'000, 50'000},
                    SlewCase{"LongTrapezoidDownFree", 1e6, 9e5, 0, 12.0, 9e5, 1e6},
                    SlewCase{"DownAgainstUpApproach", 0, -98'000, +1, 12.0 + 2 * std::sqrt(0.4), -100'000, 0},
                    SlewCase{"UpAgainstDownApproach", 0, 1'000, -1, 2 * std::sqrt(0.6) + 2 * std::sqrt(0.4),
                             0, 3'000},
                    SlewCase{"NoMove", 42, 42, +1, 0.0, 42, 42}),
    [](const testing::TestParamInfo<SlewCase>& info) { return info.param.name; });

struct MotionCase {
    const char* name;
    double start;
    double velocity; // at the start
    double target;
    int approach;
    bool stops; // its speed falls to 0 on the way: it stops short, or turns to arrive from the approach side
};

class FromMotion : public testing::TestWithParam<MotionCase> {};

// A slew that starts while the axis moves takes up its speed: no step in speed, never more than the
// acceleration limit, and it runs on toward the target when that is the way.
TEST_P(FromMotion, TakesUpTheSpeedAndKeepsTheLimits) {
    const MotionCase& c = GetParam();
    const SlewProfile profile(c.start, c.target, kLimits, c.approach, 2'000.0, c.velocity);
    EXPECT_DOUBLE_EQ(profile.PositionAt(0.0), c.start);
    EXPECT_DOUBLE_EQ(profile.VelocityAt(0.0), c.velocity);
    EXPECT_NEAR(profile.FinalPosition(), c.target, 1e-6);
    EXPECT_EQ(profile.VelocityAt(profile.Duration()), 0.0);
    double hardest = 0.0;
    bool stopped = false;
    double previous = c.velocity;
    for (double t = kDt; t < profile.Duration(); t += kDt) {
        const double v = profile.VelocityAt(t);
        hardest = std::max(hardest, std::fabs(v - previous) / kDt);
        stopped = stopped || v * c.velocity <= 0.0;
        previous = v;
        // Above the speed limit only while slowing down to it from a faster start.
        EXPECT_LE(std::fabs(v), std::max(kLimits.maxSpeed, std::fabs(c.velocity)) + 1e-6);
    }
    EXPECT_LE(hardest, kLimits.acceleration * 1.0001);
    EXPECT_EQ(stopped, c.stops);
}

// A stop from 8000 counts/s takes 6400 counts.
INSTANTIATE_TEST_SUITE_P(Cases, FromMotion,
                         testing::Values(MotionCase{"OnwardWithRoom", 0, 8'000, 50'000, +1, false},
                                         MotionCase{"OnwardShortPeaksLower", 0, 8'000, 7'000, 0, false},
                                         MotionCase{"BackTheOtherWay", 0, 8'000, -20'000, 0, true},
                                         MotionCase{"TooFastToStopShort", 0, 8'000, 3'000, 0, true},
                                         MotionCase{"OnwardButFromTheWrongSide", 0, -8'000, -50'000, +1,
                                                    true},
                                         MotionCase{"FasterThanTheLimit", 0, -15'000, -200'000, -1, false},
                                         MotionCase{"MovingAtTheTarget", 500, 3'000, 500, 0, true}),
                         [](const testing::TestParamInfo<MotionCase>& info) { return info.param.name; });

struct AbortCase {
    const char* name;
    double at;
};

class Abort : public testing::TestWithParam<AbortCase> {};

TEST_P(Abort, StopsAtFullDecelerationFromWhereverItIs) {
    SlewProfile profile(0.0, 100'000.0, kLimits, +1);
    const double t = GetParam().at;
    const double position = profile.PositionAt(t);
    const double velocity = profile.VelocityAt(t);
    const double plannedEnd = profile.Duration();
    profile.Abort(t);
    // A profile already at its end has nothing left to stop.
    EXPECT_NEAR(profile.Duration(), t >= plannedEnd ? plannedEnd : t + velocity / kLimits.acceleration, 1e-9);
    EXPECT_NEAR(profile.FinalPosition(), position + velocity * velocity / (2 * kLimits.acceleration), 1e-6);
    EXPECT_DOUBLE_EQ(profile.PositionAt(t), position);
    const Walk w = WalkThrough(profile, t);
    EXPECT_LE(w.hardestAcceleration, kLimits.acceleration * 1.0001);
    EXPECT_FALSE(w.jumped);
    EXPECT_EQ(profile.VelocityAt(profile.Duration()), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Abort,
                         testing::Values(AbortCase{"WhileSpeedingUp", 1.0}, AbortCase{"AtFullSpeed", 5.0},
                                         AbortCase{"WhileSlowingDown", 11.5}, AbortCase{"AfterTheEnd", 20.0}),
                         [](const testing::TestParamInfo<AbortCase>& info) { return info.param.name; });

} // namespace
