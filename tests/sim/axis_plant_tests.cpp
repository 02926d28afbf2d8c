// Each effect of the axis plant on its own, from a profile that sets only that effect over the demo's values.
#include "axis_plant.h"
#include "sim_profile_parser.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using sim::AxisPlant;
using sim::NoiseStream;

// Goes through the real profile parser, so a misspelt key or bad value that it rejects throws here
// with the parser's own message and fails the test, instead of leaving a plant without the effect
// under test. The result is always the first axis of the profile.
sim::AxisProfile AxisFrom(const std::string& lines) {
    std::istringstream in(lines);
    const auto result = sim::ParseSimProfile(in, "test profile");
    if (!result.profile)
        throw std::runtime_error(result.error);
    return result.profile->axes[0];
}

// The seed matters only to the noise test; the other tests leave it at 1 so that they repeat
// exactly.
AxisPlant PlantFrom(const std::string& lines, std::uint64_t seed = 1) {
    return AxisPlant(AxisFrom(lines), seed, NoiseStream::RaEncoder);
}

// Runs the plant in 1 ms steps, as the firmware's report schedule does.
void RunFor(AxisPlant& plant, std::chrono::milliseconds duration) {
    for (auto t = 0ms; t < duration; t += 1ms)
        plant.Advance(1ms);
}

