#include "axis_position_tracker.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

using mount::AxisPositionTracker;
using mount::PositionFault;

constexpr std::int64_t kRange = AxisPositionTracker::kReportRange;
constexpr double kPeriod = 0.02;

std::int32_t Raw24(std::int64_t position) {
    return static_cast<std::int32_t>(((position % kRange) + kRange) % kRange);
}

std::int32_t Raw32(std::int64_t position) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(position)));
}

struct UnwrapCase {
    const char* name;
    std::int64_t start;
    std::int64_t step;
    int reports;
};

class Unwrap : public testing::TestWithParam<UnwrapCase> {};

// The true position runs across the 24-bit wrap (and for the big steps several times round it); the count
// must follow it exactly once the first status position has tied it to the 32-bit counter.
TEST_P(Unwrap, CountFollowsTheTruePositionAcrossWraps) {
    const UnwrapCase& c = GetParam();
    AxisPositionTracker tracker;
    std::int64_t position = c.start;
    ASSERT_EQ(tracker.OnPositionReport(0.0, Raw24(position)), PositionFault::None);
    ASSERT_EQ(tracker.OnStatusPosition(Raw32(position)), PositionFault::None);
    ASSERT_TRUE(tracker.IsAnchored());
    for (int i = 1; i <= c.reports; ++i) {
        position += c.step;
        const double now = i * kPeriod;
        ASSERT_EQ(tracker.OnPositionReport(now, Raw24(position)), PositionFault::None) << "report " << i;
        ASSERT_EQ(tracker.Count(), position) << "report " << i;
        if (i % 25 == 0) {
            ASSERT_EQ(tracker.OnStatusPosition(Raw32(position)), PositionFault::None) << "report " << i;
        }
    }
    const double velocity = static_cast<double>(c.step) / kPeriod;
    EXPECT_NEAR(tracker.MeasuredVelocity(), velocity, 1e-9 * std::abs(velocity));
}

