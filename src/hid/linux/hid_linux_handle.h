#pragma once
// One open hidraw node. Identifiers and the report descriptor come from the node's ioctls, the strings
// from sysfs through udev (the USB device's attributes, or the HID device's uevent for other buses).

#include "hid_linux_fd.h"
#include "hid_os.h"
#include "report_descriptor.h"

#include <optional>
#include <string>

namespace hid::linux_os {

class LinuxHidHandle : public HidHandle {
public:
    explicit LinuxHidHandle(UniqueFd fd) : fd_(std::move(fd)) {}

    bool GetAttributes(HidAttributes& attributes) override;
    bool GetProductString(std::string& utf8) override;
    bool GetSerialNumberString(std::string& utf8) override;
    bool GetCaps(HidCaps& caps) override;
    long Write(const std::uint8_t* data, std::size_t length) override;
    long Read(std::uint8_t* buffer, std::size_t length) override;
    std::string Identity() const override;

private:
    std::optional<ReportLengths> reportLengths() const;
    // The string from the USB device's sysfs attribute, or else from the HID device's uevent property.
    std::optional<std::string> deviceString(const char* usbAttribute, const char* hidProperty) const;

    UniqueFd fd_;
    std::optional<bool> numbered_; // learnt at the first read
};

} // namespace hid::linux_os
