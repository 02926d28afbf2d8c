// The device table on the simulated bus: rescans, the four queries and hooking.
#include "hid_device.h"
#include "hid_devices.h"
#include "hid_sim.h"

#include <QObject>
#include <gmock/gmock.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hid {
namespace {

using sim::DeviceSpec;
using sim::Faults;
using sim::SimBus;
using ::testing::ElementsAre;

// Makes `bus` the process's backend before the table below picks it up.
std::shared_ptr<SimBus> Installed(std::shared_ptr<SimBus> bus) {
    SetHidOs(bus);
    return bus;
}

class TableTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the process lets go of this test's bus and the
    // next test installs its own.
    ~TableTest() override { SetHidOs(nullptr); }

    // Returns the generated paths in the order of addition, which is the order a scan should
    // number them in.
    std::vector<std::string> AddDevices(int count) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(bus->AddDevice({})->Path());
        return paths;
    }

    // Device numbers start at 1, so the count itself is the last valid number.
    std::vector<std::string> TablePaths() const {
        std::vector<std::string> paths;
        for (std::uint16_t n = 1; n <= table->GetNumberOfHidDevices(); ++n)
            paths.push_back(table->GetDevicePath(n));
        return paths;
    }

    // The order of these members matters: the bus is installed while it is initialised, so it is
    // in place when the table is constructed. Declaring the table first would build it without
    // this bus.
    std::shared_ptr<SimBus> bus = Installed(std::make_shared<SimBus>());
    QObject owner;
    // Belongs to `owner`, which deletes it with the fixture; a test may also delete it earlier.
    THidDevices* table = new THidDevices(&owner);
};

// The marker text makes a call that raises nothing fail the comparison with an expected message.
// Exceptions of other types pass through and fail the test.
std::string RaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const EUSBException& e) {
        return e.what();
    }
    return "(nothing raised)";
}

TEST_F(TableTest, RescanNumbersTheInterfacesInEnumerationOrder) {
    const std::vector<std::string> paths = AddDevices(3);
    EXPECT_EQ(table->GetNumberOfHidDevices(), 0) << "a new table has not scanned yet";
    table->CheckHidDevices();
    EXPECT_EQ(TablePaths(), paths);
    // A path lookup outside 1 to the count gives an empty string, whereas the queries raise.
    EXPECT_EQ(table->GetDevicePath(0), "");
    EXPECT_EQ(table->GetDevicePath(4), "");
}

TEST_F(TableTest, EmptyMachineHasNoDeviceOne) {
    table->CheckHidDevices();
    EXPECT_EQ(table->GetNumberOfHidDevices(), 0);
    EXPECT_EQ(table->GetDevicePath(1), "");
    EXPECT_EQ(RaisedBy([&] { table->GetVendorID(1); }), "Device 1 is not available.");
}

TEST_F(TableTest, NumbersAboveAShrunkCountAreNotHandedOut) {
    const std::vector<std::string> paths = AddDevices(3);
    table->CheckHidDevices();
    // Of three devices the middle one is left, and the rescan moves it from number 2 to number 1.
    bus->RemoveDevice(paths[0]);
    bus->RemoveDevice(paths[2]);
    table->CheckHidDevices();

    EXPECT_EQ(TablePaths(), std::vector<std::string>{paths[1]});
    EXPECT_EQ(HIDDEVICENAME[3], paths[2]) << "entries above the count are left as they were";
    EXPECT_EQ(table->GetDevicePath(3), "");
    EXPECT_EQ(RaisedBy([&] { table->GetProductString(3); }), "Device 3 is not available.");
}

TEST_F(TableTest, FailedDetailRequestLeavesTheCountAtZero) {
    const std::vector<std::string> paths = AddDevices(3);
    table->CheckHidDevices();
    // The index counts from zero, so the third interface fails after two have been stored.
    bus->SetDetailFailureAt(2);

    std::uint32_t callersCount = 42;
    // Called directly because CheckHidDevices does not show the result or what happens to the
    // count passed in.
    EXPECT_FALSE(FindKnownHidDevices(bus.get(), callersCount));
    EXPECT_EQ(callersCount, 42u) << "the caller's value is not written";

    table->CheckHidDevices();
    EXPECT_EQ(table->GetNumberOfHidDevices(), 0);
    EXPECT_EQ(HIDDEVICENAME[1], paths[0]) << "interfaces before the failure were stored all the same";
}

TEST_F(TableTest, EnumerationStopsAtTheSizeOfTheTable) {
    // Three more than the table holds. The surplus is ignored and the scan still succeeds, unlike
    // a failed detail request, which sets the count to 0.
    const std::vector<std::string> paths = AddDevices(130);
    table->CheckHidDevices();
    EXPECT_EQ(table->GetNumberOfHidDevices(), 127);
    EXPECT_EQ(table->GetDevicePath(127), paths[126]);
    // The valid indices are 1 to 127, so these are the nearest ones outside on either side.
    EXPECT_THROW(HIDDEVICENAME[128], std::out_of_range);
    EXPECT_THROW(HIDDEVICENAME[0], std::out_of_range);
}

struct QueryRow {
    const char* name;
    DeviceSpec description;
    Faults faults;
    std::uint16_t deviceNr;
    // Vendor, product, product string, serial string: the value, or the message raised.
    std::vector<std::string> expected;
};

// GoogleTest finds this by the type's namespace and uses it when it prints a row, in place of a
// dump of its bytes.
void PrintTo(const QueryRow& row, std::ostream* out) {
    *out << row.name;
}

