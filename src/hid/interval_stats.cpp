/*
 * Condenses the recorded time intervals into a count, median, 99th percentile and maximum, and
 * renders them as one line in milliseconds. Sorting works on a copy, so the recorded order is
 * kept.
 */
#include "interval_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hid {

IntervalSummary IntervalStats::Summary() const {
    IntervalSummary summary;
    summary.count = intervals_.size();
    if (intervals_.empty())
        return summary;
    std::vector<std::chrono::nanoseconds> sorted = intervals_;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = [&](double p) {
        // Nearest rank: the smallest value with at least p of the values at or below it.
        const auto n = static_cast<double>(sorted.size());
        // A rank counted from 1: with 10 intervals, p 0.50 gives 5, thus sorted[4], and p 0.99
        // gives ceil(9.9) = 10, the maximum itself.
        const auto index = static_cast<std::size_t>(std::ceil(p * n));
        return sorted[std::clamp<std::size_t>(index, 1, sorted.size()) - 1];
    };
    summary.p50 = rank(0.50);
    summary.p99 = rank(0.99);
    summary.max = sorted.back();
    return summary;
}

std::string FormatSummary(const IntervalSummary& summary) {
    if (summary.count == 0)
        return "intervals 0";
    // Converted to double before dividing, so fractions survive: 1500000 ns prints as 1.50.
    const auto ms = [](std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e6; };
    char text[128];
    std::snprintf(text, sizeof text, "intervals %zu: p50 %.2f ms, p99 %.2f ms, max %.2f ms", summary.count,
                  ms(summary.p50), ms(summary.p99), ms(summary.max));
    return text;
}

} // namespace hid
