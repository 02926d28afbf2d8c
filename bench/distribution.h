#pragma once
// Summaries of measured durations (plain C++): percentiles by nearest rank, the maximum, and counts above
// limits.

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct Distribution {
    std::size_t count = 0;
    double p50 = 0; // all in milliseconds
    double p99 = 0;
    double max = 0;
};

// Of `valuesMs`, in any order; all zero when empty.
Distribution Summarise(std::vector<double> valuesMs);

std::size_t CountAbove(const std::vector<double>& valuesMs, double limitMs);

// The gaps between consecutive time points, in milliseconds.
std::vector<double> IntervalsMs(const std::vector<Clock::time_point>& times);

double Milliseconds(Clock::duration d);

} // namespace bench
