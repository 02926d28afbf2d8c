// The HID layer under device faults on the simulated bus: a device that goes away during a read, during a
// write or between a rescan and a connect, writes that fail, and a controller sending as fast as its queue
// lets it. In every case: no crash, the error the connection is meant to give, no handle left open once the
// reader has ended, and no report lost while the queue has room.
#include "hid_device.h"
#include "hid_devices.h"
#include "hid_sim.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTest>
#include <atomic>
#include <chrono>
#include <gmock/gmock.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hid {
namespace {

using sim::Faults;
using sim::SimBus;
using sim::SimDevice;

// Long enough for a thread on a loaded machine; a wait that runs out is a failure.
constexpr int WaitLimitMs = 20000;

std::shared_ptr<SimBus> Installed(std::shared_ptr<SimBus> bus) {
    SetHidOs(bus);
    return bus;
}

class HidFaults : public ::testing::Test {
protected:
    HidFaults() {
        table->CheckHidDevices();
        connection->SetHidDevices(table);
        connection->SetOnDisconnect([this](const void*) { ++disconnects; });
        connection->SetOnHidData(
            [this](const void*, std::uint8_t, const THidData& data) { delivered.push_back(data); });
        SetUsbErrorPresenter([this](const std::string& text, const std::string&) { shown.push_back(text); });
    }
    ~HidFaults() override {
        SetUsbErrorPresenter(nullptr);
        SetHidOs(nullptr);
    }

    void AwaitBlockedRead() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->BlockedReads() == 1; }, WaitLimitMs));
    }
    // Every handle of the device is closed: the connection's and the reader's.
    void AwaitAllHandlesClosed() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->OpenHandles() == 0; }, WaitLimitMs))
            << device->OpenHandles() << " handles still open";
    }

    static const THidData& Payload() {
        static const THidData payload{0x05, 1, 2, 3, 4, 0, 0, 0, 0};
        return payload;
    }

    std::shared_ptr<SimBus> bus = Installed(std::make_shared<SimBus>());
    std::shared_ptr<SimDevice> other = bus->AddDevice({.path = "sim:/other"});
    std::shared_ptr<SimDevice> device = bus->AddDevice({.path = "sim:/mount"});
    QObject owner;
    THidDevices* table = new THidDevices(&owner);
    THidDevice* connection = new THidDevice(&owner);
    int disconnects = 0;
    std::vector<THidData> delivered;
    std::vector<std::string> shown;
};

TEST_F(HidFaults, RemovalDuringAReadEndsTheReaderAndTheDeviceChangeDisconnects) {
    connection->Connect(2);
    AwaitBlockedRead();
    device->PushInput({0, 0x06, 'a'});
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 1; }, WaitLimitMs));
    AwaitBlockedRead();

    // The blocked read fails; the device-change watch rescans the table, which ends the connection.
    bus->RemoveDevice("sim:/mount");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->GetConnected(); }, WaitLimitMs));
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(shown.empty()) << "a removal is no write error";
    AwaitAllHandlesClosed();
    device->PushInput({0, 0x06, 'b'});
    QTest::qWait(0);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(HidFaults, RemovalDuringAWriteFailsTheNextWriteOnceAndDisconnects) {
    connection->Connect(2);
    AwaitBlockedRead();
    // The device goes while it takes the first write: that write is done, the next one fails.
    device->SetWriteHook([this](std::span<const std::uint8_t>) { bus->RemoveDevice("sim:/mount"); });

    EXPECT_TRUE(connection->SendData(0, Payload()));
    EXPECT_FALSE(connection->SendData(0, Payload()));
    EXPECT_THAT(shown, ::testing::ElementsAre("Unable to write to the USB device."));
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(disconnects, 1);

    table->CheckHidDevices();
    EXPECT_EQ(disconnects, 1) << "the rescan finds nothing more to end";
    AwaitAllHandlesClosed();
    EXPECT_EQ(device->Writes().size(), 1u);
}

TEST_F(HidFaults, RemovalFromAnotherThreadWhileWritingGivesExactlyOneError) {
    connection->Connect(2);
    std::thread remover([this] {
        while (device->Writes().size() < 50)
            std::this_thread::yield();
        bus->RemoveDevice("sim:/mount");
    });
    std::size_t succeeded = 0;
    for (int i = 0; i < 1'000'000 && connection->SendData(0, Payload()); ++i)
        ++succeeded;
    remover.join();

    EXPECT_THAT(shown, ::testing::ElementsAre("Unable to write to the USB device."));
    EXPECT_EQ(succeeded, device->Writes().size()) << "every write reported as done reached the device";
    EXPECT_FALSE(connection->GetConnected());
    AwaitAllHandlesClosed();
}