class QueryTest : public TableTest, public ::testing::WithParamInterface<QueryRow> {};

TEST_P(QueryTest, AnswersOrRaises) {
    const QueryRow& row = GetParam();
    const auto device = bus->AddDevice(row.description);
    // Raises the count to 2, so that number 3 in the rows is the first one above it.
    bus->AddDevice({.path = "sim:/second"});
    table->CheckHidDevices();
    // Set after the scan, so the table has numbered the device and the faults meet the queries
    // alone.
    device->SetFaults(row.faults);

    // Turns a raised message into an ordinary answer, so that one list can compare values and
    // errors together.
    auto answer = [&](const std::function<std::string()>& query) {
        try {
            return query();
        } catch (const EUSBException& e) {
            return std::string(e.what());
        }
    };
    const std::uint16_t n = row.deviceNr;
    // The order must match the columns of `expected`. The extra parentheses keep the macro from
    // splitting the list at its commas.
    EXPECT_THAT((std::vector<std::string>{
                    answer([&] { return std::to_string(table->GetVendorID(n)); }),
                    answer([&] { return std::to_string(table->GetProductID(n)); }),
                    answer([&] { return table->GetProductString(n); }),
                    answer([&] { return table->GetSerialNumberString(n); }),
                }),
                ::testing::ElementsAreArray(row.expected));
    EXPECT_EQ(device->OpenHandles(), 0u) << "every query closes what it opened";
}

// In decimal, as the rows expect them, the ids are 1240 and 258. The two escaped bytes are one
// accented letter in UTF-8.
const DeviceSpec Mount{
    .vendorId = 0x04D8, .productId = 0x0102, .product = "Mount \xC3\xA9", .serial = "SN-7"};
const DeviceSpec Bare{.vendorId = 0x04D8, .productId = 0x0102};

// When the device cannot be opened, only the serial number query raises; the others answer 0 or an
// empty string. When it opens but the requests fail, the serial number is empty as well. The row
// names become test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryTest,
    ::testing::Values(
        QueryRow{"Present", Mount, {}, 1, {"1240", "258", "Mount \xC3\xA9", "SN-7"}},
        QueryRow{"NumberZero",
                 Mount,
                 {},
                 0,
                 {"Device 0 is not available.", "Device 0 is not available.", "Device 0 is not available.",
                  "Device 0 is not available."}},
        QueryRow{"NumberAboveCount",
                 Mount,
                 {},
                 3,
                 {"Device 3 is not available.", "Device 3 is not available.", "Device 3 is not available.",
                  "Device 3 is not available."}},
        QueryRow{"CannotBeOpened", Mount, {.open = true}, 1, {"0", "0", "", "Could not open device 1"}},
        QueryRow{"RequestsFail",
                 Mount,
                 {.attributes = true, .productString = true, .serialString = true},
                 1,
                 {"0", "0", "", ""}},
        QueryRow{"NoStrings", Bare, {}, 1, {"1240", "258", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableTest, HookingListsTheConnectionOnceForEveryHook) {
    const auto device = bus->AddDevice({});
    table->CheckHidDevices();
    auto* connection = new THidDevice(&owner);
    connection->SetHidDevices(table);
    connection->SetHidDevices(table);
    // Needs the scan above, since number 1 does not exist before it.
    connection->Connect(1);
    table->HookHidDevice(connection);
    ASSERT_EQ(connection->HidDevices(), table);

    // Unhooking once removes one of the two entries and clears the connection's table: the remaining
    // entry still hands it every rescan, where, without a table, it finds no device and disconnects.
    table->UnhookHidDevice(connection);
    EXPECT_EQ(connection->HidDevices(), nullptr);
    EXPECT_TRUE(connection->GetConnected());
    table->CheckHidDevices();
    EXPECT_FALSE(connection->GetConnected());

    // Gives the connection its table back, without which Connect would do nothing, and adds a
    // second entry to the one left over. That is why two unhooks follow.
    table->HookHidDevice(connection);
    connection->Connect(1);
    table->UnhookHidDevice(connection);
    table->UnhookHidDevice(connection);
    table->CheckHidDevices();
    EXPECT_TRUE(connection->GetConnected()) << "an unlisted connection hears of no rescan";
}

TEST_F(TableTest, ConnectionThatGoesWhileStillListedIsSkipped) {
    bus->AddDevice({});
    table->CheckHidDevices();
    auto* connection = new THidDevice(&owner);
    // Two hooks and a single unhook leave one entry in the table when the connection is deleted.
    table->HookHidDevice(connection);
    table->HookHidDevice(connection);
    table->UnhookHidDevice(connection);
    delete connection;
    // The rescan goes through the listed connections and must pass over the entry whose object is
    // gone.
    table->CheckHidDevices();
    EXPECT_EQ(table->GetNumberOfHidDevices(), 1);
}

TEST_F(TableTest, DestroyedTableLeavesItsConnectionsUnhooked) {
    auto* connection = new THidDevice(&owner);
    connection->SetHidDevices(table);
    // Deleting a child takes it off its parent's list, so `owner` does not delete the table again.
    // The connection lives on and must not keep a pointer to it.
    delete table;
    EXPECT_EQ(connection->HidDevices(), nullptr);
    EXPECT_EQ(HIDDEVICES, nullptr);
    connection->Connect(1); // without a table: nothing happens
    EXPECT_FALSE(connection->GetConnected());
}

} // namespace
} // namespace hid
