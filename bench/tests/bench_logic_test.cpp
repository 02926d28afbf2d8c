// The benchmark's own arithmetic: percentiles, intervals, stream tags and the loss-free rate. A wrong
// figure here would misreport every run.

#include "distribution.h"
#include "results.h"
#include "tagged_report.h"

#include <gmock/gmock.h>

namespace bench {
namespace {

using namespace std::chrono_literals;

TEST(Summarise, NearestRankPercentilesOfUnsortedValues) {
    std::vector<double> values;
    for (int i = 100; i >= 1; --i)
        values.push_back(i);
    const Distribution d = Summarise(values);
    EXPECT_EQ(d.count, 100u);
    EXPECT_EQ(d.p50, 50);
    EXPECT_EQ(d.p99, 99);
    EXPECT_EQ(d.max, 100);

    const Distribution one = Summarise({7.5});
    EXPECT_EQ(one.p50, 7.5);
    EXPECT_EQ(one.p99, 7.5);
    EXPECT_EQ(Summarise({}).count, 0u);
}

TEST(Summarise, IntervalsAndCountsAboveALimit) {
    const Clock::time_point t0{};
    const std::vector<double> gaps = IntervalsMs({t0, t0 + 10ms, t0 + 25ms, t0 + 46ms});
    EXPECT_THAT(gaps, testing::ElementsAre(10.0, 15.0, 21.0));
    EXPECT_EQ(CountAbove(gaps, 15.0), 1u); // exactly at the limit is not over it
    EXPECT_EQ(CountAbove(gaps, 20.0), 1u);
    EXPECT_TRUE(IntervalsMs({t0}).empty());
}

TEST(TaggedReport, CarriesSequenceNumbersOfFortyEightBits) {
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
    const std::vector<RateRow> rates{row(100, 1000, 1000, 0), row(500, 5000, 5000, 0),
                                     row(1000, 10000, 8000, 2000), row(0, 8500, 8500, 0)};
    EXPECT_EQ(HighestLossFreeRate(rates), 850); // the top-rate stream lost nothing at 850 /s
    EXPECT_EQ(ReaderTopRate(rates), 850);
    EXPECT_EQ(HighestLossFreeRate({row(100, 1000, 999, 0)}), 0); // one report never handled is a loss
    EXPECT_EQ(ReaderTopRate({row(100, 1000, 1000, 0)}), 0);
}

} // namespace
} // namespace bench
