// The console on the Linux backend over a mocked kernel, as a user runs it: the controller in the device
// list, connected, driven every tick, its reports shown; unplugged under a blocked read and plugged back;
// a storm of other devices coming and going while it runs.
#include "e2e_fixture.h"
#include "mocked_kernel.h"
#include "report_format.h"

namespace e2e {
namespace {

using mocked::Bytes;
using mocked::DeviceDescription;
using mocked::Hidraw;
using testing::ElementsAre;

const DeviceDescription Controller = mocked::devices::Controller();
const std::string KernelControllerEntry = "Mount controller ZK-0001 VID 04D8:5A4B";
const DeviceDescription OtherController = mocked::devices::OtherController();
const DeviceDescription Keyboard = mocked::devices::Keyboard();
// RA 0x012345, DE 0x000678.
const Bytes PositionReport{0x05, 0x00, 0x01, 0x23, 0x45, 0x00, 0x06, 0x78};

std::int32_t Shown(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok ? value : -1;
}

class ConsoleOnKernel : public EndToEnd {
protected:
    void SetUp() override {
        if (!mocked::MockedKernel::Available())
            GTEST_SKIP() << "needs umockdev's preload (run through ctest, label kernel)";
    }
    // The windows go before the kernel: their reader's files close once the kernel fails its read.
    ~ConsoleOnKernel() override { CloseWindows(); }

    void StartOnKernel() {
        hid::SetHidOs(hid::MakeNativeHidOs());
        OpenWindows();
    }

    // Clicks "Connect" (after a "Disconnect" click when the button still offers that) and waits until the
    // reader waits in the kernel; then a report pushed by the test reaches the console.
    void ConnectTo(Hidraw& device) {
        if (console->B_connect->text() != "Connect")
            QTest::mouseClick(console->B_connect, Qt::LeftButton);
        QTest::mouseClick(console->B_connect, Qt::LeftButton);
        ASSERT_TRUE(console->HidDevice1->GetConnected());
        ASSERT_TRUE(device.WaitForWaitingRead());
        const std::size_t before = received.size();
        device.Push(PositionReport);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() > before; }, WaitLimitMs));
    }

    // The event loop runs meanwhile: the console's ticks do the writing.
    bool WaitForWritten(const Hidraw& device, std::size_t count) {
        return QTest::qWaitFor([&] { return device.Written().size() >= count; }, WaitLimitMs);
    }

    bool WaitForEntries(const std::vector<std::string>& entries) {
        return QTest::qWaitFor([&] { return Entries() == entries; }, WaitLimitMs);
    }

    mocked::MockedKernel kernel;
};

TEST_F(ConsoleOnKernel, ListsConnectsDrivesTheControllerAndShowsItsReports) {
    Hidraw& controller = kernel.Plug(Controller);
    kernel.Plug(Keyboard);
    kernel.Plug({.serial = "ZK-LOCKED", .descriptor = mocked::descriptors::Controller(), .openable = false});
    StartOnKernel();
    EXPECT_THAT(Entries(), ElementsAre(KernelControllerEntry))
        << "the other vendor's keyboard and the node that cannot be opened are left out";

    Type(console->AnOut1_R, "300");
    Type(console->AnOut2_R, "50");
    ConnectTo(controller);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Shown(console->pos_R) == 0x012345 && Shown(console->pos_D) == 0x678; }, WaitLimitMs));
    THidData payload{};
    std::copy(PositionReport.begin(), PositionReport.end(), payload.begin());
    EXPECT_EQ(console->Edit1->text().toStdString(), hal::ReportLine(payload));
    EXPECT_EQ(received.back(), payload) << "unnumbered: the payload as the device sent it";

    // Every tick puts a watchdog report and then the command on the node, and nothing else.
    ASSERT_TRUE(WaitForWritten(controller, 20));
    const auto writes = controller.Written();
    const Bytes watchdog{0, 0xF0, 0, 0, 0, 0, 0, 0, hal::WD_MARKER};
    const Bytes command{0, 0x05, 0x01, 0x2C, 0x00, 0x32, 0, 0, 0};
    for (std::size_t i = 0; i + 1 < writes.size(); i += 2) {
        ASSERT_EQ(writes[i], watchdog) << i;
        ASSERT_EQ(writes[i + 1], command) << i;
    }

    RevealTerminal();
    controller.Push({hal::KIND_TEXT, 'O', 'K', 0, 0, 0, 0, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->Memo1->toPlainText().contains("OK"); }, WaitLimitMs));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(usbErrors.empty());
}

