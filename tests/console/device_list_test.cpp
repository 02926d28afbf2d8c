// The device list and the connect button: the configured vendor, the entry texts, refreshes on activation,
// "Scan USB" and plugging, and connecting and disconnecting.
#include "console_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <filesystem>

namespace consoletest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One vendor setting with the entries it must list and the device numbers behind them, position by
// position.
struct VendorCase {
    const char* what;
    const char* configuredVendor; // nullptr: no configuration file, the default
    std::vector<std::string> entries;
    // Numbers count from 1 over everything on the bus, so devices that are left out leave gaps.
    std::vector<std::int32_t> numbers;
};

// The tests themselves are named Case0, Case1 and so on; this text tells which setting a failing
// one stands for.
void PrintTo(const VendorCase& vendor, std::ostream* os) {
    *os << vendor.what;
}

class DeviceListVendor : public ConsoleTest, public ::testing::WithParamInterface<VendorCase> {};

TEST_P(DeviceListVendor, ListsTheConfiguredVendorsDevices) {
    const VendorCase& vendor = GetParam();
    // The file has to be in place before Start builds the console and fills the list. With nullptr
    // the block is skipped, since a null pointer cannot be appended to a std::string.
    if (vendor.configuredVendor) {
        const auto folder = env.dir() / "home" / ".config" / "Zenitrak";
        std::filesystem::create_directories(folder);
        testsupport::writeFile(folder / "zenitrak.ini", std::string("[params]\r\nUSB_Vendor_ID = ") +
                                                            vendor.configuredVendor + "\r\n");
    }
    // Without a vendorId, Plug fills in 0x04D8. The trailing numbers are the device numbers that
    // the expected lists refer to.
    Plug({.productId = 0x0001, .product = "Mount", .serial = "A1"});                     // 1
    Plug({.vendorId = 0x1A86, .productId = 0x7523, .product = "Other", .serial = "B2"}); // 2
    Plug({.productId = 0x00AB, .product = "", .serial = "C3"});                          // 3
    Plug({.productId = 0x0102, .product = "Mount", .serial = std::nullopt});             // 4
    // Answers the vendor query and the product string, then cannot be opened: left out.
    Plug({.productId = 0x0001, .product = "Flaky", .serial = "D4"})
        ->SetFaults({.readWriteOpensLeft = 2});                                                      // 5
    // Has the same IDs, product and serial as device 1. Both must be listed, told apart only by
    // their numbers 1 and 6.
    Plug({.productId = 0x0001, .product = "Mount", .serial = "A1"});                                 // 6
    Plug({.vendorId = 0x1A86, .productId = 0xFFFF, .product = "Zenitrak \xC3\xA9", .serial = "E5"}); // 7
    Start();
    EXPECT_EQ(Entries(), vendor.entries);
    // Compared together with the entries: a number in the wrong place would connect the operator
    // to another device than the one shown.
    EXPECT_EQ(hal::DEVINDEX, vendor.numbers);
    EXPECT_EQ(console->ComboBox1->currentIndex(), vendor.entries.empty() ? -1 : 0);
    EXPECT_EQ(console->ComboBox1->currentText().toStdString(),
              vendor.entries.empty() ? std::string() : vendor.entries.front());
    EXPECT_THAT(errors, IsEmpty());
}

