#include "axis_position_tracker.h"
#include "output_quantizer.h"
#include "tracking_controller.h"
#include "tracking_rates.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace mount;

constexpr double kCpr = 8'640'000.0;

// A motor whose speed follows its output with a first-order lag, an axis counter that reports every 20 ms,
// and the pure loop pieces around it ticking every 10 ms: the tracker's estimate, the controller, the
// quantizer. The plant's gain is off the calibrated one by `gainError`.
class Loop {
public:
    Loop(double gainError, double lagSeconds, TrackingSettings settings)
        : controller_(settings), gain_(1000.0 * (1.0 + gainError)), lag_(lagSeconds) {}

    TrackingController controller_;
    OutputQuantizer quantizer_;
    AxisPositionTracker tracker_;
    double position_ = 0.0; // true counts
    double speed_ = 0.0;
    double output_ = 0.0; // full units in force
    double now_ = 0.0;
    int ms_ = 0;

    // Runs `seconds`; `watch` sees the true error after each 10 ms tick.
    template <typename Watch>
    void Run(double seconds, Watch watch) {
        const int end = ms_ + static_cast<int>(std::lround(seconds * 1000));
        for (; ms_ < end; ++ms_) {
            now_ = ms_ / 1000.0;
            if (ms_ % 20 == 0)
                tracker_.OnPositionReport(now_, static_cast<std::int32_t>(std::floor(position_)) & 0xFFFFFF);
            if (ms_ % 10 == 0) {
                const double wanted = controller_.Step(0.01, tracker_.EstimateAt(now_, controller_.Rate()));
                const CommandOutputs out = quantizer_.Next(wanted, 0.0);
                output_ = quantizer_.FullUnits(out.ra, out.slow);
                watch(controller_.Target() - position_);
            }
            speed_ += (gain_ * output_ - speed_) * (0.001 / lag_);
            position_ += speed_ * 0.001;
        }
    }

private:
    double gain_;
    double lag_;
};

struct PlantCase {
    const char* name;
    double gainError;
    double lag;
};

class Tracking : public testing::TestWithParam<PlantCase> {};

TEST_P(Tracking, ErrorSettlesAndStaysWithinAFewCounts) {
    const PlantCase& c = GetParam();
    Loop loop(c.gainError, c.lag, {});
    loop.controller_.Start(0.0, ArcsecToCountsPerSecond(kSiderealArcsecPerSecond, kCpr));
    loop.Run(5.0, [](double) {});
    double worst = 0.0;
    double sum = 0.0;
    double sumSquares = 0.0;
    int n = 0;
    loop.Run(120.0, [&](double error) {
        worst = std::max(worst, std::fabs(error));
        sum += error;
        sumSquares += error * error;
        ++n;
    });
    // One slow step moves 5 counts in a tick; the loop holds the error to about that.
    EXPECT_LE(worst, 6.0);
    EXPECT_LE(std::sqrt(sumSquares / n), 3.0);
    // The integral takes out the gain error: no standing offset.
    EXPECT_LE(std::fabs(sum / n), 1.5);
    // And the axis really moved at the sidereal rate all along.
    EXPECT_NEAR(loop.position_ / 125.0, ArcsecToCountsPerSecond(kSiderealArcsecPerSecond, kCpr), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Plants, Tracking,
                         testing::Values(PlantCase{"GainTenPercentHigh", 0.10, 0.05},
                                         PlantCase{"GainTenPercentLow", -0.10, 0.05},
                                         PlantCase{"SlowMotor", 0.10, 0.15}),
                         [](const testing::TestParamInfo<PlantCase>& info) { return info.param.name; });

TEST(TrackingController, LargeStartErrorSaturatesWithoutWindUp) {
    TrackingSettings settings;
    settings.maxOutputUnits = 2.0; // 2000 counts/s at most
    Loop loop(0.10, 0.05, settings);
    // 20 000 counts to make up: ten seconds flat out.
    loop.controller_.Start(20'000.0, 0.0);
    double lastError = 0.0;
    loop.Run(15.0, [&](double error) { lastError = error; });
    EXPECT_LE(std::fabs(lastError), 3.0);
    double overshoot = 0.0;
    loop.Run(5.0, [&](double error) { overshoot = std::max(overshoot, -error); });
    // With the integral wound up over ten saturated seconds the axis would run thousands of counts past.
    EXPECT_LE(overshoot, 5.0);
}

TEST(TrackingController, FeedForwardUsesTheGainOfTheOutputsSign) {
    TrackingSettings settings;
    settings.gain = {1000.0, 800.0};
    TrackingController controller(settings);
    controller.Start(0.0, 500.0);
    EXPECT_DOUBLE_EQ(controller.Step(0.01, 5.0), 0.5); // on target: feed-forward only
    controller.Start(0.0, -400.0);
    EXPECT_DOUBLE_EQ(controller.Step(0.01, -4.0), -0.5);
}

} // namespace
