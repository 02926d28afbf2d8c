// The console window under device faults on the simulated bus: the controller gone between the list refresh
// and "Connect", gone while reports are logged, and flooding the terminal with text.
#include "console_fixture.h"
#include "qt_main_thread_dispatcher.h"
#include "report_format.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace consoletest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ConsoleFaults = ConsoleTest;

// Runs the event loop, waking for every event as the application does, until `done` or the limit.
template <typename Done>
bool SpinUntil(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * WaitLimitMs);
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return done();
}

// Counts the reports the console has handled, by wrapping the handler it gave its connection.
std::shared_ptr<std::atomic<std::size_t>> CountHandled(hid::THidDevice& connection) {
    auto handled = std::make_shared<std::atomic<std::size_t>>(0);
    connection.SetOnHidData(
        [inner = connection.OnHidData(), handled](const void* sender, std::uint8_t id, const THidData& data) {
            inner(sender, id, data);
            ++*handled;
        });
    return handled;
}

TEST_F(ConsoleFaults, ControllerGoneBetweenTheListRefreshAndConnectIsShownAndTheListCatchesUp) {
    const auto device = Plug({.product = "Mount", .serial = "SN1"});
    Start();
    ASSERT_EQ(console->ComboBox1->count(), 1);

    bus->RemoveDevice(device->Path()); // its device-change message is still queued
    console->B_connect->click();
    EXPECT_THAT(errors, ElementsAre("Could not open device 1"));
    EXPECT_FALSE(console->HidDevice1->GetConnected());
    EXPECT_EQ(console->B_connect->text(), "Connect");
    EXPECT_EQ(device->OpenHandles(), 0u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return console->ComboBox1->count() == 0; }, WaitLimitMs));
    console->B_connect->click();
    EXPECT_FALSE(console->HidDevice1->GetConnected()) << "no entry, nothing to connect to";
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ConsoleFaults, ControllerGoneWhileLoggingDisconnectsAndTheLogKeepsEveryHandledReport) {
    const auto device = Plug({.product = "Mount", .serial = "SN1"});
    Start();
    Connect(device);
    const auto handled = CountHandled(*console->HidDevice1);
    const std::string logFile = hal::SafeLogFileName(console->ComboBox1->itemText(0).toStdString());
    console->B_Log->click();
    ASSERT_TRUE(hal::LOG);

    for (std::uint8_t n = 0; n < 20; ++n) {
        device->PushInput({0, 0x05, 0, 0, 0, n, 0, 0, n});
        ASSERT_TRUE(SpinUntil([&] { return handled->load() == n + 1u; }));
    }
    bus->RemoveDevice(device->Path());
    ASSERT_TRUE(SpinUntil([&] { return !console->HidDevice1->GetConnected(); }));
    ASSERT_TRUE(SpinUntil([&] { return device->OpenHandles() == 0; }));
    console->B_Log->click();

    EXPECT_FALSE(hal::LOG);
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_THAT(usbErrors, IsEmpty()) << "a removal is no write error";
    std::ifstream log(logFile); // text mode: the platform's line break reads as one
    ASSERT_TRUE(log.is_open());
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        const auto n = static_cast<std::uint8_t>(lines);
        const std::string expected = hal::ReportLogLine(0, Payload(0x05, 0, 0, 0, n, 0, 0, n), ".");
        EXPECT_EQ(line.substr(line.find(',')), expected.substr(expected.find(','))) << "line " << lines;
    }
    EXPECT_EQ(lines, 20u);
}

TEST_F(ConsoleFaults, TextFloodAtTheQueuesPaceReachesTheMemoWholeAndInOrder) {
    const auto device = Plug();
    Start();
    Connect(device);
    const auto handled = CountHandled(*console->HidDevice1);
    const auto dispatcher = hid::QtMainThreadDispatcher::Instance();

    // 1000 reports of seven characters; every tenth ends its line.
    constexpr std::size_t kReports = 1000;
    std::string sent;
    std::atomic<std::size_t> mostWaiting = 0;
    std::thread controller([&] {
        for (std::size_t n = 0; n < kReports; ++n) {
            while (n - handled->load() >= hid::sim::kReadQueueCapacity)
                std::this_thread::yield();
            std::uint8_t report[9] = {0, 0x06}; // report ID, kind, seven text bytes
            for (std::size_t i = 0; i < 7; ++i)
                report[2 + i] = static_cast<std::uint8_t>('a' + (n + i) % 26);
            if (n % 10 == 9)
                report[8] = '\r';
            device->PushInput(report);
            // The hand-off is synchronous: however fast reports come, at most one call waits for the main
            // thread, so nothing piles up in memory between the device's queue and the memo.
            mostWaiting = std::max(mostWaiting.load(), dispatcher->PendingCalls());
        }
    });
    const bool all = SpinUntil([&] { return handled->load() == kReports; });
    controller.join();
    ASSERT_TRUE(all) << handled->load() << " of " << kReports << " handled";

    for (std::size_t n = 0; n < kReports; ++n)
        for (std::size_t i = 0; i < 7; ++i)
            sent += (n % 10 == 9 && i == 6) ? '\n' : static_cast<char>('a' + (n + i) % 26);
    EXPECT_EQ(device->DroppedReports(), 0u);
    EXPECT_LE(mostWaiting.load(), 1u);
    EXPECT_EQ(console->Memo1->toPlainText().toStdString(), sent);
    EXPECT_THAT(errors, IsEmpty());
}

} // namespace
} // namespace consoletest
