#pragma once
// A mocked kernel for the Linux backend, on umockdev's testbed: plugged devices appear in the mocked sysfs as
// the kernel shows a USB HID device (usb_device -> usb_interface -> hid -> hidraw) or an I2C/Bluetooth-style
// one (hid under a non-USB parent), with a real /dev/hidrawN that answers hidraw's three ioctls from the
// test's report descriptor, delivers one pushed input report per read(), records every write and fails reads
// and writes once the device is gone. udev hears "add" and "remove" as from udevd.
//
// The process must run under umockdev's preload (ctest label `kernel`, run through umockdev-wrapper).
// Node numbers follow the kernel: a new device gets the lowest hidrawN that no present device holds and
// that no removed device still holds through an open file.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// umockdev's types, kept out of the tests' own headers.
struct _UMockdevTestbed;
struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;

namespace mocked {

using Bytes = std::vector<std::uint8_t>;

struct DeviceDescription {
    std::uint16_t vendor = 0x04D8;
    std::uint16_t product = 0x5A4B;
    std::string productName = "Mount controller";
    std::string serial = "ZK-0001";
    std::string bcdDevice = "0105";
    // false: the HID device hangs below an I2C parent, with no USB device above it; its strings are
    // HID_NAME and HID_UNIQ only.
    bool usb = true;
    Bytes descriptor;
    // false: the node fails to open for every user, root included.
    bool openable = true;
};

class MockedKernel;

// One plugged hidraw device. Its handlers run on umockdev's worker thread; every public call is safe from
// any thread.
class Hidraw {
public:
    ~Hidraw();
    Hidraw(const Hidraw&) = delete;
    Hidraw& operator=(const Hidraw&) = delete;

    const std::string& Node() const { return node_; } // "/dev/hidrawN"
    int Number() const { return number_; }
    const std::string& Syspath() const { return syspath_; }
    const DeviceDescription& Description() const { return description_; }

    // One input report for one read(): completes a read that waits, or waits for the next read.
    void Push(const Bytes& report);
    // Waits until a read() waits for a report (the reader is blocked in the kernel).
    bool WaitForWaitingRead(int limitMs = 20000);
    // Every report written so far, in order.
    std::vector<Bytes> Written() const;
    // Whether a file of the node is still open (polled: the mock tells no closes).
    bool HasOpenFiles() const;
    // Waits until no file of the node is open any more.
    bool WaitForAllClosed(int limitMs = 20000) const;
    bool Gone() const;

private:
    friend class MockedKernel;
    Hidraw() = default;

    static int OnIoctl(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self);
    static int OnRead(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self);
    static int OnWrite(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self);
    static void OnConnected(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self);
    // Fails every waiting and later read and write, as hidraw does after a disconnect.
    void Unplug();

    // Set when plugged, under the lock: the worker thread reads them in the handlers.
    DeviceDescription description_;
    int number_ = -1;
    std::string node_;
    std::string syspath_;            // the hidraw device
    std::vector<std::string> chain_; // sysfs devices, child first
    int ptyMaster_ = -1;
    _UMockdevIoctlBase* handler_ = nullptr;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Bytes> inputs_;
    std::deque<_UMockdevIoctlClient*> waitingReads_; // referenced
    std::vector<Bytes> written_;
    std::vector<_UMockdevIoctlClient*> clients_; // referenced, for the open-files question
    bool gone_ = false;
};

class MockedKernel {
public:
    // True when the process runs under umockdev's preload.
    static bool Available();

    MockedKernel();
    ~MockedKernel();
    MockedKernel(const MockedKernel&) = delete;
    MockedKernel& operator=(const MockedKernel&) = delete;

    // Plugs a device: sysfs chain, node, handler, then the "add" uevent. The reference lives as long as the
    // kernel.
    Hidraw& Plug(DeviceDescription description);
    // Unplugs as the kernel does: reads and writes fail, "remove" uevent, then the sysfs chain goes bottom-up
    // with the node.
    void Unplug(Hidraw& device);

private:
    int FreeNodeNumber() const;
    void Attach(Hidraw& device);

    // Every device's state exists before the testbed starts its worker thread: the thread's start is the one
    // hand-off ThreadSanitizer sees, so even a device's first lock by a handler is ordered after its
    // construction. The preload serves at most 50 emulated files per process anyway.
    static constexpr std::size_t MaxDevices = 64;
    std::vector<std::unique_ptr<Hidraw>> slots_;
    _UMockdevTestbed* testbed_ = nullptr;
    std::list<Hidraw*> devices_; // plugged so far, the removed ones too
    int sequence_ = 0;           // the HID core's device counter: every plug gets a new HID device name
};

// Report descriptors: the controller's own, and forms real devices ship.
namespace descriptors {
// Vendor page, 8 data bytes in and out, no report IDs (the mount controller).
Bytes Controller();
// The same with report ID 1 on both reports.
Bytes NumberedController();
// A vendor-defined device with 64-byte reports and no report IDs (the common generic-HID form).
Bytes Vendor64();
// A keyboard with report IDs: ID 1 the keys (8 bytes) and LEDs (1 byte), ID 2 consumer keys (2 bytes),
// ID 3 a 4-byte vendor feature.
Bytes KeyboardWithReportIds();
// Cut short inside an item.
Bytes Malformed();
} // namespace descriptors

// The devices the tests plug most: the mount controller (the default description with its own descriptor),
// a second one that differs only in its serial, and a keyboard of another vendor.
namespace devices {
DeviceDescription Controller();
DeviceDescription OtherController();
DeviceDescription Keyboard();
} // namespace devices

} // namespace mocked
