#pragma once
// The two traces of the position graph as polylines (plain C++).
//
// The graph window paints what ComputeGraph returns: each polyline starts at its move-to point and goes on
// through its line-to points in order. A polyline of one point draws nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plot {

// The graph's position list: entries 0 to 65535.
inline constexpr std::size_t POSITION_LIST_SIZE = 65536;
using PositionList = std::array<std::int32_t, POSITION_LIST_SIZE>;

// Full scale of the position trace: the 24-bit range, 0 on the bottom edge, 0xFFFFFF on the top edge.
inline constexpr double FULL_SCALE = 16777215.0;

// Pen colours as 0xRRGGBB.
inline constexpr std::uint32_t CENTRE_LINE_RGB = 0x000000;    // black
inline constexpr std::uint32_t POSITION_TRACE_RGB = 0x0000FF; // blue
inline constexpr std::uint32_t CHANGE_TRACE_RGB = 0x008000;   // green

struct GraphPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GraphPoint&) const = default;
};

struct GraphGeometry {
    std::vector<GraphPoint> centreLine;
    std::vector<GraphPoint> positionTrace; // the RA position scaled to the height
    std::vector<GraphPoint> changeTrace;   // the change between neighbouring columns, divided by the divisor
};

// The divisor of the change trace from its text: a text that does not convert, or 0, gives 1; a negative
// divisor mirrors the trace about the centre line.
std::int32_t DivisorValue(std::string_view divisorText);

// Computes the graph of `list` for a paint area of `width` x `height` pixels into `out`, reusing its storage
// (it runs on every repaint). A width of 0 or less draws nothing: all three polylines come back empty.
// Columns whose list index would pass the last entry (widths above 65535) are left out.
void ComputeGraph(const PositionList& list, int width, int height, std::string_view divisorText,
                  GraphGeometry& out);

} // namespace plot
