// The console and the graph window driving the simulated controller, as a user would: connect, drive,
// watch, switch to manual mode, talk in the terminal, log, replay the log, and unplug while connected.
#include "e2e_fixture.h"
#include "log_line.h"
#include "report_format.h"
#include "report_log.h"

#include <QCheckBox>
#include <QLabel>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

using testing::ElementsAre;

// Text that is not a decimal integer, including an empty field, gives -1, so the waits for a
// positive threshold simply go on until the first number appears. A real reading of -1 looks the
// same, so the result cannot be used to detect a bad field.
std::int32_t Shown(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok ? value : -1;
}

// The split keeps empty parts: an empty memo gives one empty line, and text that ends in a line
// break gives an extra empty line at the end. The terminal test relies on this when it counts
// lines.
std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    for (const auto& line : memo->toPlainText().split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}

TEST_F(EndToEnd, ConnectsToTheSimulatedControllerDrivesItAndWatchesItMove) {
    StartDemo();
    EXPECT_THAT(Entries(), ElementsAre(ControllerEntry)) << "the other vendor's device is left out";
    // Both outputs are entered before connecting because the write check below expects these
    // values from the very first command onwards.
    Type(console->AnOut1_R, "300");
    Type(console->AnOut2_R, "50");
    Connect();

    auto& controller = *demo->Controller();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller.State().ra >= 150'000 && Shown(console->pos_R) >= 150'000; }, WaitLimitMs));
    // Both axes move at their outputs' pace, and the fields never show more than the controller has done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(console->pos_D) >= 25'000; }, WaitLimitMs));
    // This is read after the fields have been waited for. Both axes run forwards and no events are
    // handled from here on, so the controller can only be level with or ahead of what the fields
    // show.
    const auto state = controller.State();
    EXPECT_EQ(state.out1, 300);
    EXPECT_EQ(state.out2, 50);
    EXPECT_LE(Shown(console->pos_R), state.ra);
    EXPECT_LE(Shown(console->pos_D), state.de);
    // The outputs 300 and 50 give the ratio 6. Integer division drops the remainder: 150000 / 6 is
    // 25000, the same pair of numbers the two waits above use.
    EXPECT_EQ(state.ra / 6, state.de / 1) << "RA moves six times as fast as DE";

    // Every tick put a watchdog report and then the command on the wire, and nothing else.
    const auto writes = controller.Device()->Writes();
    // Twenty writes are ten ticks' pairs, which keeps the loop below from passing on an empty or
    // very short record.
    ASSERT_GE(writes.size(), 20u);
    const std::vector<std::uint8_t> watchdog{0, 0xF0, 0, 0, 0, 0, 0, 0, hal::WD_MARKER};
    // The outputs travel high byte first: 300 is 0x012C and 50 is 0x0032.
    const std::vector<std::uint8_t> command{0, 0x05, 0x01, 0x2C, 0x00, 0x32, 0, 0, 0};
    // Sends before the connection are dropped, so the record starts with the first tick's pair.
    for (std::size_t i = 0; i + 1 < writes.size(); i += 2) {
        ASSERT_EQ(writes[i].bytes, watchdog) << i;
        ASSERT_EQ(writes[i + 1].bytes, command) << i;
    }

    // The graph's list fills with the RA positions.
    EXPECT_GT(graph->POSITION, 10);
    EXPECT_GT(graph->POS_LIST_H[static_cast<std::size_t>(graph->POSITION - 1)], 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(usbErrors.empty());
}

TEST_F(EndToEnd, ManualModeSendsNothingAndTheControllersWatchdogStopsIt) {
    StartDemo();
    Type(console->AnOut1_R, "300");
    Type(console->AnOut2_R, "-20");
    Connect();
    auto& controller = *demo->Controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.State().out1 == 300; }, WaitLimitMs));

    // The box starts checked, so one click turns the automatic sending off.
    QTest::mouseClick(console->WachDog, Qt::LeftButton);
    ASSERT_FALSE(console->WachDog->isChecked());
    // Counted once the box is off, so a write by any later tick shows up as a difference in the
    // comparison below.
    const auto written = controller.Device()->Writes().size();
    // No stop command is sent here. The outputs can reach 0 only because the controller misses its
    // watchdog reports and acts by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.State().watchdogExpired; }, WaitLimitMs));
    EXPECT_EQ(controller.State().out1, 0);
    EXPECT_EQ(controller.State().out2, 0);
    // The fields show the outputs the controller reports: stopped.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return console->AnOut1_R->text() == "0" && console->AnOut2_R->text() == "0"; }, WaitLimitMs));
    EXPECT_EQ(controller.Device()->Writes().size(), written) << "manual mode writes nothing";

    const auto stopped = controller.State();
    // Thirty further reports give the axes time to move if they still could, and show that the
    // console keeps receiving in manual mode.
    ASSERT_TRUE(WaitForReports(30));
    EXPECT_EQ(controller.State().ra, stopped.ra);
    EXPECT_EQ(controller.State().de, stopped.de);
    EXPECT_TRUE(errors.empty());
}

