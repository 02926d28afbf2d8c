// The graph window: its controls, the position rings, hiding on close, and what a repaint puts on screen.
#include "error_guard.h"
#include "plot.h"

#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <gmock/gmock.h>
#include <memory>

namespace {

// Gives each test a fresh graph window and records error messages in a list. The presenter goes in
// before the window is built, so a message raised during construction is caught too, and TearDown
// fails the test if one was. The window itself is destroyed after TearDown, together with the
// fixture, when the earlier presenter is already back.
class GraphWindow : public ::testing::Test {
protected:
    void SetUp() override {
        previous = hal::SetErrorPresenter([this](const std::string& message) { shown.push_back(message); });
        graph = std::make_unique<plot::TForm1>();
    }
    void TearDown() override {
        EXPECT_THAT(shown, ::testing::IsEmpty());
        // The lambda captures this fixture, so leaving it installed would let a later error write
        // into a destroyed object.
        hal::SetErrorPresenter(previous);
    }

    std::vector<std::string> shown;
    hal::ErrorPresenter previous;
    std::unique_ptr<plot::TForm1> graph;
};

TEST_F(GraphWindow, StartsHiddenAsDesigned) {
    EXPECT_EQ(plot::Form1, graph.get());
    EXPECT_FALSE(graph->isVisible());
    EXPECT_EQ(graph->windowTitle(), "Graph");
    EXPECT_EQ(graph->size(), QSize(348, 280));
    EXPECT_EQ(graph->PaintBox1->geometry(), QRect(0, 0, 348, 280));
    EXPECT_EQ(graph->Edit1->geometry(), QRect(0, 0, 32, 23));
    EXPECT_EQ(graph->Edit1->text(), "10");
    EXPECT_TRUE(graph->Timer1->isActive());
    EXPECT_EQ(graph->Timer1->interval(), 1000);
    EXPECT_EQ(graph->POSITION, 0);

    // A visible widget gets its resize event at once, a hidden one not before it is shown, so the
    // window is shown first.
    graph->show();
    graph->resize(500, 300);
    EXPECT_EQ(graph->PaintBox1->geometry(), QRect(0, 0, 500, 300));
}

TEST_F(GraphWindow, FormCreateClearsEverything) {
    graph->AddCord(5, -5);
    // ARRAY_SIZE is the highest index, not the count. AddCord has dirtied entry 0 and moved
    // POSITION to 1; these writes dirty the far end, so a clear that stops one entry short fails.
    graph->POS_LIST_H[plot::ARRAY_SIZE] = 1;
    graph->POS_LIST_V[plot::ARRAY_SIZE] = 1;
    plot::PREVHOR = 3.5;
    graph->FormCreate(graph.get());
    EXPECT_EQ(graph->POSITION, 0);
    EXPECT_EQ(plot::PREVHOR, 0.0);
    EXPECT_THAT(graph->POS_LIST_H, ::testing::Each(0));
    EXPECT_THAT(graph->POS_LIST_V, ::testing::Each(0));
}

TEST_F(GraphWindow, AddCordWrapsAfterTheLastEntry) {
    // ARRAY_SIZE + 1 calls fill the ring exactly once and bring POSITION back to 0. The opposite
    // signs would expose swapped lists.
    for (std::int32_t i = 0; i <= plot::ARRAY_SIZE; ++i)
        graph->AddCord(i, -i);
    EXPECT_EQ(graph->POSITION, 0);
    EXPECT_EQ(graph->POS_LIST_H[0], 0);
    EXPECT_EQ(graph->POS_LIST_H[plot::ARRAY_SIZE], plot::ARRAY_SIZE);
    EXPECT_EQ(graph->POS_LIST_V[plot::ARRAY_SIZE], -plot::ARRAY_SIZE);

    graph->AddCord(77, 88);
    EXPECT_EQ(graph->POSITION, 1);
    EXPECT_EQ(graph->POS_LIST_H[0], 77);
    EXPECT_EQ(graph->POS_LIST_V[0], 88);
    // Entry 1 still holds the value of the first lap: wrapping overwrites one entry per call and
    // does not clear the ring.
    EXPECT_EQ(graph->POS_LIST_H[1], 1);
}

TEST_F(GraphWindow, ClosingOnlyHides) {
    graph->show();
    ASSERT_TRUE(graph->isVisible());
    // The window object must survive the close, because the fixture still owns it and deletes it
    // later.
    EXPECT_TRUE(graph->close());
    EXPECT_FALSE(graph->isVisible());
    EXPECT_EQ(plot::Form1, graph.get());
    graph->show();
    EXPECT_TRUE(graph->isVisible());
}

struct Pixel {
    QPoint at;
    QColor colour;
};

struct Drawing {
    const char* what;
    std::int32_t base;        // every entry
    std::int32_t stepFrom100; // added to the entries from column 100 on
    const char* divisor;
    std::vector<Pixel> pixels; // a background pixel is given as an invalid colour
};

// 348 x 280: centre line at 140, both traces start at (0, 70); column N reads entry N * 188.
TEST_F(GraphWindow, RepaintDrawsTheTraces) {
    const QColor black(0, 0, 0), blue(0, 0, 255), green(0, 128, 0), none;
    const std::int32_t quarter = 4194304; // a quarter of the full scale: 70 pixels above the bottom
    const Drawing cases[] = {
        {"fresh list: the first trace drops from the start point to the bottom edge",
         0,
         0,
         "10",
         {{{0, 100}, blue}, {{0, 279}, blue}, {{174, 140}, black}, {{347, 140}, black}, {{174, 100}, none}}},
        {"a quarter of the scale: the first trace runs at 210",
         quarter,
         0,
         "10",
         {{{174, 210}, blue}, {{347, 210}, blue}, {{174, 279}, none}, {{174, 140}, black}}},
        {"a rise of 700 over divisor 10: the change trace reaches (100, 70)",
         quarter,
         700,
         "10",
         {{{50, 70}, green}, {{99, 70}, green}, {{150, 70}, none}, {{174, 210}, blue}}},
        {"an unreadable divisor counts as 1", quarter, 70, "abc", {{{50, 70}, green}, {{150, 70}, none}}},
    };
    for (const auto& drawing : cases) {
        SCOPED_TRACE(drawing.what);
        graph->POS_LIST_H.fill(drawing.base);
        // Entry 18800 is the sample of column 100, so the one change lies between columns 99 and
        // 100. A rise of 700 over divisor 10 puts its point at y = 140 - 70 = 70, level with the
        // start point, which gives a flat line from column 0 to 100 and nothing after it.
        for (std::size_t i = 100 * 188; i < graph->POS_LIST_H.size(); ++i)
            graph->POS_LIST_H[i] += drawing.stepFrom100;
        graph->Edit1->setText(QString::fromLatin1(drawing.divisor));
        // grab() paints the widget without needing it on screen. The size check that follows makes
        // sure image pixels and widget coordinates agree.
        const QImage image = graph->grab().toImage();
        ASSERT_EQ(image.size(), QSize(348, 280));
        const QColor background = graph->palette().color(QPalette::Window);
        for (const auto& pixel : drawing.pixels) {
            const QColor expected = pixel.colour.isValid() ? pixel.colour : background;
            EXPECT_EQ(image.pixelColor(pixel.at).name().toStdString(), expected.name().toStdString())
                << pixel.at.x() << "," << pixel.at.y();
        }
    }
}

// At width 348 the step is 188, and column 348 reads entry 65424, the last one a repaint uses.
// PREVHOR must still hold that sample after painting.
TEST_F(GraphWindow, RepaintLeavesTheLastPlottedSampleBehind) {
    graph->POS_LIST_H[348 * 188] = 123;
    graph->POS_LIST_H[348 * 188 + 1] = 456; // not plotted
    graph->grab();
    EXPECT_EQ(plot::PREVHOR, 123.0);
}

} // namespace
