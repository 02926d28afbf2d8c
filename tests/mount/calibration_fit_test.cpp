#include "calibration_fit.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using namespace mount;

constexpr double kMoving = 20.0; // counts/s

// Steady speeds of an axis with gain `gainUp`/`gainDown`, no motion within the dead band, and noise.
std::vector<SpeedSample> SpeedsOf(double gainUp, double gainDown, double deadBand, std::mt19937& random) {
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<SpeedSample> samples;
    for (double u : {-200.0, -120.0, -60.0, -30.0, -10.0, -4.0, -3.0, -1.0, 1.0, 2.0, 3.0, 4.0, 10.0, 30.0,
                     60.0, 120.0, 200.0}) {
        const double gain = u > 0 ? gainUp : gainDown;
        const double ideal = std::fabs(u) <= deadBand ? 0.0 : gain * u;
        samples.push_back({u, ideal * (1.0 + 0.003 * noise(random)) + 3.0 * noise(random)});
    }
    return samples;
}

TEST(CalibrationFit, GainsDeadBandAndSlowFactorFromNoisySpeeds) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 20; ++trial) {
        const auto fast = SpeedsOf(1000.0, 930.0, 3.5, random);
        const auto slow = SpeedsOf(500.0, 465.0, 3.5, random);
        const PerDirection gains = FitGains(fast, kMoving);
        ASSERT_TRUE(gains.positive && gains.negative);
        EXPECT_NEAR(*gains.positive, 1000.0, 20.0) << trial;
        EXPECT_NEAR(*gains.negative, 930.0, 18.6) << trial;
        const PerDirection band = FitDeadBand(fast, kMoving);
        EXPECT_EQ(band.positive, 3.0) << trial;
        EXPECT_EQ(band.negative, 3.0) << trial;
        const auto factor = FitSlowFactor(fast, slow, kMoving);
        ASSERT_TRUE(factor);
        EXPECT_NEAR(*factor, 0.5, 0.01) << trial;
    }
}

TEST(CalibrationFit, TooFewSamplesGiveNoFigure) {
    const SpeedSample one[] = {{50.0, 50'000.0}, {-50.0, -50'000.0}, {0.0, 0.0}};
    const PerDirection gains = FitGains(one, kMoving);
    EXPECT_FALSE(gains.positive);
    EXPECT_FALSE(gains.negative);
    const SpeedSample upOnly[] = {{1.0, 0.0}, {5.0, 5'000.0}};
    const PerDirection band = FitDeadBand(upOnly, kMoving);
    EXPECT_EQ(band.positive, 1.0);
    EXPECT_FALSE(band.negative);
    EXPECT_FALSE(FitSlowFactor(upOnly, {}, kMoving));
}

// A motor whose speed follows its command with a first-order lag, driving the axis through gears with
// `backlash` counts of play; positions are read every 20 ms as whole counts with noise.
struct Motion {
    double time;
    double speed; // commanded counts/s from this time on
};

std::vector<TimedPosition> Record(std::initializer_list<Motion> plan, double end, double lag, double backlash,
                                  std::mt19937& random, double noise) {
    std::normal_distribution<double> n(0.0, noise);
    std::vector<TimedPosition> samples;
    double motor = 0.0;
    double speed = 0.0;
    double axis = -backlash / 2; // standing against the forward side of the play
    for (int ms = 0; ms <= static_cast<int>(std::lround(end * 1000)); ++ms) {
        const double t = ms / 1000.0;
        double command = 0.0;
        for (const Motion& m : plan)
            if (t >= m.time)
                command = m.speed;
        if (ms % 20 == 0)
            samples.push_back({t, std::floor(axis + n(random))});
        // The exact first-order response over 1 ms (a plain Euler step would bias the lag by half a step).
        const double decay = std::exp(-0.001 / lag);
        motor += command * 0.001 + (speed - command) * lag * (1.0 - decay);
        speed = command + (speed - command) * decay;
        // The axis stays put until the motor has crossed the play.
        axis = std::clamp(axis, motor - backlash / 2, motor + backlash / 2);
    }
    return samples;
}

struct LagCase {
    const char* name;
    double lag;
    double speed;
};

class Lag : public testing::TestWithParam<LagCase> {};

TEST_P(Lag, TimeConstantFromAStepResponse) {
    const LagCase& c = GetParam();
    std::mt19937 random(11);
    for (int trial = 0; trial < 10; ++trial) {
        const auto samples = Record({{0.2, c.speed}}, 1.2, c.lag, 0.0, random, 3.0);
        const auto lag = FitLag(samples, 0.2);
        ASSERT_TRUE(lag);
        EXPECT_NEAR(*lag, c.lag, 0.02) << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Lag,
                         testing::Values(LagCase{"QuickForward", 0.03, 20'000.0},
                                         LagCase{"SlowBackward", 0.25, -5'000.0},
                                         LagCase{"TypicalSlowSpeed", 0.08, 2'000.0}),
                         [](const testing::TestParamInfo<LagCase>& info) { return info.param.name; });

struct BacklashCase {
    const char* name;
    double backlash;
    double lag;
    double speed; // before the reversal; the same speed back after it
};

class Backlash : public testing::TestWithParam<BacklashCase> {};

TEST_P(Backlash, CountsLostAtAReversal) {
    const BacklashCase& c = GetParam();
    std::mt19937 random(5);
    for (int trial = 0; trial < 10; ++trial) {
        const auto samples = Record({{0.0, c.speed}, {1.0, -c.speed}}, 2.0, c.lag, c.backlash, random, 3.0);
        // Only the steady part before the reversal counts: drop the start-up.
        std::vector<TimedPosition> steady;
        for (const auto& p : samples)
            if (p.t >= 0.5)
                steady.push_back(p);
        const auto backlash = FitBacklash(steady, 1.0, 0.5, c.lag);
        ASSERT_TRUE(backlash);
        EXPECT_NEAR(*backlash, c.backlash, 10.0) << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Backlash,
                         testing::Values(BacklashCase{"ForwardThenBack", 150.0, 0.08, 20'000.0},
                                         BacklashCase{"BackThenForward", 40.0, 0.05, -8'000.0},
                                         BacklashCase{"NoPlay", 0.0, 0.1, 5'000.0}),
                         [](const testing::TestParamInfo<BacklashCase>& info) { return info.param.name; });

TEST(CalibrationFit, NoReversalGivesNoBacklash) {
    std::mt19937 random(1);
    const auto samples = Record({{0.0, 1'000.0}}, 2.0, 0.05, 100.0, random, 1.0);
    EXPECT_FALSE(FitBacklash(samples, 1.0, 0.5, 0.05));
}

} // namespace
