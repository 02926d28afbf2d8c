/*
 * Checks how fractional outputs wanted for the two axes become whole-number commands tick by tick,
 * and how tracking rates are looked up, converted and parsed. Each call of Next rounds wanted plus
 * carried remainder, so results depend on the calls before it; a test starts with a new quantizer
 * or calls Reset. FullUnits brings slow half-unit steps and fast whole-unit steps to one scale, so
 * that sums can be compared across both.
 */
#include "output_quantizer.h"
#include "tracking_rates.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace mount;

struct CarryCase {
    const char* name;
    double wantedRa;
    double wantedDe;
    // One flag serves both axes, and each case must keep it the same from the first tick to the
    // last.
    bool slowExpected;
};

class Carry : public testing::TestWithParam<CarryCase> {};

// Over a million ticks the whole-number outputs add up to what was wanted within one step at every tick: the
// remainder never grows, so the mean has no drift however long the mount tracks.
TEST_P(Carry, SumOfOutputsNeverDriftsFromSumWanted) {
    const CarryCase& c = GetParam();
    OutputQuantizer quantizer;
    double sentRa = 0.0;
    double sentDe = 0.0;
    double maxDrift = 0.0;
    constexpr int kTicks = 1'000'000;
    for (int i = 1; i <= kTicks; ++i) {
        const CommandOutputs out = quantizer.Next(c.wantedRa, c.wantedDe);
        ASSERT_EQ(out.slow, c.slowExpected) << "tick " << i;
        sentRa += quantizer.FullUnits(out.ra, out.slow);
        sentDe += quantizer.FullUnits(out.de, out.slow);
        // Compared with a product, not a running sum, so that the reference gathers no rounding
        // error of its own over the million ticks.
        maxDrift = std::fmax(maxDrift, std::fabs(sentRa - c.wantedRa * i));
        maxDrift = std::fmax(maxDrift, std::fabs(sentDe - c.wantedDe * i));
    }
    const double step = c.slowExpected ? 0.5 : 1.0;
    // Rounding to the nearest step leaves at most half a step: 0.25 units when slow, 0.5 when
    // fast.
    EXPECT_LE(maxDrift, step / 2 + 1e-6);
    EXPECT_NEAR(sentRa / kTicks, c.wantedRa, 1e-6);
    EXPECT_NEAR(sentDe / kTicks, c.wantedDe, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, Carry,
                         testing::Values(CarryCase{"SiderealSizedSlow", 0.1003, -0.0123456, true},
                                         CarryCase{"NegativeSlow", -7.77, 3.3333333, true},
                                         CarryCase{"SlewFast", 1234.5678, -0.25, false},
                                         CarryCase{"OneAxisFastMakesBothFast", 0.3, 60.5, false}),
                         [](const testing::TestParamInfo<CarryCase>& info) { return info.param.name; });

TEST(OutputQuantizer, MeanOverAWholePeriodIsExact) {
    // 0.3 units is 3 slow steps in 5 ticks: after every 5 ticks the carried remainder is back to nothing.
    OutputQuantizer quantizer;
    double sent = 0.0;
    for (int i = 1; i <= 100'000; ++i) {
        // The carry runs 0.3, sends 0.5 and leaves -0.2; then 0.1 sends 0, 0.4 sends 0.5, 0.2
        // sends 0, and 0.5 sends 0.5 and leaves 0.
        const CommandOutputs out = quantizer.Next(0.3, 0.0);
        sent += quantizer.FullUnits(out.ra, out.slow);
        if (i % 5 == 0) {
            ASSERT_NEAR(sent / i, 0.3, 1e-9) << "tick " << i;
        }
    }
}

TEST(OutputQuantizer, SlowFlagHasHysteresisAndCarriesAcrossTheSwitch) {
    OutputQuantizer quantizer; // slow at or below 50 units, fast above 60
    EXPECT_TRUE(quantizer.Next(50.0, 0.0).slow);
    // Between the two thresholds the previous state decides: 55 stays slow here, but stays fast
    // after the 60.5 below.
    EXPECT_TRUE(quantizer.Next(55.0, -55.0).slow);
    EXPECT_FALSE(quantizer.Next(60.5, 0.0).slow);
    EXPECT_FALSE(quantizer.Next(55.0, 0.0).slow);
    EXPECT_TRUE(quantizer.Next(0.0, 49.0).slow);

    // The remainder of a slow tick is kept when the next tick is fast.
    quantizer.Reset();
    double sent = 0.0;
    // The carry after each tick is 0.2, -0.1, 0.3, -0.3, -0.1, 0.3, across two switches to fast
    // and one back.
    const double wanted[] = {0.2, 0.2, 100.4, 100.4, 0.2, 100.4};
    double total = 0.0;
    for (double w : wanted) {
        const CommandOutputs out = quantizer.Next(w, 0.0);
        sent += quantizer.FullUnits(out.ra, out.slow);
        total += w;
        EXPECT_LE(std::fabs(sent - total), 0.5 + 1e-9);
    }
}

TEST(OutputQuantizer, SaturationClampsWithoutCarryingTheExcess) {
    OutputQuantizer quantizer;
    EXPECT_EQ(quantizer.Next(1e6, -1e6), (CommandOutputs{32767, -32767, false}));
    EXPECT_EQ(quantizer.CarryRa(), 0.0);
    // Exactly 20 half-units and 0 show that neither axis still works off the clipped excess.
    EXPECT_EQ(quantizer.Next(10.0, 0.0), (CommandOutputs{20, 0, true}));
}

TEST(OutputQuantizer, NoSlowWhenNotAllowed) {
    QuantizerSettings settings;
    settings.slowAllowed = false;
    OutputQuantizer quantizer(settings);
    EXPECT_EQ(quantizer.Next(0.4, 0.0), (CommandOutputs{0, 0, false}));
    // The 0.4 left from the first tick makes 0.8, which rounds to 1.
    EXPECT_EQ(quantizer.Next(0.4, 0.0), (CommandOutputs{1, 0, false}));
}

TEST(TrackingRates, RatesAndTheirCounts) {
    EXPECT_DOUBLE_EQ(RateArcsecPerSecond(TrackRate::Sidereal), kSiderealArcsecPerSecond);
    EXPECT_DOUBLE_EQ(RateArcsecPerSecond(TrackRate::Solar), 15.0);
    EXPECT_DOUBLE_EQ(RateArcsecPerSecond(TrackRate::Lunar), 14.685);
    EXPECT_DOUBLE_EQ(RateArcsecPerSecond(TrackRate::Custom, -3.5), -3.5);
    // One revolution a sidereal day (86164.0905 s).
    EXPECT_NEAR(ArcsecToCountsPerSecond(kSiderealArcsecPerSecond, 8'640'000.0) * 86164.0905, 8'640'000.0,
                0.5);
    EXPECT_EQ(ParseRateArcsecPerSecond("lunar"), 14.685);
    EXPECT_EQ(ParseRateArcsecPerSecond("-2.5"), -2.5);
    // Names are matched by case, a number must fill the whole text, and "nan" is no rate.
    for (const char* bad : {"", "fast", "1.5x", "nan", "Sidereal"})
        EXPECT_EQ(ParseRateArcsecPerSecond(bad), std::nullopt) << bad;
}

} // namespace