TEST_F(ConsoleOnKernel, UnpluggedUnderABlockedReadItDisconnectsAndPluggedBackItConnectsAgain) {
    Hidraw& controller = kernel.Plug(Controller);
    StartOnKernel();
    ConnectTo(controller);
    ASSERT_TRUE(controller.WaitForWaitingRead()) << "the reader is blocked in read()";

    kernel.Unplug(controller); // the read fails with EIO, then "remove"
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console->HidDevice1->GetConnected(); }, WaitLimitMs));
    ASSERT_TRUE(WaitForEntries({}));
    ASSERT_TRUE(controller.WaitForAllClosed()) << "the reader ended and the connection let go of the node";
    // A tick may meet the node gone before the rescan does: the write fails as the kernel's does.
    for (const std::string& error : usbErrors)
        EXPECT_EQ(error, "Unable to write to the USB device.");

    Hidraw& again = kernel.Plug(Controller);
    EXPECT_EQ(again.Node(), controller.Node()) << "every file was closed: the node is reused";
    ASSERT_TRUE(WaitForEntries({KernelControllerEntry}));
    ConnectTo(again);
    EXPECT_TRUE(WaitForWritten(again, 2));
    EXPECT_TRUE(errors.empty());
}

// While connected, the controller keeps its node: another controller plugged meanwhile gets the next one,
// and the connection is never taken for it.
TEST_F(ConsoleOnKernel, AControllerPluggedWhileTheOldOneIsStillOpenGetsTheNextNode) {
    Hidraw& controller = kernel.Plug(Controller);
    StartOnKernel();
    ConnectTo(controller);

    kernel.Unplug(controller);
    Hidraw& other = kernel.Plug(OtherController);
    EXPECT_EQ(other.Node(), "/dev/hidraw1") << "a file of hidraw0 is still open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console->HidDevice1->GetConnected(); }, WaitLimitMs));
    ASSERT_TRUE(WaitForEntries({"Mount controller ZK-0002 VID 04D8:5A4B"}));
    EXPECT_THAT(other.Written(), testing::IsEmpty()) << "nothing meant for the controller reached it";
}

TEST_F(ConsoleOnKernel, AStormOfOtherDevicesLeavesTheConnectionAndTheTicksAlone) {
    Hidraw& controller = kernel.Plug(Controller);
    StartOnKernel();
    ConnectTo(controller);
    const auto hidraw = console->HidDevice1->DevicePath();

    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        Hidraw& other = kernel.Plug(OtherController);
        ASSERT_TRUE(WaitForEntries({KernelControllerEntry, "Mount controller ZK-0002 VID 04D8:5A4B"}));
        const std::size_t written = controller.Written().size();
        kernel.Unplug(other);
        ASSERT_TRUE(WaitForEntries({KernelControllerEntry}));
        ASSERT_TRUE(WaitForWritten(controller, written + 2)) << "the ticks go on";
        ASSERT_TRUE(console->HidDevice1->GetConnected());
        EXPECT_EQ(console->HidDevice1->DevicePath(), hidraw);
    }
    const std::size_t before = received.size();
    ASSERT_TRUE(controller.WaitForWaitingRead());
    controller.Push(PositionReport);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() > before; }, WaitLimitMs))
        << "the reader still delivers";
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(usbErrors.empty());
}

} // namespace
} // namespace e2e
