// Incoming reports: what each kind changes in the console state, the controls and the graph, the terminal's
// text across reports, and reports arriving from a connected device.
#include "console_fixture.h"
#include "terminal_memo.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <optional>

namespace consoletest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What a sequence of reports leaves behind, starting from a fresh console with Edit1 reading "before".
struct Incoming {
    const char* what;
    // Fed in this order to one console, so later reports build on the positions and the text of
    // earlier ones.
    std::vector<THidData> reports;
    std::string memo = "";
    std::int32_t ra = 0;
    std::int32_t de = 0;
    std::uint16_t out1 = 0;
    std::uint16_t out2 = 0;
    std::uint8_t digital = 0;
    std::uint8_t out3 = 0;
    bool highRes = false;
    bool invRa = false;
    bool invDe = false;
    // The bytes of the last position or status report in hexadecimal. Text and undecoded reports
    // leave the field alone, which is why "before" is the default.
    std::string edit1 = "before";
    // The last byte of the latest report, whatever its kind; for a full text report it is the
    // seventh character, such as 'z'.
    std::uint8_t state = 0;
    // Both kinds of report write here, each at its own index. In the "position" case the status
    // report stores 1 in entry 0, then the position report overwrites it with 10.
    std::vector<std::int32_t> listH = {}; // entries 0, 1, ... of the graph's horizontal list
    std::vector<std::int32_t> listV = {};
    // Goes up by one for each status report, also for those that carry no position.
    std::int32_t cntRa = 0;
};

// Names the failing case in the output, where the test itself is only called Case and a number.
void PrintTo(const Incoming& in, std::ostream* os) {
    *os << in.what;
}

class IncomingReport : public ConsoleTest, public ::testing::WithParamInterface<Incoming> {};

TEST_P(IncomingReport, UpdatesTheConsole) {
    const Incoming& in = GetParam();
    Start();
    // A text no report can produce, so that a field left untouched can be told from one that was
    // rewritten.
    console->Edit1->setText("before");
    for (const auto& report : in.reports)
        Feed(report);
    EXPECT_EQ(console->Memo1->toPlainText().toStdString(), in.memo);
    EXPECT_EQ(hal::TEL_RA, in.ra);
    EXPECT_EQ(hal::TEL_DE, in.de);
    EXPECT_EQ(hal::C_AN_OUT1_R, in.out1);
    EXPECT_EQ(hal::C_AN_OUT2_R, in.out2);
    EXPECT_EQ(hal::DIG_OUT_R, in.digital);
    EXPECT_EQ(hal::AN_OUT3_R, in.out3);
    EXPECT_EQ(console->HighRes->isChecked(), in.highRes);
    EXPECT_EQ(console->inv_RA->isChecked(), in.invRa);
    EXPECT_EQ(console->inv_DE->isChecked(), in.invDe);
    EXPECT_EQ(console->Edit1->text().toStdString(), in.edit1);
    EXPECT_EQ(hal::STATE_R, in.state);
    // Only the entries a case lists are compared; a case with an empty list checks nothing here.
    for (std::size_t i = 0; i < in.listH.size(); ++i)
        EXPECT_EQ(graph->POS_LIST_H[i], in.listH[i]) << "horizontal entry " << i;
    for (std::size_t i = 0; i < in.listV.size(); ++i)
        EXPECT_EQ(graph->POS_LIST_V[i], in.listV[i]) << "vertical entry " << i;
    // Position reports alone move the graph's own index and add a vertical entry, so the length of
    // listV is also the expected index. A case must therefore list one vertical entry for each
    // position report.
    EXPECT_EQ(graph->POSITION, static_cast<std::int32_t>(in.listV.size()));
    EXPECT_EQ(hal::CNT_RA, in.cntRa);
    // The previous position must have caught up with the current one once the last report is
    // handled.
    EXPECT_EQ(hal::PREV_RA, in.ra);
    EXPECT_EQ(hal::PREV_DE, in.de);
    EXPECT_THAT(errors, IsEmpty());
}

