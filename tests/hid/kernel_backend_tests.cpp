// The Linux backend on a mocked kernel: what udev enumerates, what the node's ioctls and sysfs tell about a
// device, and how reports are framed, for descriptors as real devices ship them.
#include "hid_os.h"
#include "mocked_kernel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using hid::EnumStep;
using hid::OpenMode;
using mocked::Bytes;
using mocked::DeviceDescription;
using mocked::MockedKernel;
using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

// Builds a new mocked kernel and a new backend for each test, so the counts of device changes
// asserted below cover only the plugs and unplugs of that test.
class KernelBackend : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, but the members are constructed before it,
    // so both must be constructible without the preload too.
    void SetUp() override {
        if (!MockedKernel::Available())
            GTEST_SKIP() << "needs umockdev's preload (run through ctest, label kernel)";
    }

    // Every path the backend enumerates, in order.
    std::vector<std::string> Enumerated() {
        std::vector<std::string> paths;
        auto set = os->Enumerate();
        // The loop has no bound of its own: it relies on the set answering End for the first index
        // past its last entry.
        for (std::uint32_t index = 0;; ++index) {
            EnumStep step = set->Interface(index);
            if (step.kind == EnumStep::Kind::End)
                break;
            // ASSERT_EQ cannot be used in a function that returns a value. A step of another kind
            // is therefore recorded as a failure and the loop goes on.
            EXPECT_EQ(step.kind, EnumStep::Kind::Path) << index;
            paths.push_back(step.path);
        }
        return paths;
    }

    // Declared before the backend, so it is constructed first and destroyed last: the backend
    // never outlives the kernel it talks to.
    MockedKernel kernel;
    std::shared_ptr<hid::HidOs> os = hid::MakeNativeHidOs();
};

// Plugs every device first and only then looks each one up, so a lookup that took a neighbour's
// parents would return the wrong identifiers or strings.
TEST_F(KernelBackend, EnumeratesHidrawNodesWithIdentifiersAndStringsFromTheirParents) {
    struct Case {
        const char* what;
        DeviceDescription description;
        // When false, only the failing open is checked and the expectations after it are not used.
        bool opens;
        // The release number is the bcdDevice text read as hexadecimal, "0105" giving 0x0105. The
        // devices that are not USB expect 0.
        hid::HidAttributes attributes;
        const char* product; // nullptr: the request fails
        const char* serial;
    };
    const Case cases[] = {
        {"USB controller: the usb_device's attributes",
         {.vendor = 0x04D8,
          .product = 0x5A4B,
          .productName = "Mount controller",
          .serial = "ZK-0042",
          .bcdDevice = "0105",
          .descriptor = mocked::descriptors::Controller()},
         true,
         {0x04D8, 0x5A4B, 0x0105},
         "Mount controller",
         "ZK-0042"},
        {"I2C touchpad: HID_NAME, no serial number (empty HID_UNIQ), no release number",
         {.vendor = 0x04F3,
          .product = 0x3057,
          .productName = "ELAN0732:00 04F3:3057",
          .serial = "",
          .usb = false,
          .descriptor = mocked::descriptors::KeyboardWithReportIds()},
         true,
         {0x04F3, 0x3057, 0},
         "ELAN0732:00 04F3:3057",
         nullptr},
        {"Bluetooth-style device: HID_NAME and HID_UNIQ",
         {.vendor = 0x046D,
          .product = 0xB33D,
          .productName = "Wireless Keys",
          .serial = "c8:3f:26:1a:00:01",
          .usb = false,
          .descriptor = mocked::descriptors::KeyboardWithReportIds()},
         true,
         {0x046D, 0xB33D, 0},
         "Wireless Keys",
         "c8:3f:26:1a:00:01"},
        {"a node nobody may open",
         {.descriptor = mocked::descriptors::Controller(), .openable = false},
         false,
         {},
         nullptr,
         nullptr},
    };
    // Filled in plug order, so nodes[i] belongs to cases[i]. The enumeration has an order of its
    // own, hence the unordered comparison.
    std::vector<std::string> nodes;
    for (const Case& c : cases)
        nodes.push_back(kernel.Plug(c.description).Node());
    // The usb, interface, hid and i2c devices of the chains are in sysfs too: only hidraw nodes are listed.
    EXPECT_THAT(Enumerated(), UnorderedElementsAreArray(nodes)) << "in udev's order";

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        auto handle = os->Open(nodes[i], OpenMode::ReadWrite);
        // Stops the test on a mismatch, so the null check after it skips only the row that is
        // meant not to open.
        ASSERT_EQ(handle != nullptr, c.opens);
        if (!handle)
            continue;
        hid::HidAttributes attributes;
        ASSERT_TRUE(handle->GetAttributes(attributes));
        EXPECT_EQ(attributes.VendorID, c.attributes.VendorID);
        EXPECT_EQ(attributes.ProductID, c.attributes.ProductID);
        EXPECT_EQ(attributes.VersionNumber, c.attributes.VersionNumber);
        // The marker text shows that a failed request leaves the caller's string alone: the
        // touchpad's serial number request returns false and "untouched" must still be there.
        std::string product = "untouched", serial = "untouched";
        EXPECT_EQ(handle->GetProductString(product), c.product != nullptr);
        EXPECT_EQ(product, c.product ? c.product : "untouched");
        EXPECT_EQ(handle->GetSerialNumberString(serial), c.serial != nullptr);
        EXPECT_EQ(serial, c.serial ? c.serial : "untouched");
    }
    // The four plugs must count as 4, although each chain also puts parent devices into sysfs.
    EXPECT_EQ(os->ReadDeviceChanges(), static_cast<int>(std::size(cases))) << "one add per hidraw node";
}

