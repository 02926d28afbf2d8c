// The round trip of a report log: zenitrak-cli monitors the simulated controller and logs it, and the
// console, as `zenitrak-console --replay FILE` sets it up, plays the log back and handles every report.
#include "dev_int.h"
#include "error_guard.h"
#include "hid_data_port.h"
#include "hid_device.h"
#include "params.h"
#include "plot.h"
#include "program_run.h"
#include "replay_bus.h"
#include "report_format.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using clitest::Finished;
using clitest::Program;
using hid::THidData;

// Each wait below ends as soon as its condition holds, so a passing run does not spend this time;
// it bounds a wait whose condition never comes true.
constexpr int WaitLimitMs = 30000;

TEST_F(Program, AMonitorLogPlaysBackAtTheConsole) {
    const Finished monitor =
        Run({"--simulate", "monitor", "--raw", "--log", "bench.log", "--seconds", "0.5"});
    ASSERT_EQ(monitor.status, 0) << monitor.err;

    // What the console's program entry does with --replay FILE.
    std::ifstream file("bench.log", std::ios::binary);
    sim::ReportLog log = sim::ReadReportLog(file);
    EXPECT_EQ(log.skippedLines, 0u);
    // The payloads are copied out here because log.items is moved into the replay bus further
    // down, and the comparison needs them after that.
    std::vector<THidData> logged;
    for (const auto& item : log.items)
        logged.push_back(item.payload);
    // With an empty log the comparisons below would hold trivially, so the test ends here unless
    // more than ten reports were logged.
    ASSERT_GT(logged.size(), 10u);
    // The log holds what the monitor printed, report for report.
    std::istringstream lines(monitor.out);
    std::size_t printed = 0;
    for (std::string line; std::getline(lines, line); ++printed)
        ASSERT_LT(printed, logged.size());
    EXPECT_EQ(printed, logged.size());

    std::vector<std::string> errors;
    // Both presenters refer to the local errors, so they are set back to null before the test
    // returns. A message raised during the playback is collected and fails the last expectation.
    hal::SetErrorPresenter([&](const std::string& message) { errors.push_back(message); });
    hid::SetUsbErrorPresenter([&](const std::string& text, const std::string&) { errors.push_back(text); });
    params::SetCommandLine({"zenitrak-console"});
    auto replay = std::make_unique<sim::ReplayBus>(std::move(log.items));
    hid::SetHidOs(replay->Bus());
    {
        auto console = std::make_unique<hal::Tdev_int>();
        auto graph = std::make_unique<plot::TForm1>();
        console->show();
        console->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(console.get(), WaitLimitMs));
        ASSERT_EQ(console->ComboBox1->count(), 1);
        EXPECT_EQ(console->ComboBox1->itemText(0).toStdString(),
                  "Report log playback ZK-LOG-0001 VID 04D8:5A4C");

        std::vector<THidData> received;
        auto port = std::make_unique<hid::THidDataPort>(nullptr);
        port->SetAcceptUSBData(true);
        port->SetOnHidData([&](const void*) { received.push_back(port->AsHidData()); });
        port->SetHidDevice(console->HidDevice1);
        QTest::mouseClick(console->B_connect, Qt::LeftButton);
        // Both conditions are needed: the player can be finished while reports still wait to be
        // handled. With >= a surplus report also ends the wait, and then shows as a difference in
        // the comparison.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return replay->Player().State().finished() && received.size() >= logged.size(); },
            WaitLimitMs));
        EXPECT_EQ(received, logged);

        // The console shows the last logged position.
        const auto last = std::find_if(logged.rbegin(), logged.rend(),
                                       [](const THidData& p) { return p[0] == hal::KIND_POSITION; });
        // The search runs from the back, so this is the latest position report, which must exist
        // before it is dereferenced.
        ASSERT_NE(last, logged.rend());
        const std::string ra = std::to_string(hal::DecodePositionReport(*last).ra);
        EXPECT_TRUE(QTest::qWaitFor([&] { return console->pos_R->text().toStdString() == ra; }, WaitLimitMs));
        // The port is attached to the console's HidDevice1, so it goes first; the bus under both
        // goes after the windows.
        port.reset();
        graph.reset();
        console.reset();
    }
    replay.reset();
    hid::SetHidOs(nullptr);
    hid::SetUsbErrorPresenter(nullptr);
    hal::SetErrorPresenter(nullptr);
    EXPECT_TRUE(errors.empty());
}

} // namespace
