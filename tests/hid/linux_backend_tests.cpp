/*
 * Checks the framing of hidraw reads on its own, with a lambda in place of the raw read, and then
 * the native backend on the machine that runs the tests. No kernel is mocked here, so the backend
 * tests accept what the machine has: enumeration is compared with the contents of /dev, and the
 * device-change test is skipped without a udev monitor. /dev/null serves as a node that opens but
 * answers no HID request.
 */
#include "hid_linux_framing.h"
#include "hid_os.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <vector>

namespace {

using hid::EnumStep;
using hid::OpenMode;
using testing::ElementsAre;
using testing::ElementsAreArray;

TEST(LinuxFraming, UnnumberedReportsGetAZeroInFront) {
    struct Case {
        const char* name;
        bool numbered;
        std::size_t length;            // the caller's buffer
        std::vector<std::uint8_t> raw; // what hidraw hands over
        long expected;
        std::vector<std::uint8_t> framed; // the caller's buffer afterwards
    };
    // In the failing rows byte 0 must still be 0xEE, so no zero may be left in the buffer when the
    // raw read fails.
    const Case cases[] = {
        {"unnumbered", false, 6, {1, 2, 3, 4}, 5, {0, 1, 2, 3, 4, 0xEE}},
        {"unnumbered, report fills the buffer", false, 3, {1, 2}, 3, {0, 1, 2}},
        {"numbered", true, 6, {7, 1, 2, 3}, 4, {7, 1, 2, 3, 0xEE, 0xEE}},
        {"unnumbered, empty buffer", false, 0, {}, 0, {}},
        {"unnumbered, read fails", false, 6, {}, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"numbered, read fails", true, 6, {}, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer(c.length, 0xEE);
        // Stays 0 if the raw read is never called, so the empty-buffer row passes whether or not
        // ReadFramed calls it.
        std::size_t askedFor = 0;
        const auto raw = [&](std::uint8_t* into, std::size_t size) -> long {
            askedFor = size;
            if (c.expected < 0)
                return -1;
            // Copies no more than was asked for, as a real read would.
            const auto n = std::min(size, c.raw.size());
            std::copy_n(c.raw.begin(), n, into);
            return static_cast<long>(n);
        };
        EXPECT_EQ(hid::linux_os::ReadFramed(c.numbered, buffer.data(), buffer.size(), raw), c.expected)
            << c.name;
        EXPECT_THAT(buffer, ElementsAreArray(c.framed)) << c.name;
        // An unnumbered read into 6 bytes may ask for 5, a numbered one for all 6. Length 0 is
        // handled apart because 0 - 1 would wrap around in std::size_t.
        EXPECT_EQ(askedFor, c.numbered || c.length == 0 ? c.length : c.length - 1)
            << c.name << ": the raw read never reaches past the buffer";
    }
}

// The hidraw nodes in /dev, sorted; on the build machines there are none.
std::vector<std::string> hidrawNodes() {
    std::vector<std::string> nodes;
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        if (entry.path().filename().string().starts_with("hidraw"))
            nodes.push_back(entry.path().string());
    // A directory iterator has no defined order. The test sorts its own list the same way, as
    // plain strings, so the two can be compared directly.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

TEST(LinuxBackend, EnumerationListsTheHidrawNodes) {
    const auto os = hid::MakeNativeHidOs();
    ASSERT_NE(os, nullptr);
    auto set = os->Enumerate();
    std::vector<std::string> listed;
    std::uint32_t index = 0;
    for (EnumStep step = set->Interface(index); step.kind != EnumStep::Kind::End;
         step = set->Interface(++index)) {
        ASSERT_EQ(step.kind, EnumStep::Kind::Path) << index;
        listed.push_back(step.path);
    }
    // The loop stopped with index at the first End. The index after it must answer End as well.
    EXPECT_EQ(set->Interface(index + 1).kind, EnumStep::Kind::End);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, hidrawNodes());
}

TEST(LinuxBackend, AMissingPathCannotBeOpened) {
    const auto os = hid::MakeNativeHidOs();
    for (const auto mode : {OpenMode::ReadWrite, OpenMode::Read}) {
        EXPECT_EQ(os->Open("/dev/hidraw-not-there", mode), nullptr);
        EXPECT_EQ(os->Open("", mode), nullptr);
    }
}

TEST(LinuxBackend, ANodeThatIsNoHidDeviceAnswersNoRequest) {
    const auto os = hid::MakeNativeHidOs();
    auto handle = os->Open("/dev/null", OpenMode::ReadWrite);
    ASSERT_NE(handle, nullptr);
    // Marker values, to show that a failed request writes nothing into the caller's variables.
    hid::HidAttributes attributes{1, 2, 3};
    hid::HidCaps caps{4, 5, 6};
    std::string product = "untouched", serial = "untouched";
    EXPECT_FALSE(handle->GetAttributes(attributes));
    EXPECT_FALSE(handle->GetCaps(caps));
    EXPECT_FALSE(handle->GetProductString(product));
    EXPECT_FALSE(handle->GetSerialNumberString(serial));
    EXPECT_EQ(attributes.VendorID, 1);
    EXPECT_EQ(caps.InputReportByteLength, 4);
    EXPECT_EQ(product, "untouched");
    EXPECT_EQ(serial, "untouched");
    std::array<std::uint8_t, 9> buffer{};
    // A plain read of /dev/null returns 0 for end of file, so -1 shows that the backend itself
    // refused.
    EXPECT_EQ(handle->Read(buffer.data(), buffer.size()), -1) << "no descriptor, so no framing: no report";
}

TEST(LinuxBackend, DrainingDeviceChangesNeverBlocks) {
    const auto os = hid::MakeNativeHidOs();
    const int fd = os->DeviceChangeFd();
    if (fd < 0)
        GTEST_SKIP() << "no udev monitor here (no netlink)";
    pollfd watched{fd, POLLIN, 0};
    // A timeout of 0 only looks at the descriptor without waiting. An event already queued would
    // make the count below unpredictable, hence the skip.
    ASSERT_GE(::poll(&watched, 1, 0), 0);
    if (watched.revents & POLLIN)
        GTEST_SKIP() << "a device changed just now";
    EXPECT_EQ(os->ReadDeviceChanges(), 0);
}

} // namespace