// Position reports skip byte 1, then give RA and DE as three bytes each: 00 01 00 is 256, and FF
// FF FF is 16777215, not -1. In status reports the last byte selects the meaning: with 0xC7, byte
// 1 counts in steps of four, so 0xFF gives 255 * 4 = 1020. E2 82 and AC make one character over
// two reports. A byte that cannot be decoded shows as the replacement character, and a line feed
// as a visible symbol, so only carriage returns start lines.
INSTANTIATE_TEST_SUITE_P(
    Reports, IncomingReport,
    ::testing::Values(
        Incoming{.what = "text: a carriage return starts the next line",
                 .reports = {Payload(0x06, 'H', 'e', 'l', 'l', 'o', 0x0D, 0),
                             Payload(0x06, 'W', 0, 0, 0, 0, 0, 0)},
                 .memo = "Hello\nW"},
        Incoming{.what = "text: a zero byte ends the report's text",
                 .reports = {Payload(0x06, 'H', 'i', 0x0D, 0, 'A', 'B', 'C'),
                             Payload(0x06, 0, 'x', 0, 0, 0, 0, 9)},
                 .memo = "Hi\n",
                 .state = 9},
        Incoming{.what = "text: a first carriage return starts the first line",
                 .reports = {Payload(0x06, 0x0D, 'A', 0x0D, 0x0D, 'B', 0, 0)},
                 .memo = "A\n\nB"},
        Incoming{
            .what = "text: a character split over two reports",
            .reports = {Payload(0x06, 'a', 0xE2, 0x82, 0, 0, 0, 0), Payload(0x06, 0xAC, 'b', 0, 0, 0, 0, 0)},
            .memo = "a\xE2\x82\xAC"
                    "b"},
        Incoming{.what = "text: bad bytes, a cut character and a line feed inside the line",
                 .reports = {Payload(0x06, 0xFF, 'x', 0xC3, 0x0D, 'y', 0x0A, 'z')},
                 .memo = "\xEF\xBF\xBDx\xEF\xBF\xBD\ny\xE2\x90\x8Az",
                 .state = 'z'},
        Incoming{.what = "text: markup stays text",
                 .reports = {Payload(0x06, '<', 'b', '>', '&', 'l', 't', ';')},
                 .memo = "<b>&lt;",
                 .state = ';'},
        Incoming{.what = "position",
                 .reports = {Payload(0x04, 0, 0, 0, 1, 0, 0, 0x00), Payload(0x05, 0, 0, 0, 0x0A, 0, 0, 0x14)},
                 .ra = 10,
                 .de = 20,
                 .edit1 = "05,00,00,00,0A,00,00,14,",
                 .state = 0x14,
                 .listH = {10},
                 .listV = {20},
                 .cntRa = 1},
        Incoming{.what = "positions are 24-bit unsigned",
                 .reports = {Payload(0x05, 0xEE, 0, 0x01, 0, 0xFF, 0xFF, 0xFF)},
                 .ra = 256,
                 .de = 16777215,
                 .edit1 = "05,EE,00,01,00,FF,FF,FF,",
                 .state = 0xFF,
                 .listH = {256},
                 .listV = {16777215}},
        Incoming{.what = "a position going down ticks its indicator",
                 .reports = {Payload(0x05, 0, 0, 0, 10, 0, 0, 20), Payload(0x05, 0, 0, 0, 9, 0, 0, 20)},
                 .ra = 9,
                 .de = 20,
                 .invRa = true,
                 .edit1 = "05,00,00,00,09,00,00,14,",
                 .state = 20,
                 .listH = {10, 9},
                 .listV = {20, 20}},
        Incoming{.what = "an unchanged position ticks nothing",
                 .reports = {Payload(0x05, 0, 0, 0, 10, 0, 0, 20), Payload(0x05, 0, 0, 0, 10, 0, 0, 19)},
                 .ra = 10,
                 .de = 19,
                 .invDe = true,
                 .edit1 = "05,00,00,00,0A,00,00,13,",
                 .state = 19,
                 .listH = {10, 10},
                 .listV = {20, 19}},
        Incoming{.what = "status: RA at high resolution",
                 .reports = {Payload(0x04, 0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0x00)},
                 .ra = -5,
                 .highRes = true,
                 .invRa = true,
                 .edit1 = "04,FF,FF,FF,FB,00,00,00,",
                 .listH = {-5},
                 .cntRa = 1},
        Incoming{.what = "status: DE at high resolution, then a position unticks High Res",
                 .reports = {Payload(0x04, 0x00, 0x01, 0x00, 0x00, 0, 0, 0x01),
                             Payload(0x05, 0, 0, 0, 0, 0, 0, 0)},
                 .de = 0,
                 .invDe = true,
                 .edit1 = "05,00,00,00,00,00,00,00,",
                 .listH = {0},
                 .listV = {0},
                 .cntRa = 1},
        Incoming{.what = "status: reported outputs",
                 .reports = {Payload(0x04, 0x01, 0x2C, 0x00, 0x64, 0, 0, 0x80)},
                 .out1 = 300,
                 .out2 = 100,
                 .edit1 = "04,01,2C,00,64,00,00,80,",
                 .state = 0x80,
                 .listH = {0},
                 .cntRa = 1},
        Incoming{
            .what = "status: output 2 coarse, digital outputs, output 2 high byte, nothing",
            .reports = {Payload(0x04, 0xFF, 0, 0, 0, 0, 0, 0xC7), Payload(0x04, 0x5A, 0, 0, 0, 0, 0, 0x40),
                        Payload(0x04, 0x12, 0, 0, 0, 0, 0, 0x3F), Payload(0x04, 0x77, 1, 2, 3, 4, 5, 0x2A)},
            .out2 = 1020,
            .digital = 0x5A,
            .out3 = 0x12,
            .edit1 = "04,77,01,02,03,04,05,2A,",
            .state = 0x2A,
            .listH = {0, 0, 0, 0},
            .cntRa = 4},
        Incoming{.what = "an undecoded kind changes only STATE_R",
                 .reports = {Payload(0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x33)},
                 .state = 0x33}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class IncomingReports : public ConsoleTest {
protected:
    // The controller's text, seven bytes a report as it sends it (the text holds no zero byte).
    void FeedText(std::string_view text) {
        while (!text.empty()) {
            // The bytes not filled below stay zero, which ends the text of a last, shorter report.
            THidData report{0x06};
            // Ten characters go out as a report of seven and one of three.
            const std::size_t take = std::min<std::size_t>(7, text.size());
            std::copy_n(text.begin(), take, report.begin() + 1);
            Feed(report);
            text.remove_prefix(take);
        }
    }
    // A text that ends in a line break gives an empty last line, which counts in the size.
    QStringList MemoLines() const { return console->Memo1->toPlainText().split(u'\n'); }
};

TEST_F(IncomingReports, ALongLineGoesOnOnTheNextDisplayLinesWholeAndInOrder) {
    Start();
    // Taken from the class, so the test follows a change of the limit.
    constexpr int bound = hal::TerminalMemo::MAX_LINE_LENGTH;
    std::string text;
    // The running alphabet makes a lost, doubled or swapped piece show up in the comparison of the
    // joined text.
    for (int i = 0; i < 3 * bound + 100; ++i)
        text += static_cast<char>('a' + i % 26);
    FeedText(text);
    const QStringList lines = MemoLines();
    // Three full lines and one with the remaining 100 characters.
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i].size(), bound) << "display line " << i;
    // Joined without a separator: the breaks are for display only and must neither add nor drop a
    // character.
    EXPECT_EQ(lines.join(QString()).toStdString(), text);

    // A character outside the basic plane is never cut in two at the bound; a carriage return still starts
    // a line of its own.
    FeedText("\r" + std::string(bound - 1, 'x') + "\xF0\x9F\x98\x80y\rz");
    const QStringList after = MemoLines();
    ASSERT_EQ(after.size(), 7);
    EXPECT_EQ(after[4], QString(bound - 1, u'x'));
    EXPECT_EQ(after[5], QString::fromUtf8("\xF0\x9F\x98\x80y"));
    EXPECT_EQ(after[6], "z");
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(IncomingReports, TheTerminalKeepsTheNewestLines) {
    Start();
    constexpr int kept = hal::TerminalMemo::MAX_LINES;
    std::string text;
    // Each line holds its own number, so the lines that remain tell which were dropped.
    for (int i = 0; i < kept + 500; ++i)
        text += std::to_string(i) + "\r";
    FeedText(text + "end");
    const QStringList lines = MemoLines();
    // The text makes kept + 501 lines: the numbers 0 to kept + 499 and "end". Dropping the oldest
    // 501 removes 0 to 500, so the first line left is 501 and the last number stands just before
    // "end".
    ASSERT_EQ(lines.size(), kept);
    EXPECT_EQ(lines.front(), QString::number(501));
    EXPECT_EQ(lines[kept - 2], QString::number(kept + 499));
    EXPECT_EQ(lines.back(), "end");
}

TEST_F(IncomingReports, AfterTheUserEmptiesTheTerminalACarriageReturnStartsTheFirstLine) {
    Start();
    FeedText("A\rB");
    console->Memo1->selectAll();
    // Deletes through the widget as a user would, so the terminal is not told by a call of its own
    // that it is empty.
    QTest::keyClick(console->Memo1, Qt::Key_Delete);
    ASSERT_EQ(console->Memo1->toPlainText(), "");
    // The leading carriage return must add no blank line, just as in a fresh terminal; otherwise
    // the text would be "\nC\nD".
    FeedText("\rC\rD");
    EXPECT_EQ(console->Memo1->toPlainText(), "C\nD");
}

TEST_F(IncomingReports, AnErrorInTheReportHandlerIsShownOnlyAfterItReturned) {
    // Plugged in before Start, so the first scan lists it and Connect has an entry to use.
    const auto device = Plug();
    Start();
    Connect(device);
    graph.reset(); // a position report then fails to reach the graph
    // The handler as the reader calls it: it must return before any box is shown, or the reader would wait
    // on the box while the device's queue overflows.
    console->HidDevice1->OnHidData()(console->HidDevice1, 0, Payload(0x05, 0, 0, 0, 10, 0, 0, 20));
    EXPECT_THAT(errors, IsEmpty());
    // The console takes the position over before it turns to the graph, so the failure there does
    // not lose it.
    EXPECT_EQ(hal::TEL_RA, 10);
    // The message waits in the event queue; this lets it through.
    QCoreApplication::processEvents();
    EXPECT_THAT(errors, ElementsAre("The graph window does not exist."));
}

TEST_F(IncomingReports, StatusReportsWrapTheirIndexIntoTheGraphList) {
    Start();
    // Puts 7 and 8 into entry 0 and moves the graph's index to 1, while the console's index stays
    // where it was.
    graph->AddCord(7, 8); // the graph's own index is not the console's
    // The last entry of the list. The next status report must fill it and then go on at 0, not
    // write past the end.
    hal::CNT_RA = 65535;
    Feed(Payload(0x04, 0, 0, 0, 11, 0, 0, 0x00));
    EXPECT_EQ(graph->POS_LIST_H[65535], 11);
    EXPECT_EQ(hal::CNT_RA, 0);
    Feed(Payload(0x04, 0, 0, 0, 12, 0, 0, 0x00));
    // The wrapped index overwrites the 7 that AddCord stored. The vertical 8 stays, because a
    // status report writes only the horizontal list.
    EXPECT_EQ(graph->POS_LIST_H[0], 12);
    EXPECT_EQ(hal::CNT_RA, 1);
    // Still where AddCord left it: two status reports have not moved the graph's index.
    EXPECT_EQ(graph->POSITION, 1);
    EXPECT_EQ(graph->POS_LIST_V[0], 8);
}

TEST_F(IncomingReports, ReportsFromTheConnectedDeviceReachTheConsole) {
    const auto device = Plug({.product = "Mount"});
    Start();
    // Returns only when the reader is blocked on the device, so the reports pushed below have
    // someone to take them.
    Connect(device);
    // The leading 0 is the report ID, so the kind comes second. C3 ends the first text and A9
    // opens the next; together they make one character, which must survive the way through the
    // reader.
    const std::vector<std::vector<std::uint8_t>> reports = {{0, 0x06, 'O', 'K', 0x0D, 0xC3, 0, 0},
                                                            {0, 0x06, 0xA9, 0, 0, 0, 0, 0, 0},
                                                            {0, 0x05, 0, 0, 0, 0x2A, 0, 0, 0x07},
                                                            {0, 0x04, 0x01, 0x2C, 0x00, 0x64, 0, 0, 0x80}};
    for (const auto& report : reports)
        device->PushInput(report);
    // Only the last report ends in 0x80, and reports are handled in order, so this value means
    // that the three before it have arrived too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hal::STATE_R == 0x80; }, WaitLimitMs));
    EXPECT_EQ(console->Memo1->toPlainText().toStdString(), "OK\n\xC3\xA9");
    // 0x2A from the position report; the status report after it carries outputs and must leave the
    // positions alone.
    EXPECT_EQ(hal::TEL_RA, 42);
    EXPECT_EQ(hal::TEL_DE, 7);
    EXPECT_EQ(hal::C_AN_OUT1_R, 300);
    EXPECT_EQ(console->Edit1->text(), "04,01,2C,00,64,00,00,80,");
    // No report was lost in the device's queue while the reader passed them on.
    EXPECT_EQ(device->DroppedReports(), 0u);
    EXPECT_THAT(errors, IsEmpty());
}

} // namespace
} // namespace consoletest
