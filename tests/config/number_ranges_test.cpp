// The one range check every entry uses: its bounds, the numbers that are no numbers, and the words a refusal
// is given in.
#include "number_ranges.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using params::NumberRange;
namespace ranges = params::ranges;

// NaN makes every ordered comparison false, so a check that merely looks for values below or above
// the limits would let it pass. It must be refused for limits and for directions alike.
TEST(NumberRanges, BoundsAndNonNumbers) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Being between the ends is not always enough. A direction of 0 lies between -1 and +1 yet is
    // refused, and 12.5 counts fail for not being whole. The guide pulse excludes its lower end: 0
    // fails while 1e-9 passes. The counter stops at 2147483647, so 2147483648 is one too many.
    const struct {
        const char* what;
        NumberRange range;
        double value;
        bool in;
    } cases[] = {
        {"the lower bound", ranges::kLatitude, -90.0, true},
        {"the upper bound", ranges::kLatitude, 90.0, true},
        {"just beyond", ranges::kLatitude, 90.000001, false},
        {"nan", ranges::kLatitude, nan, false},
        {"infinity", ranges::kElevation, inf, false},
        {"minus infinity", ranges::kLongitude, -inf, false},
        {"an open lower bound", ranges::kGuidePulse, 0.0, false},
        {"just above an open lower bound", ranges::kGuidePulse, 1e-9, true},
        {"zero where zero stops the mount", ranges::kSlewAcceleration, 0.0, false},
        {"a direction", ranges::kDirection, -1.0, true},
        {"no direction", ranges::kDirection, 0.0, false},
        {"a direction of 3", ranges::kDirection, 3.0, false},
        {"nan as a direction", ranges::kDirection, nan, false},
        {"whole counts", ranges::kCounterCounts, -2147483648.0, true},
        {"a fraction of a count", ranges::kCounterCounts, 12.5, false},
        {"beyond the counter", ranges::kCounterCounts, 2147483648.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(params::InRange(c.range, c.value), c.in) << c.what;
}

// OutOfRange returns no value when the number is accepted and otherwise a complete message, so
// callers can test and report in one step.
TEST(NumberRanges, ARefusalNamesTheValueAndTheRange) {
    EXPECT_EQ(params::OutOfRange("LAT", std::nan(""), ranges::kLatitude),
              "LAT = nan is outside its range: -90 to 90 deg N");
    EXPECT_EQ(params::OutOfRange("MountRaDirection", 3.0, ranges::kDirection),
              "MountRaDirection = 3 is outside its range: +1 or -1");
    // An open lower end is worded "more than 0", so the message agrees with what InRange accepts.
    EXPECT_EQ(params::OutOfRange("a guide pulse", -5.0, ranges::kGuidePulse),
              "a guide pulse = -5 is outside its range: more than 0 up to 60000 ms");
    // Where 0 has a meaning of its own it is taken, and named.
    EXPECT_EQ(params::OutOfRange("RA_MAX_SPEED", 0.0, ranges::kSlewSpeed, "auto"), std::nullopt);
    // The extra word admits exactly 0, not the gap above it: 0.05 is neither 0 nor at least 0.1,
    // so it is refused.
    EXPECT_EQ(params::OutOfRange("RA_MAX_SPEED", 0.05, ranges::kSlewSpeed, "auto"),
              "RA_MAX_SPEED = 0.05 is outside its range: 0 (auto) or 0.1 to 1000 deg/s");
    EXPECT_EQ(params::OutOfRange("RA_MAX_SPEED", 5.0, ranges::kSlewSpeed, "auto"), std::nullopt);
}

} // namespace