INSTANTIATE_TEST_SUITE_P(
    Wraps, Unwrap,
    testing::Values(UnwrapCase{"UpAcross24BitTop", kRange - 550, 100, 20},
                    UnwrapCase{"DownAcrossZero", 350, -100, 20},
                    UnwrapCase{"DownFromNegative", -kRange / 2 + 10, -77, 30},
                    UnwrapCase{"UpManyTimesRound", 123, 1'000'003, 200},
                    UnwrapCase{"DownManyTimesRound", 5, -999'999, 200},
                    // The controller's own 32-bit counter wraps; the count goes on past it.
                    UnwrapCase{"UpPast32BitTop", 0x7FFF'0000LL, 7'000, 100},
                    UnwrapCase{"DownPast32BitBottom", -0x7FFF'0000LL, -7'000, 100}),
    [](const testing::TestParamInfo<UnwrapCase>& info) { return info.param.name; });

// A count kept across runs is kept as the 32-bit counter shows it and comes back at the count nearest the
// axis's own where the counter shows the same, on either side of the counter's wrap.
TEST(CounterCounts, KeptAsTheCounterShowsThemAndFoundAgainNearTheAxis) {
    constexpr std::int64_t k2to31 = std::int64_t{1} << 31;
    constexpr std::int64_t k2to32 = std::int64_t{1} << 32;
    const struct {
        const char* what;
        std::int64_t count; // continuous, when it was kept
        std::int64_t kept;  // as the counter shows it
        std::int64_t near;  // the axis's count in a later run
    } cases[] = {
        {"small", -1234, -1234, -1000},
        {"past +2^31: the next run reads negative", k2to31 + 100, -k2to31 + 100, -k2to31 + 50},
        {"past -2^31: the next run reads positive", -k2to31 - 100, k2to31 - 100, k2to31 - 500},
        {"the same run, counts beyond 2^31", k2to31 + 100, -k2to31 + 100, k2to31 + 90},
        {"turns of the counter ago", 5 * k2to32 + 77, 77, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mount::CounterValue(c.count), c.kept);
        const std::int64_t found = mount::UnwrapCounter(c.kept, c.near);
        EXPECT_EQ(mount::CounterValue(found), c.kept);
        EXPECT_LT(std::llabs(found - c.near), 1000);
    }
}

TEST(PositionTracker, BeforeAnyStatusTheReportReadsAsSigned24Bit) {
    AxisPositionTracker tracker;
    tracker.OnPositionReport(0.0, Raw24(-5));
    EXPECT_EQ(tracker.Count(), -5);
    EXPECT_FALSE(tracker.IsAnchored());
    // The status position supplies the bits above 24: the axis is really 3 revolutions of the counter up.
    EXPECT_EQ(tracker.OnStatusPosition(Raw32(3 * kRange - 5)), PositionFault::None);
    EXPECT_EQ(tracker.Count(), 3 * kRange - 5);
    tracker.OnPositionReport(kPeriod, Raw24(3 * kRange + 10));
    EXPECT_EQ(tracker.Count(), 3 * kRange + 10);
}

struct FaultCase {
    const char* name;
    std::int64_t secondPosition; // the report after one at 1000
    std::int64_t statusPosition; // the status position that follows it
    PositionFault expected;
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, DisagreementsAndImpossibleStepsAreFaultsThatStay) {
    const FaultCase& c = GetParam();
    AxisPositionTracker tracker;
    tracker.OnPositionReport(0.0, Raw24(1000));
    ASSERT_EQ(tracker.OnStatusPosition(Raw32(1000)), PositionFault::None);
    PositionFault raised = tracker.OnPositionReport(kPeriod, Raw24(c.secondPosition));
    // The axis then stands; a status is judged by the position report that follows it.
    if (raised == PositionFault::None)
        raised = tracker.OnPositionReport(2 * kPeriod, Raw24(c.secondPosition));
    if (raised == PositionFault::None)
        raised = tracker.OnStatusPosition(Raw32(c.statusPosition));
    if (raised == PositionFault::None)
        raised = tracker.OnPositionReport(3 * kPeriod, Raw24(c.secondPosition));
    EXPECT_EQ(raised, c.expected);
    EXPECT_EQ(tracker.Fault(), c.expected);
    // A later good report does not clear it; only a reset does.
    tracker.OnPositionReport(4 * kPeriod, Raw24(c.statusPosition));
    EXPECT_EQ(tracker.Fault(), c.expected);
    tracker.Reset();
    EXPECT_EQ(tracker.Fault(), PositionFault::None);
    EXPECT_FALSE(tracker.HasPosition());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    testing::Values(FaultCase{"AgreeingMove", 1500, 1500, PositionFault::None},
                    // A 24-bit glitch the 32-bit counter does not share.
                    FaultCase{"GlitchInReport", 1000 + 4000, 1000, PositionFault::StatusMismatch},
                    // The 32-bit counter jumped while the reports did not.
                    FaultCase{"GlitchInStatus", 1000, 1000 + 50'000, PositionFault::StatusMismatch},
                    // Exactly one 24-bit range away: the reports cannot see it, the status can.
                    FaultCase{"WholeRangeJump", 1000, 1000 + kRange, PositionFault::StatusMismatch},
                    FaultCase{"ImpossibleStep", 1000 + (1 << 21), 1000 + (1 << 21), PositionFault::Jump}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// How reports reach the host on a busy USB bus: each late by up to `jitter`, some lost, in bursts; the axis
// runs at `speed` counts/s with `noise` counts on each reading. None of it is a fault.
struct TimingCase {
    const char* name;
    double speed;
    double jitter;  // seconds
    int lostEvery;  // every n-th position report never arrives (0: none)
    int burstEvery; // every n-th report is held back until the next one (0: none)
    int noise;      // counts either way
};

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, LateLostAndBunchedReportsAreNeverAFault) {
    const TimingCase& c = GetParam();
    AxisPositionTracker tracker;
    tracker.SetNoiseCounts(c.noise);
    std::uint64_t state = 12345;
    auto fraction = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    auto reading = [&](double t) {
        const auto jitter = static_cast<std::int64_t>(std::floor(fraction() * (2 * c.noise + 1))) - c.noise;
        return static_cast<std::int64_t>(std::llround(c.speed * t)) + 5'000'000 + jitter;
    };
    double lastArrival = 0.0;
    for (int slot = 1; slot <= 3000; ++slot) {
        const double sent = slot * kPeriod;
        double arrival = std::max(lastArrival, sent + fraction() * c.jitter);
        if (c.burstEvery > 0 && slot % c.burstEvery == 0)
            arrival = std::max(arrival, sent + kPeriod); // arrives together with the next one
        lastArrival = arrival;
        const std::int64_t position = reading(sent);
        const bool lost = c.lostEvery > 0 && slot % c.lostEvery == 0;
        if (!lost) {
            ASSERT_EQ(tracker.OnPositionReport(arrival, Raw24(position)), PositionFault::None)
                << "slot " << slot;
        }
        // The status positions go out right after the position report of every 25th slot.
        if (slot % 25 == 0) {
            ASSERT_EQ(tracker.OnStatusPosition(Raw32(reading(sent))), PositionFault::None) << "slot " << slot;
        }
    }
    EXPECT_TRUE(tracker.IsAnchored());
    EXPECT_NEAR(static_cast<double>(tracker.Count()), 5'000'000 + c.speed * 3000 * kPeriod,
                c.noise + 1.0 + std::fabs(c.speed) * kPeriod);
}

INSTANTIATE_TEST_SUITE_P(Cases, Timing,
                         testing::Values(TimingCase{"StandingNoisy", 0.0, 0.005, 0, 0, 3},
                                         TimingCase{"TrackingJitter5ms", 200.0, 0.005, 0, 0, 1},
                                         TimingCase{"SlewingJitter5ms", 250'000.0, 0.005, 0, 0, 1},
                                         TimingCase{"SlewingLostReports", -250'000.0, 0.002, 7, 0, 2},
                                         TimingCase{"EveryThirdLost", 20'000.0, 0.004, 3, 0, 0},
                                         TimingCase{"Bursts", 100'000.0, 0.003, 0, 4, 1}),
                         [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

TEST(PositionTracker, StatusMayLieAnywhereBetweenTheReportsAroundIt) {
    AxisPositionTracker tracker;
    tracker.OnPositionReport(0.0, Raw24(0));
    tracker.OnStatusPosition(Raw32(0));
    tracker.OnPositionReport(kPeriod, Raw24(6000)); // 300 000 counts/s
    // The report the status went out with was lost: the status is ahead of the last count by up to the
    // next report's step, which is no fault.
    EXPECT_EQ(tracker.OnStatusPosition(Raw32(12'000)), PositionFault::None);
    EXPECT_EQ(tracker.OnPositionReport(3 * kPeriod, Raw24(18'000)), PositionFault::None);
    // Beyond the reports on both sides of it, it is.
    EXPECT_EQ(tracker.OnStatusPosition(Raw32(18'000 + 6000 + 200)), PositionFault::None);
    EXPECT_EQ(tracker.OnPositionReport(4 * kPeriod, Raw24(24'000)), PositionFault::StatusMismatch);
}

TEST(PositionTracker, FirstStatusThatDisagreesInItsLowBitsIsAFault) {
    AxisPositionTracker tracker;
    tracker.OnPositionReport(0.0, Raw24(1000));
    tracker.OnStatusPosition(Raw32(kRange + 9000));
    EXPECT_EQ(tracker.OnPositionReport(kPeriod, Raw24(1000)), PositionFault::StatusMismatch);
}

struct StaleCase {
    const char* name;
    bool moving;
    double silence; // seconds after the last report
    PositionFault expected;
};

class Stale : public testing::TestWithParam<StaleCase> {};

TEST_P(Stale, SilenceWhileMovingIsAFault) {
    const StaleCase& c = GetParam();
    AxisPositionTracker tracker;
    tracker.OnPositionReport(10.0, Raw24(0));
    for (double t = 10.0; t <= 10.0 + c.silence + 1e-9; t += 0.01)
        tracker.CheckStale(t, c.moving);
    EXPECT_EQ(tracker.Fault(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stale,
                         testing::Values(StaleCase{"MovingShortGap", true, 0.18, PositionFault::None},
                                         StaleCase{"MovingLongGap", true, 0.21, PositionFault::Stale},
                                         StaleCase{"StillLongGap", false, 5.0, PositionFault::None}),
                         [](const testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

TEST(PositionTracker, NoReportAtAllWhileMovingIsStaleFromTheFirstCheck) {
    AxisPositionTracker tracker;
    EXPECT_EQ(tracker.CheckStale(3.0, true), PositionFault::None);
    EXPECT_EQ(tracker.CheckStale(3.19, true), PositionFault::None);
    EXPECT_EQ(tracker.CheckStale(3.2, true), PositionFault::Stale);
}

TEST(PositionTracker, StartingToMoveAfterALongStillPeriodGivesTheFullGrace) {
    AxisPositionTracker tracker;
    tracker.OnPositionReport(0.0, Raw24(0));
    EXPECT_EQ(tracker.CheckStale(10.0, false), PositionFault::None);
    EXPECT_EQ(tracker.CheckStale(10.1, true), PositionFault::None);
    EXPECT_EQ(tracker.CheckStale(10.31, true), PositionFault::Stale);
}

TEST(PositionTracker, EstimatesBetweenReportsFromVelocityOrCommandedRate) {
    AxisPositionTracker tracker;
    tracker.OnPositionReport(0.0, Raw24(1000));
    EXPECT_DOUBLE_EQ(tracker.EstimateAt(0.01), 1000.0); // no velocity from a single report
    tracker.OnPositionReport(kPeriod, Raw24(900));
    EXPECT_DOUBLE_EQ(tracker.MeasuredVelocity(), -5000.0);
    EXPECT_DOUBLE_EQ(tracker.EstimateAt(kPeriod + 0.01), 850.0);
    EXPECT_DOUBLE_EQ(tracker.EstimateAt(kPeriod + 0.01, 2000.0), 920.0);
    // Never further ahead than the extrapolation limit, never behind the report.
    EXPECT_DOUBLE_EQ(tracker.EstimateAt(kPeriod + 1.0), 900.0 - 5000.0 * 0.05);
    EXPECT_DOUBLE_EQ(tracker.EstimateAt(0.0), 900.0);
}

} // namespace