// Takes each descriptor through one full round: plug, read the lengths, receive one report, send
// one report, unplug.
TEST_F(KernelBackend, ReportLengthsAndFramingFollowTheDescriptor) {
    struct Case {
        const char* what;
        Bytes descriptor;
        bool caps; // the descriptor can be read
        // The lengths count the report ID byte even for unnumbered reports, so 8 data bytes give 9
        // and 64 give 65. With several report IDs the longest report decides.
        hid::HidCaps lengths;
        Bytes raw;    // what the device sends, as hidraw hands it over
        // May be shorter than the input length: the consumer report has 3 bytes while the
        // keyboard's input length is 9.
        Bytes framed; // what a read of the input length gives: byte 0 the report ID
        Bytes output; // one output report as the layer writes it, passed on as is
    };
    const Case cases[] = {
        {"the controller: unnumbered 8 bytes in and out",
         mocked::descriptors::Controller(),
         true,
         {9, 9, 0},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {0, 9, 8, 7, 6, 5, 4, 3, 2}},
        {"numbered, report ID 1: delivered as is",
         mocked::descriptors::NumberedController(),
         true,
         {9, 9, 0},
         {1, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10, 0x11},
         {1, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10, 0x11},
         {1, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"vendor-defined 64 bytes",
         mocked::descriptors::Vendor64(),
         true,
         {65, 65, 0},
         Bytes(64, 0x5A),
         [] {
             // The 64 raw bytes move up by one place and byte 0 becomes the zero that stands for
             // "no report ID".
             Bytes b(65, 0x5A);
             b[0] = 0;
             return b;
         }(),
         Bytes(65, 0)},
        {"keyboard with report IDs of different lengths: the short consumer report",
         mocked::descriptors::KeyboardWithReportIds(),
         true,
         {9, 2, 5},
         {2, 0xE9, 0x00},
         {2, 0xE9, 0x00},
         {1, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& device = kernel.Plug({.descriptor = c.descriptor});
        auto handle = os->Open(device.Node(), OpenMode::ReadWrite);
        ASSERT_NE(handle, nullptr);
        hid::HidCaps caps;
        ASSERT_EQ(handle->GetCaps(caps), c.caps);
        EXPECT_EQ(caps.InputReportByteLength, c.lengths.InputReportByteLength);
        EXPECT_EQ(caps.OutputReportByteLength, c.lengths.OutputReportByteLength);
        EXPECT_EQ(caps.FeatureReportByteLength, c.lengths.FeatureReportByteLength);

        // Reads go through a second, read-only handle while the first one writes. It is opened
        // before the push because hidraw queues a report for the files open at that moment.
        auto reader = os->Open(device.Node(), OpenMode::Read);
        ASSERT_NE(reader, nullptr);
        device.Push(c.raw);
        // The filler makes a missing byte visible: a position the read should have written but did
        // not still holds 0xEE and fails the comparison.
        Bytes buffer(caps.InputReportByteLength, 0xEE);
        EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), static_cast<long>(c.framed.size()));
        // Cuts off the tail that a short report does not reach, so only the delivered bytes are
        // compared.
        buffer.resize(c.framed.size());
        EXPECT_EQ(buffer, c.framed);

        // The count returned includes the report ID byte, so the controller's 8 data bytes are
        // reported as 9 written.
        EXPECT_EQ(handle->Write(c.output.data(), c.output.size()), static_cast<long>(c.output.size()));
        EXPECT_THAT(device.Written(), ElementsAre(c.output));
        kernel.Unplug(device);
    }
    // Takes the add and remove events of all rows off the monitor. Their number is not checked
    // here.
    os->ReadDeviceChanges();
}

// The node itself still opens. Only what depends on the descriptor, the lengths and the framing of
// reads, has to fail.
TEST_F(KernelBackend, AMalformedDescriptorGivesNoLengthsAndNoReports) {
    auto& device = kernel.Plug({.descriptor = mocked::descriptors::Malformed()});
    auto handle = os->Open(device.Node(), OpenMode::ReadWrite);
    ASSERT_NE(handle, nullptr);
    // Nonzero start values, so that a failing GetCaps that cleared or half filled the structure
    // would be noticed.
    hid::HidCaps caps{4, 5, 6};
    EXPECT_FALSE(handle->GetCaps(caps));
    EXPECT_EQ(caps.InputReportByteLength, 4) << "left as it was";
    // With a report waiting, the -1 below is a refusal to deliver it and not the result of an
    // empty queue.
    device.Push({1, 2, 3});
    Bytes buffer(9, 0xEE);
    EXPECT_EQ(handle->Read(buffer.data(), buffer.size()), -1)
        << "framing unknown: no report rather than a shifted one";
    hid::HidAttributes attributes;
    EXPECT_TRUE(handle->GetAttributes(attributes)) << "the identifiers do not depend on the descriptor";
}

// The handle is opened before the unplug and kept, so this covers a handle that outlives its
// device as well as a new open of the old path.
TEST_F(KernelBackend, AfterAnUnplugReadsAndWritesFailAsTheKernelsDo) {
    auto& device = kernel.Plug({.descriptor = mocked::descriptors::Controller()});
    auto handle = os->Open(device.Node(), OpenMode::ReadWrite);
    ASSERT_NE(handle, nullptr);
    kernel.Unplug(device);
    // Serves both calls: as room for a 9-byte report and as an output report with ID 0 and eight
    // zero bytes.
    Bytes buffer(9, 0);
    EXPECT_EQ(handle->Read(buffer.data(), buffer.size()), -1);
    EXPECT_EQ(handle->Write(buffer.data(), buffer.size()), -1);
    EXPECT_EQ(os->Open(device.Node(), OpenMode::ReadWrite), nullptr) << "the node went with the device";
    EXPECT_EQ(os->ReadDeviceChanges(), 2) << "add and remove";
}

} // namespace
