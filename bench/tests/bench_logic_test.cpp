// The benchmark's own arithmetic: percentiles, intervals, stream tags, the loss-free rate, the reference
// timer's figures and the verdicts judged against it, and medians over repeated runs. A wrong
// figure here would misreport every run.

#include "distribution.h"
#include "reference.h"
#include "results.h"
#include "tagged_report.h"

#include <gmock/gmock.h>

namespace bench {
namespace {

using namespace std::chrono_literals;

// The values go in from 100 down to 1, so the figures come out right only when ranked by size, not
// by arrival. Of 100 values, p50 is the 50th smallest and p99 the 99th; averaging the two middle
// values would give 50.5 and fail.
TEST(Summarise, NearestRankPercentilesOfUnsortedValues) {
    std::vector<double> values;
    for (int i = 100; i >= 1; --i)
        values.push_back(i);
    const Distribution d = Summarise(values);
    EXPECT_EQ(d.count, 100u);
    EXPECT_EQ(d.p50, 50);
    EXPECT_EQ(d.p99, 99);
    EXPECT_EQ(d.max, 100);

    // With one value, the same rank serves both percentiles; with none there is no rank to take,
    // and the count of 0 tells so.
    const Distribution one = Summarise({7.5});
    EXPECT_EQ(one.p50, 7.5);
    EXPECT_EQ(one.p99, 7.5);
    EXPECT_EQ(Summarise({}).count, 0u);
}

TEST(Summarise, IntervalsAndCountsAboveALimit) {
    const Clock::time_point t0{};
    // Each interval runs from one time to the next, so four times give three gaps and a single
    // time gives none.
    const std::vector<double> gaps = IntervalsMs({t0, t0 + 10ms, t0 + 25ms, t0 + 46ms});
    EXPECT_THAT(gaps, testing::ElementsAre(10.0, 15.0, 21.0));
    EXPECT_EQ(CountAbove(gaps, 15.0), 1u); // exactly at the limit is not over it
    EXPECT_EQ(CountAbove(gaps, 20.0), 1u);
    EXPECT_TRUE(IntervalsMs({t0}).empty());
}

TEST(TaggedReport, CarriesSequenceNumbersOfFortyEightBits) {
    // The numbers sit at the edges of the byte layout: 0xFFFFFF is the last to fit the three low
    // bytes, 0x1000000 the first to carry into byte 4, and 0xFFFFFFFFFFFF fills all six. A larger
    // number would lose its upper bits in TaggedPosition.
    for (const std::uint64_t sequence : {0ULL, 1ULL, 0xFFFFFFULL, 0x1000000ULL, 0xFFFFFFFFFFFFULL}) {
        const hid::THidData payload = TaggedPosition(sequence);
        EXPECT_EQ(payload[0], 0x05); // a position report the console decodes as such
        EXPECT_EQ(TagOf(payload), sequence);
    }
    // The controller's own position reports leave byte 1 zero; other kinds are never tagged.
    EXPECT_EQ(TagOf(hid::THidData{0x05, 0x00, 1, 2, 3, 4, 5, 6}), std::nullopt);
    EXPECT_EQ(TagOf(hid::THidData{0x04, kStreamMark, 1, 2, 3, 4, 5, 6}), std::nullopt);
}

TEST(RateRows, LossFreeRateAndTheReadersTopRate) {
    const auto row = [](double nominal, std::uint64_t offered, std::uint64_t handled, std::uint64_t dropped) {
        RateRow r;
        r.nominalPerSecond = nominal;
        r.seconds = 10;
        r.offered = offered;
        r.handled = handled;
        r.dropped = dropped;
        return r;
    };
    // The third row lost 2000 of its 10000 reports, so it is out. The last, with nominal rate 0,
    // is the top-rate stream; it counts by what was handled, 8500 / 10 s = 850, which beats the
    // 500 of the second row.
    const std::vector<RateRow> rates{row(100, 1000, 1000, 0), row(500, 5000, 5000, 0),
                                     row(1000, 10000, 8000, 2000), row(0, 8500, 8500, 0)};
    EXPECT_EQ(HighestLossFreeRate(rates), 850); // the top-rate stream lost nothing at 850 /s
    EXPECT_EQ(ReaderTopRate(rates), 850);
    EXPECT_EQ(HighestLossFreeRate({row(100, 1000, 999, 0)}), 0); // one report never handled is a loss
    EXPECT_EQ(ReaderTopRate({row(100, 1000, 1000, 0)}), 0);
}

Distribution Intervals(double p99, double max) {
    return Distribution{.count = 100, .p50 = 10, .p99 = p99, .max = max};
}

TEST(Reference, LongestLateWakeAndIntervalsBetweenWakeUps) {
    const Clock::time_point t0{};
    const std::vector<Wake> wakes{{t0, t0 + 100us},
                                  {t0 + 10ms, t0 + 10ms + 50us},
                                  {t0 + 20ms, t0 + 23ms},
                                  {t0 + 30ms, t0 + 30ms + 10us}};
    const ReferenceFigures figures = SummariseReference(wakes);
    EXPECT_DOUBLE_EQ(figures.longestLateMs, 3.0);
    EXPECT_EQ(figures.intervals.count, 3u);
    // Intervals run between actual wake-ups, not due times: 23 - 10.05 = 12.95 ms, while the one
    // after it shrinks to 30.01 - 23 = 7.01 ms.
    EXPECT_NEAR(figures.intervals.max, 12.95, 1e-9); // from the late wake-up's predecessor to it
    EXPECT_EQ(SummariseReference({}).intervals.count, 0u);
    EXPECT_EQ(SummariseReference({}).longestLateMs, 0);
}

TEST(Reference, VerdictAgainstTheReferenceOfTheSameRow) {
    struct Case {
        const char* what;
        Distribution console;
        Distribution reference;
        Verdict expected;
    };
    // With a period of 10 ms, the console passes while its p99 is at most 0.5 ms and its max at
    // most 10 ms above the reference's. A reference max over 20 ms takes precedence: 40 against
    // 20.5 would fail by 19.5 ms but gets no verdict. An empty distribution on either side fails.
    const Case cases[] = {
        {"console as the reference", Intervals(10.4, 11), Intervals(10.4, 11), Verdict::Pass},
        {"p99 exactly 0.5 ms above", Intervals(10.9, 11), Intervals(10.4, 11), Verdict::Pass},
        {"p99 more than 0.5 ms above", Intervals(10.95, 11), Intervals(10.4, 11), Verdict::Fail},
        {"worst exactly one period above", Intervals(10.4, 21), Intervals(10.4, 11), Verdict::Pass},
        {"worst more than one period above", Intervals(10.4, 21.1), Intervals(10.4, 11), Verdict::Fail},
        {"a late console on a calm machine", Intervals(14, 40), Intervals(10.2, 10.9), Verdict::Fail},
        {"reference at exactly two periods still judges", Intervals(14, 40), Intervals(10.2, 20),
         Verdict::Fail},
        {"reference over two periods: no verdict", Intervals(14, 40), Intervals(10.2, 20.5),
         Verdict::MachineNoisy},
        {"a console better than its reference", Intervals(10.1, 10.5), Intervals(12, 18), Verdict::Pass},
        {"no console intervals", Distribution{}, Intervals(10.4, 11), Verdict::Fail},
        {"no reference intervals", Intervals(10.4, 11), Distribution{}, Verdict::Fail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeAgainstReference(c.console, c.reference), c.expected) << c.what;
}

TEST(Reference, CpuTimeIsTheConsolesOnlyWhileTheReferenceRanOnTime) {
    const Clock::time_point t0{};
    // The event runs from 100 to 105 ms and used 4 ms of CPU time. The last three cases weigh that
    // against ten times costliestEventMs: 10 x 0.4 = 4 is not exceeded, 10 x 0.39 = 3.9 is. A
    // costliestEventMs of 0 switches this test off.
    const TimedEvent event{t0 + 100ms, t0 + 105ms, 4.0};
    struct Case {
        const char* what;
        std::vector<Wake> reference;
        double costliestEventMs;
        CpuTrust expected;
    };
    // A late wake spoils the event when its span from due to actual time overlaps the event's: 90
    // to 101 ms does, while 105 to 108 and 90 to 100 only touch an end. A lateness of 0.9 ms is
    // let pass even inside the event.
    const Case cases[] = {
        {"reference on time throughout",
         {{t0 + 100ms, t0 + 100ms + 200us}, {t0 + 110ms, t0 + 110ms}},
         1.0,
         CpuTrust::Trusted},
        {"reference late across the event",
         {{t0 + 100ms, t0 + 104ms}},
         1.0,
         CpuTrust::ReferenceLateMeanwhile},
        {"reference's lateness began before the event",
         {{t0 + 90ms, t0 + 101ms}},
         1.0,
         CpuTrust::ReferenceLateMeanwhile},
        {"reference late, but after the event", {{t0 + 105ms, t0 + 108ms}}, 1.0, CpuTrust::Trusted},
        {"reference late, but before the event", {{t0 + 90ms, t0 + 100ms}}, 1.0, CpuTrust::Trusted},
        {"reference under a millisecond late meanwhile",
         {{t0 + 101ms, t0 + 101ms + 900us}},
         1.0,
         CpuTrust::Trusted},
        {"ten times the microbenchmark is still the console's", {}, 0.4, CpuTrust::Trusted},
        {"over ten times the microbenchmark", {}, 0.39, CpuTrust::FarAboveMicrobench},
        {"no microbenchmark figure", {}, 0, CpuTrust::Trusted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeEventCpu(event, c.reference, c.costliestEventMs), c.expected) << c.what;
    EXPECT_EQ(CpuTrustNote(CpuTrust::Trusted), "");
    EXPECT_NE(CpuTrustNote(CpuTrust::ReferenceLateMeanwhile), CpuTrustNote(CpuTrust::FarAboveMicrobench));
}

TEST(Repeats, MedianAndSpreadOfAFigure) {
    const Spread odd = MedianAndSpread({11.2, 10.4, 10.9});
    EXPECT_EQ(odd.median, 10.9);
    EXPECT_EQ(odd.min, 10.4);
    EXPECT_EQ(odd.max, 11.2);
    EXPECT_EQ(MedianAndSpread({3, 1, 4, 2}).median, 2); // the lower middle: a value some run gave
    const Spread one = MedianAndSpread({5});
    EXPECT_EQ(one.median, 5);
    EXPECT_EQ(one.min, one.max);
    EXPECT_EQ(MedianAndSpread({}).median, 0);
}

TEST(Repeats, VerdictsAgreeOnlyWhenAllTheSame) {
    EXPECT_TRUE(VerdictsAgree({Verdict::Pass, Verdict::Pass, Verdict::Pass}));
    // A noisy run counts as a verdict of its own, and a majority is not enough. With one run or
    // none there is nothing to disagree.
    EXPECT_FALSE(VerdictsAgree({Verdict::Pass, Verdict::Pass, Verdict::MachineNoisy}));
    EXPECT_FALSE(VerdictsAgree({Verdict::Fail, Verdict::Pass, Verdict::Pass}));
    EXPECT_TRUE(VerdictsAgree({Verdict::Fail}));
    EXPECT_TRUE(VerdictsAgree({}));
}

} // namespace
} // namespace bench
