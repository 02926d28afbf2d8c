// The connection on the simulated bus: connecting and its failures, writes, following rescans, delivery
// of reports to the handler and the data ports.
#include "hid_data_port.h"
#include "hid_device.h"
#include "hid_devices.h"
#include "hid_sim.h"
#include "qt_main_thread_dispatcher.h"

#include <QObject>
#include <QTest>
#include <chrono>
#include <gmock/gmock.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hid {
namespace {

using sim::DeviceSpec;
using sim::Faults;
using sim::SimBus;
using sim::SimDevice;

// Long enough for a thread on a loaded machine; a wait that runs out is a failure.
constexpr int WaitLimitMs = 20000;

// Returns the bus it installs, so that the fixture can install it in a member initializer, before
// the table and the connection are created.
std::shared_ptr<SimBus> Installed(std::shared_ptr<SimBus> bus) {
    SetHidOs(bus);
    return bus;
}

// One call of the error presenter. connectedMeanwhile is read inside that call, which lets a test
// check whether the disconnect came before the message.
struct Shown {
    std::string text;
    std::string title;
    bool connectedMeanwhile;
};

struct Delivery {
    const void* sender;
    std::uint8_t reportID;
    THidData data;
};

// Connects a real table and connection to a simulated bus of four devices and records disconnects,
// reports and error messages. The constructor scans once, so devices 1 to 4 can be connected
// straight away. Reports travel from a reader thread to the main thread, so a test has to run the
// event loop, through QTest::qWaitFor, before it can see them.
class ConnectionTest : public ::testing::Test {
protected:
    ConnectionTest() {
        table->CheckHidDevices();
        connection->SetHidDevices(table);
        connection->SetOnDisconnect([this](const void* sender) {
            EXPECT_EQ(sender, connection);
            ++disconnects;
        });
        connection->SetOnHidData([this](const void* sender, std::uint8_t id, const THidData& data) {
            deliveries.push_back({sender, id, data});
        });
        SetUsbErrorPresenter([this](const std::string& text, const std::string& title) {
            shown.push_back({text, title, connection->GetConnected()});
        });
    }
    ~ConnectionTest() override {
        // Both hooks live outside the fixture, and the presenter captures it, so they are taken
        // out before the members go away.
        SetUsbErrorPresenter(nullptr);
        SetHidOs(nullptr);
    }

    // Takes 1 to 4, the numbers of the first scan. The result stays tied to the path: after a
    // rescan Device(3) is still sim:/c, even if the table now lists it as number 2.
    std::shared_ptr<SimDevice> Device(int number) const { return devices[number - 1]; }

    // Waits until the reader of `device` is blocked in a read, so that a report pushed now reaches it.
    static void AwaitBlockedRead(const std::shared_ptr<SimDevice>& device, std::size_t readers = 1) {
        // A failed ASSERT leaves this helper, not the calling test. The readers argument counts
        // blocked reads, so 2 means that an old reader and a new one are both waiting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->BlockedReads() == readers; }, WaitLimitMs));
    }

    std::string ConnectError(std::uint16_t number) {
        try {
            connection->Connect(number);
        } catch (const EUSBException& e) {
            return e.what();
        }
        // A text that matches no expected message, so a connect that wrongly succeeds shows up
        // plainly in the comparison.
        return "(nothing raised)";
    }

    // Declaration order matters here: the bus must exist before devices adds to it, and owner
    // before the two objects that take it as parent.
    std::shared_ptr<SimBus> bus = Installed(std::make_shared<SimBus>());
    // A braced list is evaluated left to right, so the devices join the bus in the order a, b, c,
    // d.
    std::vector<std::shared_ptr<SimDevice>> devices{
        bus->AddDevice({.path = "sim:/a"}), bus->AddDevice({.path = "sim:/b"}),
        bus->AddDevice({.path = "sim:/c"}), bus->AddDevice({.path = "sim:/d"})};
    // Deletes the table and the connection as its children. A test may delete the connection
    // earlier, since a destroyed QObject leaves its parent's list.
    QObject owner;
    THidDevices* table = new THidDevices(&owner);
    THidDevice* connection = new THidDevice(&owner);
    int disconnects = 0;
    std::vector<Delivery> deliveries;
    std::vector<Shown> shown;
};

struct ConnectFailureRow {
    const char* name;
    Faults faults; // on device 1
    std::uint16_t number;
    const char* message;
};

// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const ConnectFailureRow& row, std::ostream* out) {
    *out << row.name;
}

