#include "mocked_kernel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

namespace mocked {

namespace {

// glib's strings and errors, owned.
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GString_ = std::unique_ptr<gchar, GFreeDeleter>;

void Check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error("mocked kernel: " + what);
}

void Check(GError* error, const std::string& what) {
    if (error) {
        const std::string message = what + ": " + error->message;
        g_error_free(error);
        Check(false, message);
    }
}

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned{value});
    return text;
}

std::string Hex4Upper(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

auto Deadline(int limitMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
}

// hidraw answers one read with one report; a report longer than the buffer is cut off.
void CompleteRead(UMockdevIoctlClient* client, const Bytes& report) {
    UMockdevIoctlData* buffer = umockdev_ioctl_client_get_arg(client);
    const std::size_t n = std::min(report.size(), static_cast<std::size_t>(buffer->data_len));
    std::memcpy(buffer->data, report.data(), n);
    umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
}

} // namespace

Hidraw::~Hidraw() {
    std::lock_guard lock(mutex_);
    for (UMockdevIoctlClient* client : waitingReads_)
        g_object_unref(client);
    for (UMockdevIoctlClient* client : clients_)
        g_object_unref(client);
}

int Hidraw::OnIoctl(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self) {
    auto& device = *static_cast<Hidraw*>(self);
    std::lock_guard lock(device.mutex_);
    if (device.gone_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const Bytes& descriptor = device.description_.descriptor;
    GError* error = nullptr;
    if (request == HIDIOCGRAWINFO) {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_devinfo), &error);
        if (data) {
            auto* info = reinterpret_cast<hidraw_devinfo*>(data->data);
            info->bustype = device.description_.usb ? BUS_USB : BUS_I2C;
            info->vendor = static_cast<__s16>(device.description_.vendor);
            info->product = static_cast<__s16>(device.description_.product);
            umockdev_ioctl_client_complete(client, 0, 0);
            umockdev_ioctl_data_unref(data);
        }
    } else if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
        if (data) {
            const int size = static_cast<int>(descriptor.size());
            std::memcpy(data->data, &size, sizeof size);
            umockdev_ioctl_client_complete(client, 0, 0);
            umockdev_ioctl_data_unref(data);
        }
    } else if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
        if (data) {
            auto* out = reinterpret_cast<hidraw_report_descriptor*>(data->data);
            // As the kernel: the caller's size is checked, then at most the descriptor is copied.
            if (out->size > HID_MAX_DESCRIPTOR_SIZE - 1) {
                umockdev_ioctl_client_complete(client, -1, EINVAL);
            } else {
                std::memcpy(out->value, descriptor.data(),
                            std::min<std::size_t>(out->size, descriptor.size()));
                umockdev_ioctl_client_complete(client, 0, 0);
            }
            umockdev_ioctl_data_unref(data);
        }
    } else {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
    if (error) {
        g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
    return TRUE;
}

int Hidraw::OnRead(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self) {
    auto& device = *static_cast<Hidraw*>(self);
    std::lock_guard lock(device.mutex_);
    if (device.gone_) {
        umockdev_ioctl_client_complete(client, -1, EIO);
    } else if (!device.inputs_.empty()) {
        CompleteRead(client, device.inputs_.front());
        device.inputs_.pop_front();
    } else {
        device.waitingReads_.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
    }
    device.changed_.notify_all();
    return TRUE;
}

int Hidraw::OnWrite(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self) {
    auto& device = *static_cast<Hidraw*>(self);
    UMockdevIoctlData* buffer = umockdev_ioctl_client_get_arg(client);
    std::lock_guard lock(device.mutex_);
    if (device.gone_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
    } else {
        device.written_.emplace_back(buffer->data, buffer->data + buffer->data_len);
        umockdev_ioctl_client_complete(client, static_cast<glong>(buffer->data_len), 0);
    }
    device.changed_.notify_all();
    return TRUE;
}

void Hidraw::OnConnected(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self) {
    auto& device = *static_cast<Hidraw*>(self);
    std::lock_guard lock(device.mutex_);
    device.clients_.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
    device.changed_.notify_all();
}

void Hidraw::Push(const Bytes& report) {
    std::lock_guard lock(mutex_);
    if (gone_)
        return;
    if (waitingReads_.empty()) {
        inputs_.push_back(report);
        return;
    }
    UMockdevIoctlClient* client = waitingReads_.front();
    waitingReads_.pop_front();
    CompleteRead(client, report);
    g_object_unref(client);
}

bool Hidraw::WaitForWaitingRead(int limitMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Deadline(limitMs), [&] { return !waitingReads_.empty(); });
}