struct ConnectRemovalRow {
    const char* name;
    Faults faults; // what the device, gone since the table's last rescan, still allows
    const char* message;
};

void PrintTo(const ConnectRemovalRow& row, std::ostream* out) {
    *out << row.name;
}

class RemovalBeforeConnect : public HidFaults, public ::testing::WithParamInterface<ConnectRemovalRow> {};

// The device list was filled from a rescan, then the device went (or is going) before "Connect".
TEST_P(RemovalBeforeConnect, RaisesAndKeepsNoHandle) {
    const ConnectRemovalRow& row = GetParam();
    device->SetFaults(row.faults);
    if (row.faults.readWriteOpensLeft < 0)
        bus->RemoveDevice("sim:/mount");
    ASSERT_EQ(table->GetDevicePath(2), "sim:/mount") << "no rescan since";

    std::string error = "(nothing raised)";
    try {
        connection->Connect(2);
    } catch (const EUSBException& e) {
        error = e.what();
    }
    EXPECT_EQ(error, row.message);
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(device->OpenHandles(), 0u);
    EXPECT_TRUE(shown.empty());

    table->CheckHidDevices();
    connection->Connect(1);
    EXPECT_TRUE(connection->GetConnected()) << "another device still connects";
}

INSTANTIATE_TEST_SUITE_P(
    HidFaults, RemovalBeforeConnect,
    ::testing::Values(ConnectRemovalRow{"BeforeTheCapabilities", {}, "Could not open device 2"},
                      // Gone after the capabilities were read, before the write handle was opened.
                      ConnectRemovalRow{"BeforeTheWriteHandle",
                                        {.readWriteOpensLeft = 1},
                                        "Could not connect to device 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidFaults, RemovalBeforeTheReaderOpensLeavesAConnectionTheRescanEnds) {
    device->SetFaults({.readOpen = true});
    connection->Connect(2);
    EXPECT_TRUE(connection->GetConnected()) << "the reader gives up quietly";
    bus->RemoveDevice("sim:/mount");
    table->CheckHidDevices();
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(disconnects, 1);
    AwaitAllHandlesClosed();
}

TEST_F(HidFaults, AfterAFailedWriteNoReportIsDeliveredAndTheReaderLetsGo) {
    connection->Connect(2);
    AwaitBlockedRead();
    device->SetFaults({.writeLimit = 4});
    EXPECT_FALSE(connection->SendData(0, Payload()));
    EXPECT_THAT(shown, ::testing::ElementsAre("Unable to write all bytes to the USB device."));
    ASSERT_FALSE(connection->GetConnected());

    // The reader still waits in its read; the report that wakes it is dropped and it ends.
    device->PushInput({0, 0x06, 'x'});
    AwaitAllHandlesClosed();
    QTest::qWait(0);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(HidFaults, AFloodAtTheQueuesPaceLosesNoReportAndKeepsTheOrder) {
    constexpr std::uint32_t kReports = 2000;
    std::atomic<std::uint32_t> handled = 0;
    connection->SetOnHidData([&](const void*, std::uint8_t, const THidData& data) {
        delivered.push_back(data);
        handled = static_cast<std::uint32_t>(delivered.size());
    });
    connection->Connect(2);
    AwaitBlockedRead();

    // The controller never overfills the queue: it sends while fewer than a queue's worth are unhandled.
    std::thread controller([&] {
        for (std::uint32_t n = 0; n < kReports; ++n) {
            while (n - handled.load() >= sim::kReadQueueCapacity)
                std::this_thread::yield();
            device->PushInput({0, 0x06, static_cast<std::uint8_t>(n >> 24),
                               static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n)});
        }
    });
    // Wakes for every hand-off at once, as the application's own event loop does.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * WaitLimitMs);
    while (handled.load() < kReports && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const bool all = handled.load() == kReports;
    controller.join();
    ASSERT_TRUE(all) << handled.load() << " of " << kReports << " handled";

    EXPECT_EQ(device->DroppedReports(), 0u);
    for (std::uint32_t n = 0; n < kReports; ++n) {
        const THidData& data = delivered[n];
        const std::uint32_t sequence = std::uint32_t{data[1]} << 24 | std::uint32_t{data[2]} << 16 |
                                       std::uint32_t{data[3]} << 8 | data[4];
        ASSERT_EQ(sequence, n) << "reports arrive once each, in order";
    }
}

} // namespace
} // namespace hid