class ConnectFailureTest : public ConnectionTest, public ::testing::WithParamInterface<ConnectFailureRow> {};

TEST_P(ConnectFailureTest, RaisesAndLeavesTheConnectionDisconnected) {
    const ConnectFailureRow& row = GetParam();
    // Starts from a live connection on another device, so each row also shows that connecting ends
    // the old connection even when the new one fails, number 0 included.
    connection->Connect(2);
    Device(1)->SetFaults(row.faults);

    EXPECT_EQ(ConnectError(row.number), row.message);
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(connection->DeviceIndex(), 0);
    EXPECT_EQ(connection->DevicePath(), "");
    EXPECT_EQ(connection->Handle(), nullptr);
    EXPECT_EQ(disconnects, 1) << "the live connection was ended first";
    EXPECT_EQ(Device(1)->OpenHandles(), 0u) << "a failed connect keeps no handle";
}

// Numbers 0 and 5 lie just outside the four devices. The fault rows stop the connect at different
// stages, which the messages tell apart; the last one lets a single read-write open succeed, so
// that a later open fails.
INSTANTIATE_TEST_SUITE_P(
    Connection, ConnectFailureTest,
    ::testing::Values(
        ConnectFailureRow{"NumberZero", {}, 0, "Device 0 is not available."},
        ConnectFailureRow{"NumberAboveCount", {}, 5, "Device 5 is not available."},
        ConnectFailureRow{"CapabilitiesCannotBeOpened", {.open = true}, 1, "Could not open device 1"},
        ConnectFailureRow{
            "CapabilitiesCannotBeRead", {.caps = true}, 1, "Could not read the capabilities of device 1"},
        ConnectFailureRow{
            "WriteHandleCannotBeOpened", {.readWriteOpensLeft = 1}, 1, "Could not connect to device 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, ConnectEndsTheLiveConnectionAndStartsANewReader) {
    connection->Connect(1);
    // Makes sure the first reader is inside a read when the second connect comes.
    AwaitBlockedRead(Device(1));
    connection->Connect(1);
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(connection->GetConnected());
    AwaitBlockedRead(Device(1), 2);

    // The old reader drops the report it wakes up for and ends; the new one delivers it, then the next.
    Device(1)->PushInput({0, 0x41});
    // Waits until the old reader has closed its handle, so the second report can reach only the
    // new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Device(1)->OpenReadHandles() == 1; }, WaitLimitMs));
    Device(1)->PushInput({0, 0x42});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveries.empty() && deliveries.back().data[0] == 0x42; },
                                WaitLimitMs));
    // Exactly two: a third would mean the old reader delivered its copy of the first report as
    // well.
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].sender, connection);
    EXPECT_EQ(deliveries[0].data[0], 0x41);
}

TEST_F(ConnectionTest, ConnectWithoutATableOnlyDisconnects) {
    connection->Connect(1);
    // The single disconnect expected below covers this call and the Connect after it; the test
    // does not say which of them fires it.
    connection->SetHidDevices(nullptr);
    EXPECT_NO_THROW(connection->Connect(1));
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(disconnects, 1);
    connection->Disconnect();
    EXPECT_EQ(disconnects, 1) << "disconnecting while disconnected fires nothing";
}

// Removing sim:/a moves sim:/c from number 3 to 2. The connection must keep its handles and reader
// and change just its index, which the write, the pushed report and the zero disconnects show.
TEST_F(ConnectionTest, RescanFollowsARenumberedDevice) {
    connection->Connect(3);
    AwaitBlockedRead(Device(3));
    bus->RemoveDevice("sim:/a");
    table->CheckHidDevices();

    EXPECT_TRUE(connection->GetConnected());
    EXPECT_EQ(connection->DeviceIndex(), 2);
    EXPECT_TRUE(connection->SendData(0, THidData{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Device(3)->Writes().size(), 1u);
    Device(3)->PushInput({0, 0x55});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveries.empty(); }, WaitLimitMs));
    EXPECT_EQ(deliveries[0].data[0], 0x55);
    EXPECT_EQ(disconnects, 0);
}