std::vector<Bytes> Hidraw::Written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

bool Hidraw::HasOpenFiles() const {
    std::lock_guard lock(mutex_);
    return std::any_of(clients_.begin(), clients_.end(), [](UMockdevIoctlClient* client) {
        return umockdev_ioctl_client_get_connected(client);
    });
}

bool Hidraw::WaitForAllClosed(int limitMs) const {
    const auto deadline = Deadline(limitMs);
    while (HasOpenFiles()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ::usleep(2000);
    }
    return true;
}

bool Hidraw::Gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

void Hidraw::Unplug() {
    std::lock_guard lock(mutex_);
    gone_ = true;
    inputs_.clear();
    for (UMockdevIoctlClient* client : waitingReads_) {
        umockdev_ioctl_client_complete(client, -1, EIO);
        g_object_unref(client);
    }
    waitingReads_.clear();
    changed_.notify_all();
}

bool MockedKernel::Available() {
    // Asked after a testbed exists: the answer is cached at the first question.
    return umockdev_in_mock_environment();
}

namespace {
std::vector<std::unique_ptr<Hidraw>> Slots(std::size_t count, std::unique_ptr<Hidraw> (*make)()) {
    std::vector<std::unique_ptr<Hidraw>> slots;
    for (std::size_t i = 0; i < count; ++i)
        slots.push_back(make());
    return slots;
}
} // namespace

MockedKernel::MockedKernel()
    : slots_(Slots(MaxDevices, [] { return std::unique_ptr<Hidraw>(new Hidraw()); })),
      testbed_(umockdev_testbed_new()) {
    Check(testbed_ != nullptr, "no testbed");
}

MockedKernel::~MockedKernel() {
    // A read still waiting in a handler when the testbed goes aborts the process: every device fails its
    // reads first, as an unplug does.
    for (auto& device : devices_) {
        if (!device->Gone())
            Unplug(*device);
    }
    // The program's files close on their own once their reads failed; the testbed's worker serves them
    // until then.
    for (auto& device : devices_)
        device->WaitForAllClosed(5000);
    g_object_unref(testbed_);
    for (auto& device : devices_) {
        if (device->ptyMaster_ >= 0)
            ::close(device->ptyMaster_);
        if (device->handler_)
            g_object_unref(device->handler_);
    }
}

int MockedKernel::FreeNodeNumber() const {
    for (int number = 0;; ++number) {
        const bool held = std::any_of(devices_.begin(), devices_.end(), [&](const auto& device) {
            return device->number_ == number && (!device->Gone() || device->HasOpenFiles());
        });
        if (!held)
            return number;
    }
}

void MockedKernel::Attach(Hidraw& d) {
    d.handler_ = umockdev_ioctl_base_new();
    g_signal_connect(d.handler_, "handle-ioctl", G_CALLBACK(&Hidraw::OnIoctl), &d);
    g_signal_connect(d.handler_, "handle-read", G_CALLBACK(&Hidraw::OnRead), &d);
    g_signal_connect(d.handler_, "handle-write", G_CALLBACK(&Hidraw::OnWrite), &d);
    g_signal_connect(d.handler_, "client-connected", G_CALLBACK(&Hidraw::OnConnected), &d);
    GError* error = nullptr;
    Check(umockdev_testbed_attach_ioctl(testbed_, d.node_.c_str(), d.handler_, &error), "attach " + d.node_);
    Check(error, "attach " + d.node_);
}

