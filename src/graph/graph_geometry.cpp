#include "graph_geometry.h"

#include "int_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plot {

namespace {

constexpr std::int64_t LAST_INDEX = static_cast<std::int64_t>(POSITION_LIST_SIZE) - 1;

// A jump of a high-resolution position can take a point far outside the int range; it is pinned to the
// range's end so the segment still leaves the paint area in the right direction instead of wrapping around.
int ToCoordinate(double value) {
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (value <= lowest) {
        return std::numeric_limits<int>::min();
    }
    if (value >= highest) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(value);
}

// Nearest integer, halves to the even one, whatever the floating-point rounding mode.
double RoundHalfEven(double value) {
    if (std::fabs(value - std::trunc(value)) == 0.5) {
        return 2.0 * std::round(value / 2.0);
    }
    return std::round(value);
}

} // namespace

std::int32_t DivisorValue(std::string_view divisorText) {
    std::int32_t divisor = 0;
    if (!params::TryStrToInt(divisorText, divisor) || divisor == 0) {
        return 1;
    }
    return divisor;
}

void ComputeGraph(const PositionList& list, int width, int height, std::string_view divisorText,
                  GraphGeometry& out) {
    out.centreLine.clear();
    out.positionTrace.clear();
    out.changeTrace.clear();
    if (width <= 0) {
        return;
    }

    const int h2 = height / 2;
    const int h4 = height / 4;
    const std::int64_t step = std::max(1, 65535 / width);
    // Wider than the list: the columns past its last entry stay empty.
    const std::int64_t lastColumn = std::min<std::int64_t>(width, LAST_INDEX / step);
    const double divisor = DivisorValue(divisorText);

    out.centreLine.push_back({0, h2});
    out.centreLine.push_back({width, h2});

    const auto pointCount = static_cast<std::size_t>(lastColumn) + 2;
    out.positionTrace.reserve(pointCount);
    out.positionTrace.push_back({0, h4});
    for (std::int64_t n = 0; n <= lastColumn; ++n) {
        const double v = list[static_cast<std::size_t>(n * step)];
        out.positionTrace.push_back(
            {static_cast<int>(n), ToCoordinate(height - RoundHalfEven(height * (v / FULL_SCALE)))});
    }

    out.changeTrace.reserve(pointCount);
    out.changeTrace.push_back({0, h4});
    std::int64_t previous = list[0];
    for (std::int64_t n = 0; n <= lastColumn; ++n) {
        const std::int64_t v = list[static_cast<std::size_t>(n * step)];
        if (v != previous) {
            const double change = static_cast<double>(v - previous) / divisor;
            out.changeTrace.push_back({static_cast<int>(n), ToCoordinate(h2 - RoundHalfEven(change))});
        }
        previous = v;
    }
}

} // namespace plot
