#include "graph_geometry.h"

#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using plot::GraphGeometry;
using plot::GraphPoint;
using testing::ElementsAre;
using testing::ElementsAreArray;

class GraphGeometryTest : public testing::Test {
protected:
    // A fresh list: every entry 0. Too big for the stack of a test.
    std::unique_ptr<plot::PositionList> list = std::make_unique<plot::PositionList>();
    GraphGeometry graph;
};

TEST_F(GraphGeometryTest, FreshListLiesOnTheBottomEdge) {
    plot::ComputeGraph(*list, 348, 280, "10", graph);

    EXPECT_THAT(graph.centreLine, ElementsAre(GraphPoint{0, 140}, GraphPoint{348, 140}));
    std::vector<GraphPoint> bottom{{0, 70}};
    for (int n = 0; n <= 348; ++n) {
        bottom.push_back({n, 280});
    }
    EXPECT_THAT(graph.positionTrace, ElementsAreArray(bottom));
    EXPECT_THAT(graph.changeTrace, ElementsAre(GraphPoint{0, 70})); // a move only: nothing drawn
}

TEST_F(GraphGeometryTest, ColumnsReadEveryStepthEntryAndNeverPastTheList) {
    // Each entry holds its own index and the height equals the full scale, so a point's y tells which entry
    // its column read: y = H - index.
    for (std::size_t i = 0; i < list->size(); ++i) {
        (*list)[i] = static_cast<std::int32_t>(i);
    }
    constexpr int H = 16777215;
    struct Case {
        int width;
        int step;
        int lastColumn;
    };
    const Case cases[] = {
        {348, 188, 348}, // the last column reads entry 348 * 188 = 65424
        {1, 65535, 1},   // entries 0 and 65535
        {2, 32767, 2},      {65535, 1, 65535},
        {65536, 1, 65535}, // wider than the list: columns past entry 65535 are not drawn
        {100000, 1, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("W = " + std::to_string(c.width));
        plot::ComputeGraph(*list, c.width, H, "1", graph);

        EXPECT_THAT(graph.centreLine, ElementsAre(GraphPoint{0, H / 2}, GraphPoint{c.width, H / 2}));
        ASSERT_EQ(graph.positionTrace.size(), static_cast<std::size_t>(c.lastColumn) + 2);
        ASSERT_EQ(graph.changeTrace.size(), static_cast<std::size_t>(c.lastColumn) + 1);
        EXPECT_EQ(graph.positionTrace[0], (GraphPoint{0, H / 4}));
        EXPECT_EQ(graph.changeTrace[0], (GraphPoint{0, H / 4}));
        for (int n = 0; n <= c.lastColumn; ++n) {
            ASSERT_EQ(graph.positionTrace[n + 1], (GraphPoint{n, H - n * c.step})) << "column " << n;
        }
        // Neighbouring columns differ by STEP; the first column equals the start and is skipped.
        for (int n = 1; n <= c.lastColumn; ++n) {
            ASSERT_EQ(graph.changeTrace[n], (GraphPoint{n, H / 2 - c.step})) << "column " << n;
        }
    }
}

TEST_F(GraphGeometryTest, PositionScalesToTheHeight) {
    struct Case {
        std::int32_t value;
        int height;
        int y;
    };
    const Case cases[] = {
        {0, 280, 280},
        {16777215, 280, 0},
        {8388607, 280, 140},   // 139.99999 rounds to 140
        {8388608, 281, 140},   // 140.50000 + a hair rounds up
        {-16777215, 280, 560}, // a negative high-resolution position lies below the bottom edge
        {std::numeric_limits<std::int32_t>::max(), 280, 280 - 35840},
    };
    for (const Case& c : cases) {
        (*list)[0] = c.value;
        plot::ComputeGraph(*list, 1, c.height, "1", graph);
        ASSERT_EQ(graph.positionTrace.size(), 3u);
        EXPECT_EQ(graph.positionTrace[1], (GraphPoint{0, c.y})) << "value " << c.value;
    }
}

TEST_F(GraphGeometryTest, DivisorTextAndEqualNeighbours) {
    // W = 4, H = 100: STEP 16383, H2 50, H4 25. Samples 0, 100, 100, -50, -50: the equal neighbours get no
    // point.
    const std::int32_t samples[] = {0, 100, 100, -50, -50};
    for (int n = 0; n < 5; ++n) {
        (*list)[static_cast<std::size_t>(n) * 16383] = samples[n];
    }
    struct Case {
        std::string text;
        std::vector<GraphPoint> changeTrace;
    };
    const std::vector<GraphPoint> byOne{{0, 25}, {1, -50}, {3, 200}};
    const Case cases[] = {
        {"10", {{0, 25}, {1, 40}, {3, 65}}},
        {"-10", {{0, 25}, {1, 60}, {3, 35}}}, // the mirror of "10" about the centre line
        {" $A", {{0, 25}, {1, 40}, {3, 65}}}, // the integer text forms: blanks, hexadecimal
        {"abc", byOne},
        {"", byOne},
        {"0", byOne},
        {"10x", byOne},
        {"99999999999", byOne}, // outside the 32-bit range
    };
    for (const Case& c : cases) {
        plot::ComputeGraph(*list, 4, 100, c.text, graph);
        EXPECT_THAT(graph.changeTrace, ElementsAreArray(c.changeTrace))
            << "divisor text \"" << c.text << "\"";
    }
}

TEST_F(GraphGeometryTest, ChangesRoundHalfToEven) {
    // Divisor 2 and changes 1, 3, 5, -1, -3, -5 give exactly 0.5, 1.5, 2.5, -0.5, -1.5, -2.5.
    const std::int32_t samples[] = {0, 1, 4, 9, 8, 5, 0};
    for (int n = 0; n < 7; ++n) {
        (*list)[static_cast<std::size_t>(n) * 10922] = samples[n]; // W = 6: STEP 10922
    }
    plot::ComputeGraph(*list, 6, 100, "2", graph);
    EXPECT_THAT(graph.changeTrace,
                ElementsAre(GraphPoint{0, 25}, GraphPoint{1, 50}, GraphPoint{2, 48}, GraphPoint{3, 48},
                            GraphPoint{4, 50}, GraphPoint{5, 52}, GraphPoint{6, 52}));
}

TEST_F(GraphGeometryTest, HugeChangesArePinnedToTheCoordinateRange) {
    // A jump across the whole 32-bit range, undivided, is far outside int: the point goes to the far end in
    // the right direction instead of wrapping around.
    (*list)[0] = std::numeric_limits<std::int32_t>::min();
    (*list)[65535] = std::numeric_limits<std::int32_t>::max();
    plot::ComputeGraph(*list, 1, 280, "1", graph);
    EXPECT_THAT(graph.changeTrace,
                ElementsAre(GraphPoint{0, 70}, GraphPoint{1, std::numeric_limits<int>::min()}));
    plot::ComputeGraph(*list, 1, 280, "-1", graph);
    EXPECT_THAT(graph.changeTrace,
                ElementsAre(GraphPoint{0, 70}, GraphPoint{1, std::numeric_limits<int>::max()}));
}

TEST_F(GraphGeometryTest, NoWidthDrawsNothing) {
    for (const int width : {0, -1}) {
        plot::ComputeGraph(*list, 348, 280, "10", graph); // leaves points behind to be cleared
        plot::ComputeGraph(*list, width, 280, "10", graph);
        EXPECT_TRUE(graph.centreLine.empty()) << "W = " << width;
        EXPECT_TRUE(graph.positionTrace.empty()) << "W = " << width;
        EXPECT_TRUE(graph.changeTrace.empty()) << "W = " << width;
    }
}

} // namespace