// An entry is product, blank, serial, then the vendor and product IDs in hexadecimal. An empty
// product therefore leaves a leading blank, and a missing serial leaves two blanks in a row. 1240
// is 0x04D8 in decimal and lists the same devices as the default. $104D8 would turn into 04D8 if
// it were cut to 16 bits, so its empty list shows that it is not cut.
INSTANTIATE_TEST_SUITE_P(Vendors, DeviceListVendor,
                         ::testing::Values(VendorCase{"default vendor 04D8",
                                                      nullptr,
                                                      {"Mount A1 VID 04D8:0001", " C3 VID 04D8:00AB",
                                                       "Mount  VID 04D8:0102", "Mount A1 VID 04D8:0001"},
                                                      {1, 3, 4, 6}},
                                           VendorCase{"vendor 1A86 from the file",
                                                      "$1A86",
                                                      {"Other B2 VID 1A86:7523",
                                                       "Zenitrak \xC3\xA9 E5 VID 1A86:FFFF"},
                                                      {2, 7}},
                                           VendorCase{"decimal vendor from the file",
                                                      "1240",
                                                      {"Mount A1 VID 04D8:0001", " C3 VID 04D8:00AB",
                                                       "Mount  VID 04D8:0102", "Mount A1 VID 04D8:0001"},
                                                      {1, 3, 4, 6}},
                                           VendorCase{"no number: matches nothing", "abc", {}, {}},
                                           VendorCase{"outside 16 bits: matches nothing", "$104D8", {}, {}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

class DeviceList : public ConsoleTest {};

TEST_F(DeviceList, EveryRefreshSelectsTheFirstEntryAndKeepsTheNumbersInStep) {
    const auto a = Plug({.product = "A"});
    Plug({.vendorId = 0x1234, .product = "foreign"});
    Plug({.product = "B"});
    Plug({.product = "C"});
    Start();
    // The foreign device holds number 2 without being listed.
    EXPECT_EQ(hal::DEVINDEX, (std::vector<std::int32_t>{1, 3, 4}));
    // Moves the selection to the last entry, so that the return to the first one can be seen.
    console->ComboBox1->setCurrentIndex(2);
    console->FormActivate(console.get());
    EXPECT_EQ(console->ComboBox1->currentIndex(), 0);

    // The first device goes: the others move up by one number.
    bus->RemoveDevice(a->Path());
    console->Button3->click();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"B  VID 04D8:0000", "C  VID 04D8:0000"}));
    // B and C were 3 and 4 before the removal; keeping the old numbers would point past the end or
    // at the wrong device.
    EXPECT_EQ(hal::DEVINDEX, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(console->ComboBox1->currentIndex(), 0);
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(DeviceList, EveryRefreshShowsTheEntryFromItsFirstCharacter) {
    Plug({.product = "Mount controller with a product name far wider than the list", .serial = "ZK-0001"});
    Start();
    // Setting the text of a line edit leaves the cursor at its end, which scrolls a long entry so
    // that its start is hidden. The cursor position stands for what the operator sees.
    QLineEdit* shown = console->ComboBox1->lineEdit();
    EXPECT_EQ(shown->cursorPosition(), 0);
    // The rescan below finds the same device and so the same text; the cursor must go back to the
    // start even then.
    shown->end(false); // the operator looked at the end of the entry
    console->Button3->click();
    EXPECT_EQ(shown->cursorPosition(), 0);
    EXPECT_EQ(shown->text().toStdString(),
              "Mount controller with a product name far wider than the list ZK-0001 VID 04D8:0000");
}

TEST_F(DeviceList, ActivationListsTheLastScanAndScanUsbScansAgain) {
    Plug({.product = "A"});
    Start();
    ASSERT_EQ(Entries(), (std::vector<std::string>{"A  VID 04D8:0000"}));
    // Its plug-in message is not handled here, so only a rescan can find it.
    Plug({.product = "B"});
    // No event loop has run since the second device was plugged in, so activation still knows only
    // the first scan.
    console->FormActivate(console.get());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A  VID 04D8:0000"}));
    console->Button3->click();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A  VID 04D8:0000", "B  VID 04D8:0000"}));
}

TEST_F(DeviceList, TheListIsFilledWhenTheWindowIsFirstActivated) {
    Plug({.product = "A"});
    // Built by hand rather than with Start, which would call FormActivate itself and fill the list
    // too early.
    console = std::make_unique<hal::Tdev_int>();
    // The wait below runs the event loop, where a running timer would tick.
    console->Timer1->stop();
    EXPECT_EQ(console->ComboBox1->count(), 0);
    // Until the first activation the box has no entries and still shows its initial text.
    EXPECT_EQ(console->ComboBox1->currentText(), "ComboBox1");
    console->show();
    console->activateWindow();
    // Activation reaches the window through the event loop, so the list cannot be checked right
    // after the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->ComboBox1->count() == 1; }, WaitLimitMs));
    EXPECT_EQ(console->ComboBox1->currentText(), "A  VID 04D8:0000");
}

TEST_F(DeviceList, PluggingAndUnpluggingRefreshTheList) {
    Start();
    EXPECT_THAT(Entries(), IsEmpty());
    const auto a = Plug({.product = "A"});
    // Nothing is clicked here: waiting lets the plug-in message be handled, and that alone must
    // refresh the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->ComboBox1->count() == 1; }, WaitLimitMs));
    EXPECT_EQ(console->ComboBox1->currentIndex(), 0);
    bus->RemoveDevice(a->Path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->ComboBox1->count() == 0; }, WaitLimitMs));
    // The numbers must go along with the entries, or a later selection could still lead to the
    // removed device.
    EXPECT_THAT(hal::DEVINDEX, IsEmpty());
    EXPECT_EQ(console->ComboBox1->currentText(), "");
}

