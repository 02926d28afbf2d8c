// The device table, its device-change watch and a connection on the Linux backend over a mocked kernel:
// changes told by the devices' identities, nodes that vanish during a rescan, node numbers reused.
#include "hid_device.h"
#include "hid_devices.h"
#include "mocked_kernel.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <utility>

namespace hid {
namespace {

using mocked::DeviceDescription;
using mocked::Hidraw;
using mocked::MockedKernel;

constexpr int WaitLimitMs = 20000;

const DeviceDescription Controller = mocked::devices::Controller();
const DeviceDescription OtherController = mocked::devices::OtherController();
const DeviceDescription Keyboard = mocked::devices::Keyboard();

// The native backend with a hook that runs once, right after the next enumeration was taken and before
// any of its devices is looked up.
class HookedOs : public HidOs {
public:
    std::unique_ptr<HidDeviceInfoSet> Enumerate() override {
        auto set = native->Enumerate();
        if (auto hook = std::exchange(afterEnumeration, nullptr))
            hook();
        return set;
    }
    std::unique_ptr<HidHandle> Open(const std::string& path, OpenMode mode) override {
        return native->Open(path, mode);
    }
    int DeviceChangeFd() override { return native->DeviceChangeFd(); }
    int ReadDeviceChanges() override { return native->ReadDeviceChanges(); }

    std::shared_ptr<HidOs> native = MakeNativeHidOs();
    std::function<void()> afterEnumeration;
};

class KernelTable : public testing::Test {
protected:
    void SetUp() override {
        if (!MockedKernel::Available())
            GTEST_SKIP() << "needs umockdev's preload (run through ctest, label kernel)";
        SetHidOs(os);
    }
    void TearDown() override {
        delete connection;
        delete table;
        SetHidOs(nullptr);
    }

    // The table, scanned, counting its OnDeviceChange; a connection hooked to it.
    void MakeTable() {
        table = new THidDevices(nullptr);
        table->CheckHidDevices();
        table->SetOnDeviceChange([this](const void*) { ++fired; });
        connection = new THidDevice(nullptr);
        connection->SetHidDevices(table);
    }

    // Runs the event loop until every queued uevent has been read and handled.
    void HandleQueuedChanges() {
        const int fd = os->DeviceChangeFd();
        ASSERT_GE(fd, 0) << "no udev monitor";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                pollfd watched{fd, POLLIN, 0};
                return ::poll(&watched, 1, 0) == 0;
            },
            WaitLimitMs));
        QCoreApplication::processEvents();
    }

    // The device number whose path is `node`, 0 when none.
    std::uint16_t NumberOf(const std::string& node) const {
        for (std::uint16_t n = 1; n <= table->GetNumberOfHidDevices(); ++n)
            if (table->GetDevicePath(n) == node)
                return n;
        return 0;
    }

    MockedKernel kernel; // outlives the table, the connection and its reader
    std::shared_ptr<HookedOs> os = std::make_shared<HookedOs>();
    THidDevices* table = nullptr;
    THidDevice* connection = nullptr;
    int fired = 0;
};

// A removal and an addition read in one pass of the event loop keep the count: the change is seen all the
// same, and device number 1 is no longer taken for the controller.
TEST_F(KernelTable, AReplacementReadInOnePassIsAChange) {
    Hidraw& controller = kernel.Plug(Controller);
    MakeTable();
    HandleQueuedChanges();
    ASSERT_EQ(table->GetNumberOfHidDevices(), 1);
    fired = 0;

    kernel.Unplug(controller);
    Hidraw& keyboard = kernel.Plug(Keyboard);
    ASSERT_EQ(keyboard.Node(), controller.Node()) << "no file was open: the kernel reuses the node";
    HandleQueuedChanges();

    EXPECT_EQ(fired, 1) << "the set of devices changed although their number did not";
    ASSERT_EQ(table->GetNumberOfHidDevices(), 1);
    EXPECT_EQ(table->GetVendorID(1), Keyboard.vendor);
}

// A node that is gone by the time its details are looked up is left out; the other devices stay listed
// and the live connection stays, whichever device went.
TEST_F(KernelTable, ANodeThatVanishesDuringARescanIsSkipped) {
    Hidraw& first = kernel.Plug(Keyboard); // before the controller in udev's order
    Hidraw& controller = kernel.Plug(Controller);
    MakeTable();
    HandleQueuedChanges();
    connection->Connect(NumberOf(controller.Node()));
    ASSERT_TRUE(connection->GetConnected());
    Hidraw& last = kernel.Plug(Keyboard); // after it
    HandleQueuedChanges();
    ASSERT_EQ(table->GetNumberOfHidDevices(), 3);

    for (Hidraw* vanishing : {&first, &last}) {
        SCOPED_TRACE(vanishing == &first ? "the device before the controller" : "the device after it");
        os->afterEnumeration = [&] { kernel.Unplug(*vanishing); };
        table->CheckHidDevices();
        EXPECT_TRUE(connection->GetConnected());
        EXPECT_EQ(table->GetDevicePath(connection->DeviceIndex()), controller.Node());
        HandleQueuedChanges();
        EXPECT_TRUE(connection->GetConnected());
    }
    EXPECT_EQ(table->GetNumberOfHidDevices(), 1);
}

// Once the controller went and every file of it closed, the kernel gives its node to the next device. A
// device number taken before the rescan (a list entry made then) never opens that device in its place.
TEST_F(KernelTable, ANumberFromBeforeNeverOpensTheDeviceThatGotTheNode) {
    Hidraw& controller = kernel.Plug(Controller);
    MakeTable();
    HandleQueuedChanges();
    kernel.Unplug(controller);
    ASSERT_TRUE(controller.WaitForAllClosed());
    Hidraw& other = kernel.Plug(OtherController);
    ASSERT_EQ(other.Node(), controller.Node());

    // Not rescanned yet: number 1 still stands for the controller.
    ASSERT_EQ(table->GetNumberOfHidDevices(), 1);
    EXPECT_THROW(
        {
            try {
                connection->Connect(1);
            } catch (const EUSBException& e) {
                EXPECT_STREQ(e.what(), "Device 1 is not available.");
                throw;
            }
        },
        EUSBException);
    EXPECT_FALSE(connection->GetConnected());

    HandleQueuedChanges();
    EXPECT_EQ(fired, 1);
    connection->Connect(1);
    EXPECT_TRUE(connection->GetConnected()) << "under its own number, once listed, it connects";
    EXPECT_FALSE(controller.HasOpenFiles());
}

// A descriptor that cannot be read gives no report lengths: the connection refuses the device, and nothing
// is written to it or read from it.
TEST_F(KernelTable, AMalformedDescriptorIsRefusedAtConnect) {
    Hidraw& device = kernel.Plug({.descriptor = mocked::descriptors::Malformed()});
    MakeTable();
    ASSERT_EQ(table->GetNumberOfHidDevices(), 1);
    try {
        connection->Connect(1);
        ADD_FAILURE() << "connected";
    } catch (const EUSBException& e) {
        EXPECT_STREQ(e.what(), "Could not read the capabilities of device 1");
    }
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_TRUE(device.WaitForAllClosed());
    EXPECT_THAT(device.Written(), testing::IsEmpty());
}

} // namespace
} // namespace hid
