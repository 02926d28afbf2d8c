// The graph draws what the report handler feeds it: position reports through AddCord, status reports at the
// console's own index.
#include "console_fixture.h"

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>

namespace consoletest {
namespace {

struct Pixel {
    QPoint at;
    QColor colour; // invalid: the background
};

TEST_F(ConsoleTest, GraphPlotsTheFedPositions) {
    Start();
    const std::int32_t quarter = 0x400000; // 70 pixels above the bottom of 280
    // Columns are 188 entries apart at 348 pixels: columns 0 to 2 read positions of these reports.
    for (int i = 0; i <= 2 * 188; ++i)
        Feed(Payload(0x05, 0, 0x40, 0, 0, 0, 0, 0));
    // Column 50 reads the entry a status report stores at the console's index: half the scale.
    hal::CNT_RA = 50 * 188;
    Feed(Payload(0x04, 0, 0x80, 0, 0, 0, 0, 0x00));
    ASSERT_EQ(graph->POS_LIST_H[2 * 188], quarter);
    // A divisor that keeps the change trace on the centre line, away from the pixels checked.
    graph->Edit1->setText("100000000");

    const QImage image = graph->grab().toImage();
    ASSERT_EQ(image.size(), QSize(348, 280));
    const QColor black(0, 0, 0), blue(0, 0, 255), green(0, 128, 0), background;
    const Pixel pixels[] = {
        {{1, 210}, blue},    {{2, 210}, blue},         {{50, 150}, blue},       {{20, 140}, green},
        {{100, 140}, black}, {{100, 210}, background}, {{50, 100}, background},
    };
    const QColor window = graph->palette().color(QPalette::Window);
    for (const auto& pixel : pixels) {
        const QColor expected = pixel.colour.isValid() ? pixel.colour : window;
        EXPECT_EQ(image.pixelColor(pixel.at).name().toStdString(), expected.name().toStdString())
            << pixel.at.x() << "," << pixel.at.y();
    }
}

} // namespace
} // namespace consoletest