// After the rescan the connection must be in the same cleared state as after a failed connect:
// index 0 and an empty path.
TEST_F(ConnectionTest, RescanWithoutTheDeviceDisconnects) {
    connection->Connect(2);
    bus->RemoveDevice("sim:/b");
    table->CheckHidDevices();
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(connection->DeviceIndex(), 0);
    EXPECT_EQ(connection->DevicePath(), "");
    EXPECT_EQ(disconnects, 1);
}

TEST_F(ConnectionTest, DestroyWhileConnectedFiresOnDisconnectOnceAndUnhooks) {
    auto* other = new THidDevice(&owner);
    other->SetHidDevices(table);
    int otherDisconnects = 0;
    other->SetOnDisconnect([&](const void*) { ++otherDisconnects; });
    other->Connect(1);
    // The handler runs during this delete, while the local counter it refers to is still in scope.
    delete other;
    EXPECT_EQ(otherDisconnects, 1);
    table->CheckHidDevices(); // must not reach the destroyed connection
    EXPECT_EQ(table->GetNumberOfHidDevices(), 4);
}

// One write case. outputLength counts the report ID byte, and bytesOnDevice 0 means the device
// records no write at all.
struct SendRow {
    const char* name;
    std::uint16_t outputLength;
    Faults faults;
    bool connect;
    const char* message; // nullptr: the write succeeds
    std::size_t bytesOnDevice;
};

void PrintTo(const SendRow& row, std::ostream* out) {
    *out << row.name;
}

class SendTest : public ConnectionTest, public ::testing::WithParamInterface<SendRow> {};

TEST_P(SendTest, WritesOneFramedReportOrReports) {
    const SendRow& row = GetParam();
    // The fifth device on the bus; it gets number 5 with the rescan that follows.
    const auto device = bus->AddDevice({.path = "sim:/out", .outputReportLength = row.outputLength});
    table->CheckHidDevices();
    if (row.connect)
        connection->Connect(5);
    // Set after connecting, so that the faults hit the write and not the connect.
    device->SetFaults(row.faults);

    const THidData payload{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0xEE};
    const bool ok = connection->SendData(0x03, payload);

    EXPECT_EQ(ok, row.message == nullptr);
    // A failed write also ends the connection.
    EXPECT_EQ(connection->GetConnected(), row.message == nullptr);
    if (row.message) {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, row.message);
        EXPECT_EQ(shown[0].title, "USB Error");
        EXPECT_FALSE(shown[0].connectedMeanwhile) << "the box comes after the disconnect";
    } else {
        EXPECT_TRUE(shown.empty());
    }
    const auto writes = device->Writes();
    if (row.bytesOnDevice == 0) {
        EXPECT_TRUE(writes.empty());
        return;
    }
    ASSERT_EQ(writes.size(), 1u);
    std::vector<std::uint8_t> expected{0x03, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
    // The frame is the ID and eight payload bytes, padded with zeros to the report length, then
    // cut to what the device took. Length 65 gives 9 bytes and 56 zeros; length 8 still frames 9
    // bytes, and the cut drops the final 0x87.
    expected.resize(std::max<std::size_t>(row.outputLength, expected.size()), 0);
    expected.resize(row.bytesOnDevice);
    EXPECT_EQ(writes[0].bytes, expected) << "byte 8 of the payload is never sent";
}

