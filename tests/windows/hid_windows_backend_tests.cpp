// The Windows backend on the machine it runs on (under Wine: no HID device at all), and its file calls on a
// named pipe that stands in for a device.
#include "hid_device_scan.h"
#include "hid_os.h"
#include "hid_windows_raii.h"
#include "hid_windows_text.h"

#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace hid::windows_os {
namespace {

using testing::ElementsAreArray;

TEST(WindowsText, DeviceStringsBecomeUtf8) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> units; // the whole buffer
        std::string utf8;
    };
    // The surrogate pair works out as 0x10000 + (0x3D << 10) + 0x280 = 0x1F680, four bytes in
    // UTF-8. A surrogate without its partner becomes U+FFFD (EF BF BD), and the unit after it is
    // kept. Some expected strings are split in two because a hex escape would otherwise take the
    // following "b" or "c" as another digit.
    const Case cases[] = {
        {"ascii", {'M', 'o', 'u', 'n', 't', 0, 'x'}, "Mount"},
        {"two- and three-byte forms", {0x00E4, 0x20AC, 0x65E5, 0}, "\xC3\xA4\xE2\x82\xAC\xE6\x97\xA5"},
        {"surrogate pair", {0xD83D, 0xDE80, 0}, "\xF0\x9F\x9A\x80"},
        {"lone high surrogate",
         {'a', 0xD800, 'b', 0},
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate",
         {0xDC00, 'c', 0},
         "\xEF\xBF\xBD"
         "c"},
        {"pair cut by the buffer's end", {'a', 0xD83D}, "a\xEF\xBF\xBD"},
        {"no NUL: the buffer's end ends the text", {'a', 'b', 'c'}, "abc"},
        {"empty", {0, 'a'}, ""},
    };
    // The size passed is that of the whole buffer, not of the text: "ascii" hands over 8 units,
    // and the 'x' behind the NUL must not come out.
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.units.data(), c.units.size()), c.utf8) << c.name;

    // A buffer filled to its last unit, with no room for a NUL: all 256 characters must survive.
    const std::vector<std::uint16_t> full(256, 'z');
    EXPECT_EQ(Utf16ToUtf8(full.data(), full.size()), std::string(256, 'z'));
}

TEST(WindowsBackend, EnumerationRunsToItsEndAndEveryPathCanBeAsked) {
    const auto os = MakeNativeHidOs();
    // Starts out of range, so the ASSERT_LE below passes only if the call really stored a count.
    std::uint32_t count = THidDeviceNames::Size + 1;
    ASSERT_TRUE(FindKnownHidDevices(os.get(), count));
    ASSERT_LE(count, THidDeviceNames::Size);

    const auto set = os->Enumerate();
    // A second enumeration has to list the same paths in the same order. Interface indices start
    // at 0 and HIDDEVICENAME at 1, so interface 0 is compared with name 1. With no device present,
    // count is 0 and neither loop runs.
    for (std::uint32_t i = 0; i < count; ++i) {
        const EnumStep step = set->Interface(i);
        ASSERT_EQ(step.kind, EnumStep::Kind::Path) << i;
        EXPECT_EQ(step.path, HIDDEVICENAME[i + 1]);
        EXPECT_FALSE(step.path.empty());
    }
    // A full table says nothing about what follows, since the system may have more interfaces than
    // names fit. Only a shorter count proves that the enumeration ended there; with no device,
    // index 0 must already give End.
    if (count < THidDeviceNames::Size) {
        EXPECT_EQ(set->Interface(count).kind, EnumStep::Kind::End);
    }

    // Devices that cannot be opened are normal (keyboards, mice); whatever opens answers without a crash.
    for (std::uint32_t n = 1; n <= count; ++n) {
        SCOPED_TRACE(HIDDEVICENAME[n]);
        // The results of the queries are ignored on purpose, because a device may decline any of
        // them.
        if (auto handle = os->Open(HIDDEVICENAME[n], OpenMode::ReadWrite)) {
            HidAttributes attributes;
            std::string text;
            HidCaps caps;
            handle->GetAttributes(attributes);
            handle->GetProductString(text);
            handle->GetSerialNumberString(text);
            handle->GetCaps(caps);
        }
        os->Open(HIDDEVICENAME[n], OpenMode::Read);
    }
}

TEST(WindowsBackend, MissingPathsDoNotOpen) {
    const auto os = MakeNativeHidOs();
    // An empty path, one shaped like a HID interface path, a file path in a folder that does not
    // exist, and one of 308 characters, longer than MAX_PATH (260).
    const std::string paths[] = {
        "",
        "\\\\?\\hid#vid_04d8&pid_fffe#7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        "C:\\no\\such\\folder\\device",
        "\\\\?\\hid#" + std::string(300, 'x'),
    };
    for (const auto& path : paths) {
        for (const OpenMode mode : {OpenMode::ReadWrite, OpenMode::Read}) {
            EXPECT_EQ(os->Open(path, mode), nullptr) << path << (mode == OpenMode::Read ? " (reader)" : "");
        }
    }
}

