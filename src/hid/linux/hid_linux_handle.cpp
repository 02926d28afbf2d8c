#include "hid_linux_handle.h"

#include "hid_linux_framing.h"
#include "hid_linux_udev.h"

#include <cerrno>
#include <cstdlib>
#include <linux/hidraw.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hid::linux_os {

namespace {

// Repeats a system call that a signal interrupted; any other failure is the call's failure.
template <class Call>
auto retryInterrupted(Call&& call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// The udev device of an open character device node.
UdevDevice nodeDevice(udev* context, int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return nullptr;
    return UdevDevice(udev_device_new_from_devnum(context, 'c', status.st_rdev));
}

} // namespace

bool LinuxHidHandle::GetAttributes(HidAttributes& attributes) {
    hidraw_devinfo info{};
    if (retryInterrupted([&] { return ::ioctl(fd_.get(), HIDIOCGRAWINFO, &info); }) < 0)
        return false;
    attributes.VendorID = static_cast<std::uint16_t>(info.vendor);
    attributes.ProductID = static_cast<std::uint16_t>(info.product);
    // The release number only USB devices have; hidraw does not tell it.
    const auto release = deviceString("bcdDevice", nullptr);
    attributes.VersionNumber =
        release ? static_cast<std::uint16_t>(std::strtoul(release->c_str(), nullptr, 16)) : 0;
    return true;
}

bool LinuxHidHandle::GetProductString(std::string& utf8) {
    auto value = deviceString("product", "HID_NAME");
    if (!value)
        return false;
    utf8 = std::move(*value);
    return true;
}

bool LinuxHidHandle::GetSerialNumberString(std::string& utf8) {
    auto value = deviceString("serial", "HID_UNIQ");
    if (!value)
        return false;
    utf8 = std::move(*value);
    return true;
}

bool LinuxHidHandle::GetCaps(HidCaps& caps) {
    const auto lengths = reportLengths();
    if (!lengths)
        return false;
    caps.InputReportByteLength = lengths->input;
    caps.OutputReportByteLength = lengths->output;
    caps.FeatureReportByteLength = lengths->feature;
    return true;
}

long LinuxHidHandle::Write(const std::uint8_t* data, std::size_t length) {
    // hidraw takes the report ID in byte 0 as the layer above frames it (0 for unnumbered reports).
    const auto written = retryInterrupted([&] { return ::write(fd_.get(), data, length); });
    return written < 0 ? -1 : static_cast<long>(written);
}

long LinuxHidHandle::Read(std::uint8_t* buffer, std::size_t length) {
    if (!numbered_) {
        const auto lengths = reportLengths();
        if (!lengths)
            return -1; // without the descriptor the framing is unknown: better no report than a shifted one
        numbered_ = lengths->numbered;
    }
    return ReadFramed(*numbered_, buffer, length, [&](std::uint8_t* into, std::size_t size) {
        const auto count = retryInterrupted([&] { return ::read(fd_.get(), into, size); });
        return count < 0 ? -1L : static_cast<long>(count);
    });
}

std::string LinuxHidHandle::Identity() const {
    const Udev context(udev_new());
    const auto node = context ? nodeDevice(context.get(), fd_.get()) : nullptr;
    return node ? DeviceIdentity(node.get()) : std::string();
}

std::optional<ReportLengths> LinuxHidHandle::reportLengths() const {
    int size = 0;
    if (retryInterrupted([&] { return ::ioctl(fd_.get(), HIDIOCGRDESCSIZE, &size); }) < 0 || size < 0 ||
        size > HID_MAX_DESCRIPTOR_SIZE)
        return std::nullopt;
    auto descriptor = std::make_unique<hidraw_report_descriptor>();
    descriptor->size = static_cast<std::uint32_t>(size);
    if (retryInterrupted([&] { return ::ioctl(fd_.get(), HIDIOCGRDESC, descriptor.get()); }) < 0)
        return std::nullopt;
    const std::size_t valid = std::min<std::size_t>(descriptor->size, HID_MAX_DESCRIPTOR_SIZE);
    return ParseReportDescriptor(descriptor->value, valid).lengths;
}

std::optional<std::string> LinuxHidHandle::deviceString(const char* usbAttribute,
                                                        const char* hidProperty) const {
    const Udev context(udev_new());
    if (!context)
        return std::nullopt;
    const auto node = nodeDevice(context.get(), fd_.get());
    if (!node)
        return std::nullopt;
    // Parents belong to their child: they are not released here.
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device")) {
        const char* value = udev_device_get_sysattr_value(usb, usbAttribute);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    if (!hidProperty)
        return std::nullopt;
    udev_device* hidDevice = udev_device_get_parent_with_subsystem_devtype(node.get(), "hid", nullptr);
    const char* value = hidDevice ? udev_device_get_property_value(hidDevice, hidProperty) : nullptr;
    // An empty HID_UNIQ is how the kernel says the device has no serial number.
    if (!value || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

} // namespace hid::linux_os
