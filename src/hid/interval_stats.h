#pragma once
// How regular a periodic loop was: the intervals between its ticks, summed up as median, 99th percentile and
// maximum (plain C++).

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace hid {

struct IntervalSummary {
    std::size_t count = 0; // intervals, one fewer than ticks
    std::chrono::nanoseconds p50{};
    std::chrono::nanoseconds p99{};
    std::chrono::nanoseconds max{};
};

class IntervalStats {
public:
    // Room for `expected` intervals up front, so the loop itself does not allocate.
    explicit IntervalStats(std::size_t expected = 0) { intervals_.reserve(expected); }
    void Add(std::chrono::nanoseconds interval) { intervals_.push_back(interval); }
    // Percentiles by nearest rank; all zero when there is no interval.
    IntervalSummary Summary() const;

private:
    std::vector<std::chrono::nanoseconds> intervals_;
};

// "intervals 999: p50 10.00 ms, p99 10.41 ms, max 11.02 ms" (or "intervals 0")
std::string FormatSummary(const IntervalSummary& summary);

} // namespace hid