TEST_F(EndToEnd, TerminalRoundTripShowsTheAnswerOnItsOwnLine) {
    StartDemo();
    // Zero outputs keep both axes at their starting point, which the expected answer "RA 0 DE 0"
    // depends on.
    Type(console->AnOut1_R, "0");
    Type(console->AnOut2_R, "0");
    Connect();
    RevealTerminal();
    Type(console->Edit2, "AT");
    QTest::mouseClick(console->Button1, Qt::LeftButton); // send+cr
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->Memo1->toPlainText().contains("OK"); }, WaitLimitMs));
    // The console leaves "AT" in the entry line. Type selects everything first, so "pos" replaces
    // it and is not appended to it.
    Type(console->Edit2, "pos");
    QTest::mouseClick(console->Button1, Qt::LeftButton);
    // "OK" and its line break already count as two lines, the second one empty. A third line
    // exists only after another break, so lines[1] is complete when it is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return MemoLines(console->Memo1).size() >= 3; }, WaitLimitMs));
    const auto lines = MemoLines(console->Memo1);
    EXPECT_EQ(lines[0], "OK");
    EXPECT_THAT(lines[1], testing::StartsWith("RA 0 DE 0"));
    EXPECT_EQ(console->Edit2->text(), "pos") << "the entry line is not cleared";
}

// Logs what the console receives while it talks to the simulated controller: reports of every kind,
// including the terminal's answer. Returns the log file's name and leaves the received payloads in
// `logged`.
std::string LogASession(hal::Tdev_int& console, std::vector<THidData>& received,
                        std::vector<THidData>& logged) {
    QTest::mouseClick(console.B_Log, Qt::LeftButton);
    EXPECT_EQ(console.B_Log->text(), "Log stop");
    const std::size_t from = received.size(); // nothing is handled between the click and this line
    Type(console.Edit2, "VER");
    QTest::mouseClick(console.Button1, Qt::LeftButton);
    // Both conditions look only at what has come since the log was opened, so the log holds a text
    // answer and at least two status reports of type 0x00. EXPECT is used because ASSERT cannot
    // return from a function that has a result.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return console.Memo1->toPlainText().contains("simulated") &&
                   std::count_if(
                       received.begin() + static_cast<std::ptrdiff_t>(from), received.end(),
                       [](const THidData& p) { return p[0] == hal::KIND_STATUS && p[7] == 0x00; }) >= 2;
        },
        WaitLimitMs));
    QTest::mouseClick(console.B_Log, Qt::LeftButton);
    EXPECT_EQ(console.B_Log->text(), "Log write");
    // No events are handled between the stopping click and this copy, so the range ends where the
    // log ends.
    logged.assign(received.begin() + static_cast<std::ptrdiff_t>(from), received.end());
    // The name comes from the selected entry, made fit for a file name: "04D8:5A4B" in the list
    // becomes "04D8_5A4B" in the name.
    return hal::SafeLogFileName(console.ComboBox1->currentText().toStdString());
}

TEST_F(EndToEnd, TheLogFileReadsBackAsThePayloadsReceived) {
    StartDemo();
    Type(console->AnOut1_R, "-300");
    Connect();
    RevealTerminal();
    std::vector<THidData> logged;
    const std::string file = LogASession(*console, received, logged);
    EXPECT_EQ(file, "Mount controller (simulated) ZK-SIM-0001 VID 04D8_5A4B.log");

    std::ifstream in(file);
    std::vector<THidData> parsed;
    for (std::string line; std::getline(in, line);) {
        const auto read = sim::ParseLogLine(line);
        ASSERT_TRUE(read.has_value()) << line;
        parsed.push_back(read->payload);
    }
    // Comparing the vectors checks the number, the order and every byte of the payloads. The
    // counts below make sure that each kind of report took part.
    EXPECT_EQ(parsed, logged);
    const auto count = [&](std::uint8_t kind) {
        return std::count_if(parsed.begin(), parsed.end(), [&](const THidData& p) { return p[0] == kind; });
    };
    EXPECT_GT(count(hal::KIND_POSITION), 0);
    EXPECT_GT(count(hal::KIND_STATUS), 0);
    EXPECT_GT(count(hal::KIND_TEXT), 0);
}