Hidraw& MockedKernel::Plug(DeviceDescription description) {
    const int number = FreeNodeNumber();
    const int sequence = ++sequence_;
    Check(devices_.size() < slots_.size(), "too many devices for one process");
    Hidraw& d = *slots_[devices_.size()];
    {
        std::lock_guard lock(d.mutex_);
        d.description_ = std::move(description);
        d.number_ = number;
        d.node_ = "/dev/hidraw" + std::to_string(number);
    }
    const DeviceDescription& s = d.description_;

    // The handler first: a program that opens the node on its "add" must find it. A node that never opens
    // gets none: the preload would connect a failed open to it all the same, and that file never closes.
    if (s.openable)
        Attach(d);

    // The sysfs chain, parent first.
    const std::string vid = Hex4(s.vendor), pid = Hex4(s.product);
    std::string hidParent;
    if (s.usb) {
        const std::string port = "1-" + std::to_string(sequence);
        GString_ usb(umockdev_testbed_add_device(
            testbed_, "usb", ("usb1/" + port).c_str(), nullptr, "idVendor", vid.c_str(), "idProduct",
            pid.c_str(), "bcdDevice", s.bcdDevice.c_str(), "product", s.productName.c_str(), "manufacturer",
            "Zenitrak", "serial", s.serial.c_str(), nullptr, "DEVTYPE", "usb_device", nullptr));
        Check(usb != nullptr, "usb device");
        GString_ interface(umockdev_testbed_add_device(testbed_, "usb", (port + ":1.0").c_str(), usb.get(),
                                                       "bInterfaceClass", "03", nullptr, "DEVTYPE",
                                                       "usb_interface", nullptr));
        Check(interface != nullptr, "usb interface");
        d.chain_.insert(d.chain_.begin(), usb.get());
        d.chain_.insert(d.chain_.begin(), interface.get());
        hidParent = interface.get();
    } else {
        const std::string name = "i2c-ZKT" + Hex4Upper(static_cast<unsigned>(sequence)) + ":00";
        GString_ i2c(umockdev_testbed_add_device(testbed_, "i2c", name.c_str(), nullptr, "name", name.c_str(),
                                                 nullptr, nullptr));
        Check(i2c != nullptr, "i2c device");
        d.chain_.insert(d.chain_.begin(), i2c.get());
        hidParent = i2c.get();
    }
    const std::string bus = s.usb ? "0003" : "0018";
    const std::string hidName = bus + ":" + Hex4Upper(s.vendor) + ":" + Hex4Upper(s.product) + "." +
                                Hex4Upper(static_cast<unsigned>(sequence));
    const std::string hidId = bus + ":0000" + Hex4Upper(s.vendor) + ":0000" + Hex4Upper(s.product);
    GString_ hid(umockdev_testbed_add_device(testbed_, "hid", hidName.c_str(), hidParent.c_str(), nullptr,
                                             "HID_ID", hidId.c_str(), "HID_NAME", s.productName.c_str(),
                                             "HID_UNIQ", s.serial.c_str(), nullptr));
    Check(hid != nullptr, "hid device");
    Bytes descriptor = s.descriptor; // the call takes a mutable pointer
    umockdev_testbed_set_attribute_binary(testbed_, hid.get(), "report_descriptor", descriptor.data(),
                                          descriptor.size());
    d.chain_.insert(d.chain_.begin(), hid.get());

    // The node: a PTY of the fixture's own behind /dev/hidrawN, and the hidraw device given the PTY's
    // numbers, so that stat() of the path and fstat() of an open file (which the preload does not redirect)
    // both lead udev to this device.
    GString_ root(umockdev_testbed_get_root_dir(testbed_));
    const std::string devFolder = std::string(root.get()) + "/dev";
    g_mkdir_with_parents(devFolder.c_str(), 0755);
    const std::string nodeFile = std::string(root.get()) + d.node_;
    ::unlink(nodeFile.c_str());
    unsigned major = 0, minor = 0;
    if (s.openable) {
        d.ptyMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        Check(d.ptyMaster_ >= 0 && ::grantpt(d.ptyMaster_) == 0 && ::unlockpt(d.ptyMaster_) == 0, "pty");
        termios mode{};
        ::tcgetattr(d.ptyMaster_, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(d.ptyMaster_, TCSANOW, &mode);
        const char* slave = ::ptsname(d.ptyMaster_);
        Check(slave != nullptr && ::symlink(slave, nodeFile.c_str()) == 0, "node link");
        struct stat status {};
        Check(::stat(slave, &status) == 0, "pty numbers");
        major = ::major(status.st_rdev);
        minor = ::minor(status.st_rdev);
    } else {
        // A folder where the node should be: opening it for reading and writing fails for root too.
        Check(::mkdir(nodeFile.c_str(), 0) == 0, "unopenable node");
        major = 240;
        minor = static_cast<unsigned>(1000 + sequence);
    }
    const std::string name = "hidraw" + std::to_string(number);
    const std::string numbers = std::to_string(major) + ":" + std::to_string(minor);
    const std::string record = "P: " + std::string(hid.get() + std::strlen("/sys")) + "/hidraw/" + name +
                               "\n" + "E: DEVNAME=" + d.node_ + "\n" + "E: SUBSYSTEM=hidraw\n" +
                               "E: MAJOR=" + std::to_string(major) + "\n" +
                               "E: MINOR=" + std::to_string(minor) + "\n" + "A: dev=" + numbers + "\n";
    GError* error = nullptr;
    Check(umockdev_testbed_add_from_string(testbed_, record.c_str(), &error), "hidraw device");
    Check(error, "hidraw device");
    d.syspath_ = std::string(hid.get()) + "/hidraw/" + name;
    d.chain_.insert(d.chain_.begin(), d.syspath_);

    devices_.push_back(&d);
    return d;
}

void MockedKernel::Unplug(Hidraw& device) {
    device.Unplug();
    // "remove" first: the uevent reads the device's properties, which go with the device.
    umockdev_testbed_uevent(testbed_, device.syspath_.c_str(), "remove");
    for (const std::string& syspath : device.chain_)
        umockdev_testbed_remove_device(testbed_, syspath.c_str());
    GString_ root(umockdev_testbed_get_root_dir(testbed_));
    const std::string nodeFile = std::string(root.get()) + device.node_;
    if (::unlink(nodeFile.c_str()) != 0)
        ::rmdir(nodeFile.c_str());
    // The preload would hand a later open of the path to this handler even though the path is gone; a
    // new device on the same node attaches its own. Files still open keep talking to this one.
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(testbed_, device.node_.c_str(), &error);
    if (error)
        g_error_free(error);
}

namespace descriptors {

Bytes Controller() {
    return {
        0x06, 0x00, 0xFF,       // Usage Page (Vendor 0xFF00)
        0x09, 0x01,             // Usage (1)
        0xA1, 0x01,             // Collection (Application)
        0x15, 0x00, 0x26, 0xFF, //   Logical 0..255
        0x00, 0x75, 0x08,       //   Report Size (8)
        0x95, 0x08,             //   Report Count (8)
        0x09, 0x02, 0x81, 0x02, //   Input (Data, Var, Abs)
        0x09, 0x03, 0x91, 0x02, //   Output (Data, Var, Abs)
        0xC0,                   // End Collection
    };
}

Bytes NumberedController() {
    return {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // Vendor page, Application
        0x85, 0x01,                               //   Report ID (1)
        0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, //   0..255, 8 bits
        0x95, 0x08, 0x09, 0x02, 0x81, 0x02,       //   8 bytes Input
        0x09, 0x03, 0x91, 0x02,                   //   8 bytes Output
        0xC0,
    };
}

Bytes Vendor64() {
    return {
        0x06, 0xA0, 0xFF,       // Usage Page (Vendor 0xFFA0)
        0x09, 0x01,             // Usage (1)
        0xA1, 0x01,             // Collection (Application)
        0x09, 0x03,             //   Usage (3)
        0x15, 0x00, 0x26, 0xFF, //   Logical 0..255
        0x00, 0x75, 0x08,       //   Report Size (8)
        0x95, 0x40,             //   Report Count (64)
        0x81, 0x02,             //   Input (Data, Var, Abs)
        0x09, 0x04,             //   Usage (4)
        0x95, 0x40,             //   Report Count (64)
        0x91, 0x02,             //   Output (Data, Var, Abs)
        0xC0,                   // End Collection
    };
}

Bytes KeyboardWithReportIds() {
    return {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,                         // Generic Desktop, Keyboard
        0x85, 0x01,                                                 //   Report ID (1)
        0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, //   modifiers
        0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                         //   8 x 1 bit Input
        0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                         //   reserved byte
        0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, //   LEDs
        0x91, 0x02,                                                 //   5 x 1 bit Output
        0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                         //   3 bit padding
        0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,             //   six key codes
        0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,             //   6 x 8 bit Input (Array)
        0xC0,                                                       //
        0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,                         // Consumer Control
        0x85, 0x02,                                                 //   Report ID (2)
        0x15, 0x00, 0x26, 0x3C, 0x02, 0x19, 0x00, 0x2A, 0x3C, 0x02, //   usages 0..0x23C
        0x75, 0x10, 0x95, 0x01, 0x81, 0x00,                         //   1 x 16 bit Input (Array)
        0xC0,                                                       //
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                   // Vendor page
        0x85, 0x03,                                                 //   Report ID (3)
        0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x04,       //   4 bytes
        0x09, 0x02, 0xB1, 0x02,                                     //   Feature
        0xC0,
    };
}

Bytes Malformed() {
    Bytes bytes = Controller();
    bytes.resize(20);      // up to the Output usage
    bytes.push_back(0x26); // a Logical Maximum whose two data bytes never come
    return bytes;
}

} // namespace descriptors

namespace devices {
DeviceDescription Controller() {
    return {.serial = "ZK-0001", .descriptor = descriptors::Controller()};
}
DeviceDescription OtherController() {
    return {.serial = "ZK-0002", .descriptor = descriptors::Controller()};
}
DeviceDescription Keyboard() {
    return {.vendor = 0x046D,
            .product = 0xC31C,
            .productName = "USB Keyboard",
            .serial = "",
            .descriptor = descriptors::KeyboardWithReportIds()};
}
} // namespace devices

} // namespace mocked