// Each step: a click on the button, then the caption and whether the console is connected.
struct ConnectStep {
    // The button names the next action, so "Disconnect" goes with a connected console.
    const char* caption;
    bool connected;
};

TEST_F(DeviceList, ConnectButtonTogglesBetweenItsTwoCaptions) {
    const auto device = Plug({.product = "A"});
    Start();
    // Two full rounds, to show that the device can be opened again after a disconnect.
    const ConnectStep steps[] = {
        {"Disconnect", true}, {"Connect", false}, {"Disconnect", true}, {"Connect", false}};
    for (const auto& step : steps) {
        console->B_connect->click();
        EXPECT_EQ(console->B_connect->text(), step.caption);
        EXPECT_EQ(console->HidDevice1->GetConnected(), step.connected);
    }
    // The link to HidDevices1 must outlast the disconnects.
    EXPECT_EQ(console->HidDevice1->HidDevices(), console->HidDevices1);
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(DeviceList, ConnectsToTheDeviceBehindTheSelectedEntry) {
    Plug({.product = "A"});
    Plug({.vendorId = 0x1234, .product = "foreign"});
    const auto b = Plug({.product = "B"});
    Start();
    // Entry 1 is B, whose device number is 3 because the foreign device took 2. Taking the entry's
    // position plus one would open the foreign device.
    console->ComboBox1->setCurrentIndex(1);
    console->B_connect->click();
    EXPECT_EQ(console->HidDevice1->DeviceIndex(), 3);
    EXPECT_EQ(console->HidDevice1->DevicePath(), b->Path());
}

TEST_F(DeviceList, AFailingConnectIsShownAndTheCaptionStays) {
    const auto device = Plug({.product = "A"});
    Start();
    // Set only after Start, so that the scan can still list the device and the failure falls on
    // the connect alone.
    device->SetFaults({.open = true});
    console->B_connect->click();
    // The message carries the device number, which counts from 1, not the position in the list.
    EXPECT_THAT(errors, ElementsAre("Could not open device 1"));
    EXPECT_EQ(console->B_connect->text(), "Connect");
    EXPECT_FALSE(console->HidDevice1->GetConnected());
}

TEST_F(DeviceList, WithNoEntrySelectedOnlyTheCaptionChanges) {
    // A device of another vendor is on the bus but not listed, so there is nothing to select.
    Plug({.vendorId = 0x1234, .product = "foreign"});
    Start();
    ASSERT_EQ(console->ComboBox1->currentIndex(), -1);
    console->B_connect->click();
    // The caption follows the clicks here, not the connection, so it cannot serve as proof of
    // being connected.
    EXPECT_EQ(console->B_connect->text(), "Disconnect");
    EXPECT_FALSE(console->HidDevice1->GetConnected());
    console->B_connect->click();
    EXPECT_EQ(console->B_connect->text(), "Connect");
    // Neither kind of box may appear: clicking without a selection does not count as an error.
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_THAT(usbErrors, IsEmpty());
}

} // namespace
} // namespace consoletest