TEST_F(EndToEnd, AReplayedLogReproducesTheSessionAtTheConsole) {
    StartDemo();
    Type(console->AnOut1_R, "-300");
    Type(console->AnOut2_R, "40");
    Connect();
    RevealTerminal();
    std::vector<THidData> logged;
    const std::string file = LogASession(*console, received, logged);
    ASSERT_FALSE(logged.empty());
    // The replay needs a new bus and new windows. OpenWindows clears `received`, so the session is
    // compared through its own copy in `logged`.
    CloseWindows();

    std::ifstream in(file);
    auto log = sim::ReadReportLog(in);
    EXPECT_EQ(log.skippedLines, 0u);
    StartReplay(std::move(log.items));
    EXPECT_THAT(Entries(), ElementsAre(PlaybackEntry));
    Connect();
    // A finished player has only handed out its reports; the console may still have some to
    // handle, so both conditions are needed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return replay->Player().State().finished() && received.size() == logged.size(); },
        WaitLimitMs));
    EXPECT_EQ(received, logged);

    // What the console shows at the end is what the session's last reports said.
    std::int32_t ra = 0;
    std::int32_t de = 0;
    THidData lastShown{};
    // The last report for an axis wins. A position report sets both axes, a status report only the
    // one its byte 7 selects: positions 100 and 5 followed by an RA status of 120 leave 120 and 5.
    // Text reports change neither the positions nor the line expected in Edit1.
    for (const auto& p : logged) {
        if (p[0] == hal::KIND_POSITION) {
            const auto positions = hal::DecodePositionReport(p);
            ra = positions.ra;
            de = positions.de;
        } else if (p[0] == hal::KIND_STATUS && p[7] == 0x00) {
            ra = std::get<hal::RaHighRes>(hal::DecodeStatusReport(p)).position;
        } else if (p[0] == hal::KIND_STATUS && p[7] == 0x01) {
            de = std::get<hal::DeHighRes>(hal::DecodeStatusReport(p)).position;
        }
        if (p[0] == hal::KIND_POSITION || p[0] == hal::KIND_STATUS)
            lastShown = p;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(console->pos_R) == ra && Shown(console->pos_D) == de; },
                                WaitLimitMs))
        << console->pos_R->text().toStdString() << " " << console->pos_D->text().toStdString();
    EXPECT_EQ(console->Edit1->text().toStdString(), hal::ReportLine(lastShown));
    EXPECT_TRUE(console->Memo1->toPlainText().contains(QString::fromUtf8(
        sim::MountController::VersionLine.data(), sim::MountController::VersionLine.size())));
}

TEST_F(EndToEnd, UnpluggingWhileConnectedEndsTheConnectionAndPluggingBackReconnects) {
    StartDemo();
    Connect();
    ASSERT_TRUE(WaitForReports(5));

    demo->TogglePlug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->ComboBox1->count() == 0; }, WaitLimitMs))
        << "the list follows the unplug";
    // The list and the connection are waited for separately, since an empty list does not yet mean
    // that the connection has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console->HidDevice1->GetConnected(); }, WaitLimitMs));
    EXPECT_EQ(console->B_connect->text(), "Disconnect") << "the caption changes only by clicks";
    // Taken after the connection has ended, so the count must stay the same until the user
    // connects again, even with the device back in the list.
    const std::size_t handled = received.size();

    demo->TogglePlug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->ComboBox1->count() == 1; }, WaitLimitMs));
    EXPECT_EQ(received.size(), handled) << "no report handled after the connection ended";
    EXPECT_THAT(Entries(), ElementsAre(ControllerEntry));

    // Connect insists on the caption "Connect", so this click has to come first.
    QTest::mouseClick(console->B_connect, Qt::LeftButton); // "Disconnect": only the caption changes
    Connect();
    ASSERT_TRUE(WaitForReports(5));
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace e2e