// A named pipe stands in for a device: the handle's file calls (the synchronous write, the overlapped read
// with its event) work on it as on a device, and its HID requests fail as on a device that cannot answer
// them.
class PipeDevice {
public:
    PipeDevice() {
        static int serial = 0;
        // The process id keeps test processes running side by side apart, and the serial keeps the
        // pipes of one process apart.
        path_ = "\\\\.\\pipe\\zk-hid-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++serial);
        // One instance in blocking byte mode: the server's own calls wait until they are done. The
        // 4096-byte buffers hold a 9-byte report, so Send can finish before anyone reads.
        server_ = FileHandle(CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX,
                                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                              0, nullptr));
        if (!server_)
            throw std::runtime_error("cannot create " + path_);
    }
    const std::string& path() const { return path_; }

    // After the handle under test has opened the pipe.
    void Accept() {
        // The client has already opened the pipe by now, so ConnectNamedPipe reports failure with
        // ERROR_PIPE_CONNECTED, which here means that the connection stands.
        if (!ConnectNamedPipe(server_.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            throw std::runtime_error("no client on " + path_);
    }
    void Send(const std::vector<std::uint8_t>& bytes) {
        DWORD written = 0;
        if (!WriteFile(server_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size())
            throw std::runtime_error("cannot write to " + path_);
    }
    // Here size is an upper limit: the read returns what has arrived, so Receive(64) after a
    // 9-byte write gives 9 bytes. It blocks while the pipe is empty.
    std::vector<std::uint8_t> Receive(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        DWORD read = 0;
        if (!ReadFile(server_.get(), bytes.data(), static_cast<DWORD>(size), &read, nullptr))
            throw std::runtime_error("cannot read from " + path_);
        bytes.resize(read);
        return bytes;
    }
    // The device goes away.
    void Close() { server_.reset(); }

private:
    std::string path_;
    FileHandle server_;
};

TEST(WindowsHandle, AQueryHandleWritesSynchronouslyAndNeverReads) {
    PipeDevice device;
    const auto handle = MakeNativeHidOs()->Open(device.path(), OpenMode::ReadWrite);
    ASSERT_NE(handle, nullptr);
    device.Accept();

    const std::vector<std::uint8_t> report{0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(handle->Write(report.data(), report.size()), 9);
    EXPECT_THAT(device.Receive(64), ElementsAreArray(report));

    std::uint8_t buffer[9] = {};
    // Nothing has been sent to this handle, so a read that did reach the pipe would wait instead
    // of returning -1.
    EXPECT_EQ(handle->Read(buffer, sizeof buffer), -1) << "reports are read on the reader's own handle";

    device.Close();
    EXPECT_EQ(handle->Write(report.data(), report.size()), -1) << "a write to a device that went away fails";
}

TEST(WindowsHandle, HidRequestsThatFailAfterAGoodOpenLeaveTheAnswersAlone) {
    PipeDevice device;
    const auto handle = MakeNativeHidOs()->Open(device.path(), OpenMode::ReadWrite);
    ASSERT_NE(handle, nullptr);

    // Distinct values that are not zero, so a field that was cleared or overwritten by a failed
    // request would show. Accept is not needed, as no data passes through the pipe.
    HidAttributes attributes{0x1111, 0x2222, 0x3333};
    EXPECT_FALSE(handle->GetAttributes(attributes));
    EXPECT_EQ(attributes.VendorID, 0x1111);
    EXPECT_EQ(attributes.ProductID, 0x2222);
    std::string text = "kept";
    EXPECT_FALSE(handle->GetProductString(text));
    EXPECT_FALSE(handle->GetSerialNumberString(text));
    EXPECT_EQ(text, "kept");
    HidCaps caps{10, 11, 12};
    EXPECT_FALSE(handle->GetCaps(caps));
    EXPECT_EQ(caps.InputReportByteLength, 10);
    EXPECT_EQ(caps.OutputReportByteLength, 11);
}

TEST(WindowsHandle, TheReaderWaitsForEachReportAndEndsWhenTheDeviceGoes) {
    PipeDevice device;
    const auto handle = MakeNativeHidOs()->Open(device.path(), OpenMode::Read);
    ASSERT_NE(handle, nullptr);
    device.Accept();

    const std::vector<std::uint8_t> waiting{0, 'p', 'e', 'n', 'd', 0, 0, 0, 0};
    const std::vector<std::uint8_t> ready{0, 'r', 'e', 'a', 'd', 'y', 0, 0, 0};
    // One byte longer than the reads of 9; the 0xEE in the last place shows whether a read went
    // too far.
    std::vector<std::uint8_t> buffer(10, 0xEE);

    // A report that arrives while the read waits on its event.
    std::promise<void> reading;
    // The promise is fulfilled just before Read, so Send does not start until the thread is
    // running. Should the report still arrive first, the read returns the same 9 bytes.
    std::thread reader([&] {
        reading.set_value();
        EXPECT_EQ(handle->Read(buffer.data(), 9), 9);
    });
    reading.get_future().wait();
    device.Send(waiting);
    // The buffer may be looked at only after the join, since the reader thread writes into it
    // until then.
    reader.join();
    EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 9), ElementsAreArray(waiting));
    EXPECT_EQ(buffer[9], 0xEE) << "a read never writes past the length it is given";

    // A report that is there before the read starts; the same event serves again.
    device.Send(ready);
    // With the report already buffered, the read can complete at once. The bytes must be those of
    // ready, with nothing left over from the first read.
    EXPECT_EQ(handle->Read(buffer.data(), 9), 9);
    EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 9), ElementsAreArray(ready));

    const std::uint8_t data[9] = {};
    EXPECT_EQ(handle->Write(data, sizeof data), -1) << "the reader's handle is for reading only";

    // Whether Close comes before or during the read, the result must be -1. The join also needs
    // the read to end: one that kept waiting on its event would hang the test here.
    std::thread unplugged([&] { EXPECT_EQ(handle->Read(buffer.data(), 9), -1); });
    device.Close();
    unplugged.join();
}

} // namespace
} // namespace hid::windows_os