// Each case runs one second from rest with no lag set, so the count reached equals the steady
// speed in counts per second: gain 10 at output 100 gives 1000.
TEST(AxisPlant, SteadySpeedFollowsGainPerSignDeadBandSaturationAndSlowFactor) {
    struct Case {
        const char* effect;
        const char* profile;
        std::int16_t output;
        bool slow;
        std::int64_t countsAfterOneSecond;
    };
    // The numbers also fix the order and form of the effects. Past the dead band the full output
    // counts: 2 gives 20, not the 10 that subtracting the band would give. The cap applies after
    // the slow factor: 80 * 10 * 0.5 = 400 stays under 500, whereas capping first would give 250.
    // Output -32768 is the one 16-bit value whose negation does not fit in 16 bits.
    const Case cases[] = {
        {"gain, positive", "gain_positive = 10\ngain_negative = 10.3", 100, false, 1000},
        {"gain, negative", "gain_positive = 10\ngain_negative = 10.3", -100, false, -1030},
        {"dead band, at it", "gain = 10\ndead_band = 1", 1, false, 0},
        {"dead band, at it negative", "gain = 10\ndead_band = 1", -1, false, 0},
        {"dead band, past it", "gain = 10\ndead_band = 1", 2, false, 20},
        {"saturation, below", "gain = 10\ntop_speed = 500", 40, false, 400},
        {"saturation, above", "gain = 10\ntop_speed = 500", 100, false, 500},
        {"saturation, negative", "gain = 10\ntop_speed = 500", -32768, false, -500},
        {"slow factor", "gain = 10\nslow_factor = 0.25", 100, true, 250},
        {"slow factor, not slow", "gain = 10\nslow_factor = 0.25", 100, false, 1000},
        {"saturation after the slow factor", "gain = 10\ntop_speed = 500\nslow_factor = 0.5", 80, true, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        AxisPlant plant = PlantFrom(c.profile);
        plant.Command(c.output, c.slow);
        RunFor(plant, 1s);
        EXPECT_EQ(plant.EncoderCount(), c.countsAfterOneSecond);
        EXPECT_NEAR(plant.TrueCounts(), static_cast<double>(c.countsAfterOneSecond), 1e-6);
    }
}

TEST(AxisPlant, LagIsAFirstOrderStepResponseWhateverTheStepSize) {
    // 1000 counts/s commanded through an 80 ms lag: v(t) = 1000 (1 - e^(-t/τ)), x(t) = 1000 (t - τ (1 -
    // e^(-t/τ))).
    constexpr double tau = 0.080;
    // The integral of the lagged speed. After one lag time, 0.08 s, it gives 1000 * 0.08 * e^-1,
    // about 29.4 counts, where a motor without lag would have gone 80.
    const auto expectedPosition = [](double t) { return 1000 * (t - tau * (1 - std::exp(-t / tau))); };
    // The 80 ms step is as long as the lag itself: a plain Euler step would reach the full 1000
    // counts/s at once, where the true speed is about 632.
    for (const auto step : {1ms, 20ms, 80ms}) {
        SCOPED_TRACE(testing::Message() << "steps of " << step.count() << " ms");
        AxisPlant plant = PlantFrom("gain = 10\nlag_seconds = 0.08");
        plant.Command(100, false);
        EXPECT_EQ(plant.Speed(), 0);
        double t = 0;
        // All four moments are multiples of 80 ms, so every step size lands on them exactly.
        for (const double until : {0.080, 0.160, 0.400, 1.200}) {
            // t carries on from one checkpoint to the next. The 1e-9 absorbs the rounding of the
            // summed steps, which could otherwise let one step too many through.
            for (; t < until - 1e-9; t += std::chrono::duration<double>(step).count())
                plant.Advance(step);
            EXPECT_NEAR(plant.Speed(), 1000 * (1 - std::exp(-until / tau)), 1e-6) << "at " << until << " s";
            EXPECT_NEAR(plant.TrueCounts(), expectedPosition(until), 1e-3) << "at " << until << " s";
        }
    }
}

TEST(AxisPlant, WithoutLagTheSpeedIsTheCommandAtOnce) {
    AxisPlant plant = PlantFrom("gain = 10");
    plant.Command(100, false);
    plant.Advance(1ms);
    EXPECT_EQ(plant.Speed(), 1000);
    EXPECT_NEAR(plant.TrueCounts(), 1.0, 1e-9);
}

TEST(AxisPlant, BacklashIsTakenUpOnReversalBeforeTheAxisTurns) {
    // 1000 counts/s, 40 counts of play: the axis starts in the middle of it.
    struct Case {
        const char* encoder;
        std::int64_t afterForward, afterReverse; // encoder counts
    };
    // From the middle of the play the motor turns 20 counts before it pushes the axis, hence 980.
    // On the way back it crosses all 40 first, so the axis returns only 960 and ends at 20.
    const Case cases[] = {
        {"axis", 1000 - 20, 1000 - 20 - (1000 - 40)}, // sees what the axis does
        {"motor", 1000, 0},                           // sees only the motor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        AxisPlant plant = PlantFrom(std::string("gain = 10\nbacklash_counts = 40\nencoder = ") + c.encoder);
        plant.Command(100, false);
        RunFor(plant, 1s);
        EXPECT_EQ(plant.EncoderCount(), c.afterForward);
        EXPECT_DOUBLE_EQ(plant.TrueCounts(), 980);

        plant.Command(-100, false);
        RunFor(plant, 40ms); // the motor crosses the play: the axis stands still
        EXPECT_DOUBLE_EQ(plant.TrueCounts(), 980);
        EXPECT_DOUBLE_EQ(plant.MotorCounts(), 960);
        RunFor(plant, 5ms);
        EXPECT_DOUBLE_EQ(plant.TrueCounts(), 975);
        // Completes the second of reverse running (40 + 5 + 955 ms): the motor is back at 0 and
        // the axis stands 20 counts ahead of it, against the other side of the play.
        RunFor(plant, 955ms);
        EXPECT_EQ(plant.EncoderCount(), c.afterReverse);
        EXPECT_DOUBLE_EQ(plant.TrueCounts(), 20);
    }
}

TEST(AxisPlant, BacklashSeesTheReversalWithinALaggingStep) {
    // With a lag the motor turns round inside a step; the play must be taken up from the turning point.
    AxisPlant coarse = PlantFrom("gain = 10\nlag_seconds = 0.05\nbacklash_counts = 40");
    AxisPlant fine = PlantFrom("gain = 10\nlag_seconds = 0.05\nbacklash_counts = 40");
    for (AxisPlant* plant : {&coarse, &fine})
        plant->Command(100, false);
    coarse.Advance(500ms);
    RunFor(fine, 500ms);
    // The motor still runs at nearly 1000 counts/s here. It goes about 15 counts further and turns
    // round after 0.05 * ln 2, about 35 ms, well inside the single 500 ms step of the coarse
    // plant.
    for (AxisPlant* plant : {&coarse, &fine})
        plant->Command(-100, false);
    coarse.Advance(500ms);
    for (int i = 0; i < 5000; ++i)
        fine.Advance(100us);
    EXPECT_NEAR(coarse.TrueCounts(), fine.TrueCounts(), 1e-3);
    EXPECT_NEAR(coarse.MotorCounts(), fine.MotorCounts(), 1e-3);
    EXPECT_NEAR(coarse.MotorCounts() - coarse.TrueCounts(), -20, 1e-3); // pushed from the other side now
}

TEST(AxisPlant, PeriodicErrorMovesTheTrueAngleButNotAMotorSideEncoder) {
    constexpr double cpr = 16'777'216;
    constexpr double amplitude = 10 * cpr / sim::ArcsecPerRevolution; // counts
    // A gain that makes output 20 the sidereal rate, so one worm turn takes the period, 480 s.
    char gain[64];
    // 17 significant digits bring the double back unchanged from the profile text; a rounded gain
    // would let the worm drift from its 480 s turn.
    std::snprintf(gain, sizeof gain, "%.17g", cpr / sim::SiderealDaySeconds / 20);
    for (const char* encoder : {"motor", "axis"}) {
        SCOPED_TRACE(encoder);
        AxisPlant plant = PlantFrom(std::string("counts_per_revolution = 16777216\ngain = ") + gain +
                                    "\nperiodic_error_arcsec = 10\nperiodic_error_period_seconds = 480\n"
                                    "encoder = " +
                                    encoder);
        plant.Command(20, false);
        double most = 0, least = 0;
        // 4800 steps of 100 ms are 480 s, one turn of the worm, so the error passes both peaks and
        // returns to zero.
        for (int tenth = 1; tenth <= 4800; ++tenth) {
            plant.Advance(100ms);
            const double error = plant.TrueCounts() - plant.MotorCounts();
            most = std::max(most, error);
            least = std::min(least, error);
            const auto seen = static_cast<double>(plant.EncoderCount());
            if (std::string(encoder) == "motor") {
                ASSERT_EQ(seen, std::floor(plant.MotorCounts())) << tenth;
            } else {
                // The error reaches about 129 counts, so a tolerance of one count still tells this
                // encoder from one on the motor side.
                ASSERT_NEAR(seen, std::floor(plant.TrueCounts()), 1) << tenth;
            }
            if (tenth == 1200) { // a quarter of the worm's turn
                EXPECT_NEAR(error, amplitude, 0.01);
            }
            if (tenth == 3600) {
                EXPECT_NEAR(error, -amplitude, 0.01);
            }
        }
        EXPECT_NEAR(most, amplitude, 0.01);
        EXPECT_NEAR(least, -amplitude, 0.01);
        EXPECT_NEAR(plant.TrueCounts() - plant.MotorCounts(), 0, 0.01) << "a whole turn of the worm";
        EXPECT_NEAR(plant.TrueDegrees() * 3600, 480 * 360 * 3600 / sim::SiderealDaySeconds, 0.01);
    }
}

TEST(AxisPlant, NoiseStaysWithinItsBoundsAndFollowsTheSeed) {
    // Builds a fresh plant for each call, so equal seeds start from the same state and must replay
    // the same readings.
    const auto readings = [](std::uint64_t seed) {
        AxisPlant plant = PlantFrom("noise_counts = 3\ngain = 10", seed);
        plant.Command(100, false); // one count a millisecond
        std::vector<std::int64_t> offsets;
        for (int ms = 1; ms <= 10'000; ++ms) {
            plant.Advance(1ms);
            const std::int64_t reading = plant.EncoderCount();
            EXPECT_EQ(plant.EncoderCount(), reading) << "two readings at one moment";
            // The noiseless count after ms milliseconds is ms itself, so the difference is the
            // noise alone.
            offsets.push_back(reading - ms);
        }
        return offsets;
    };
    const auto offsets = readings(7);
    // Comparing whole sets checks two things: no reading leaves ±3, and each of the seven offsets
    // does occur.
    EXPECT_EQ(std::set<std::int64_t>(offsets.begin(), offsets.end()),
              (std::set<std::int64_t>{-3, -2, -1, 0, 1, 2, 3}));
    double sum = 0;
    for (const auto offset : offsets)
        sum += static_cast<double>(offset);
    // Seven equally likely offsets have a standard deviation of 2, so the mean of 10,000 scatters
    // by about 0.02; 0.1 leaves ample room yet shows up a lopsided range.
    EXPECT_NEAR(sum / static_cast<double>(offsets.size()), 0, 0.1);
    EXPECT_EQ(readings(7), offsets);
    EXPECT_NE(readings(8), offsets);
}

} // namespace
