/*
 * Turns time points into gaps in milliseconds, and lists of durations into a count, two
 * percentiles and a maximum.
 */
#include "distribution.h"

#include <algorithm>
#include <cmath>

namespace bench {

namespace {
// The nearest-rank percentile of sorted values: the smallest value with at least `percent` % at or below it.
double Percentile(const std::vector<double>& sorted, double percent) {
    // For five values the 50 % rank is ceil(2.5) = 3, read at index 2, and the 99 % rank is
    // ceil(4.95) = 5, the maximum. The list must not be empty; Summarise returns early in that
    // case.
    const auto rank =
        static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}
} // namespace

Distribution Summarise(std::vector<double> valuesMs) {
    Distribution d;
    if (valuesMs.empty())
        return d;
    std::sort(valuesMs.begin(), valuesMs.end());
    d.count = valuesMs.size();
    d.p50 = Percentile(valuesMs, 50);
    d.p99 = Percentile(valuesMs, 99);
    d.max = valuesMs.back();
    return d;
}

std::size_t CountAbove(const std::vector<double>& valuesMs, double limitMs) {
    return static_cast<std::size_t>(
        std::count_if(valuesMs.begin(), valuesMs.end(), [limitMs](double v) { return v > limitMs; }));
}

std::vector<double> IntervalsMs(const std::vector<Clock::time_point>& times) {
    std::vector<double> gaps;
    // Starts at the second point, so n points give n - 1 gaps, and none or one gives an empty
    // list.
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(Milliseconds(times[i] - times[i - 1]));
    return gaps;
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace bench