// Length 8 is one byte short of the frame and must fail like a partial write. A write that takes
// zero bytes gets the same message as one that fails outright.
INSTANTIATE_TEST_SUITE_P(
    Connection, SendTest,
    ::testing::Values(
        SendRow{"Length9", 9, {}, true, nullptr, 9}, SendRow{"Length65", 65, {}, true, nullptr, 65},
        SendRow{"Length100", 100, {}, true, nullptr, 100},
        SendRow{"Length8", 8, {}, true, "Unable to write all bytes to the USB device.", 8},
        SendRow{"NotConnected", 9, {}, false, "The USB device is not connected.", 0},
        SendRow{"WriteFails", 9, {.write = true}, true, "Unable to write to the USB device.", 0},
        SendRow{"NothingWritten", 9, {.writeLimit = 0}, true, "Unable to write to the USB device.", 0},
        SendRow{
            "PartlyWritten", 9, {.writeLimit = 8}, true, "Unable to write all bytes to the USB device.", 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, SendInt64SendsAllEightBytesMostSignificantFirst) {
    connection->Connect(1);
    EXPECT_TRUE(connection->SendInt64(0x0102030405060708));
    const auto writes = Device(1)->Writes();
    ASSERT_EQ(writes.size(), 1u);
    // The leading 0 is the report ID; the value's highest byte, 1, comes right after it.
    EXPECT_EQ(writes[0].bytes, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Covers three ports: one that accepts data, one left at its default, which must stay untouched,
// and one deleted before the report arrives, which must have unhooked itself.
TEST_F(ConnectionTest, ReportsReachTheHandlerAndTheAcceptingPorts) {
    auto* accepting = new THidDataPort(&owner);
    accepting->SetAcceptUSBData(true);
    accepting->SetHidDevice(connection);
    std::vector<const void*> portSenders;
    accepting->SetOnHidData([&](const void* sender) { portSenders.push_back(sender); });
    auto* refusing = new THidDataPort(&owner);
    refusing->SetHidDevice(connection);
    auto* gone = new THidDataPort(&owner);
    gone->SetAcceptUSBData(true);
    gone->SetHidDevice(connection);
    delete gone;

    connection->Connect(1);
    AwaitBlockedRead(Device(1));
    Device(1)->PushInput({0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveries.empty(); }, WaitLimitMs));

    // The first pushed byte became the report ID, the next eight fill bytes 0 to 7, and byte 8
    // stays 0.
    const THidData payload{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18, 0};
    EXPECT_EQ(deliveries[0].sender, connection);
    EXPECT_EQ(deliveries[0].reportID, 0);
    EXPECT_EQ(deliveries[0].data, payload);
    EXPECT_EQ(accepting->AsHidData(), payload);
    EXPECT_EQ(portSenders, std::vector<const void*>{accepting});
    EXPECT_EQ(refusing->AsHidData(), THidData{});

    // Without a handler the ports still get every report.
    connection->SetOnHidData(nullptr);
    const THidData next{9, 8, 7, 6, 5, 4, 3, 2, 0};
    // Called directly on this thread, without the reader, so the ports can be checked at once.
    connection->NewHidData(nullptr, 0, next);
    EXPECT_EQ(accepting->AsHidData(), next);

    delete connection;
    EXPECT_EQ(accepting->HidDevice(), nullptr);
    EXPECT_EQ(refusing->HidDevice(), nullptr);
}

TEST_F(ConnectionTest, HandOffUnderWayWhenTheConnectionGoesNeverReachesIt) {
    // The handler holds its own share of the counter, so the counter stays valid however long the
    // handler is kept.
    auto handled = std::make_shared<int>(0);
    connection->SetOnHidData([handled](const void*, std::uint8_t, const THidData&) { ++*handled; });
    connection->Connect(1);
    AwaitBlockedRead(Device(1));

    // The reader takes the report and waits for the main thread, which is not taking calls yet.
    Device(1)->PushInput({0, 1});
    const auto dispatcher = QtMainThreadDispatcher::Instance();
    // Sleeps instead of using qWaitFor, which would process events and run the hand-off before the
    // connection is deleted.
    for (int i = 0; i < WaitLimitMs && dispatcher->PendingCalls() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(dispatcher->PendingCalls(), 1u);
    delete connection;

    // Now the event loop runs and the waiting reader can finish. Its closed read handle shows that
    // it has ended, so a count still at 0 is final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Device(1)->OpenReadHandles() == 0; }, WaitLimitMs));
    EXPECT_EQ(*handled, 0);
}

} // namespace
} // namespace hid
