#pragma once
// libudev objects as unique_ptrs, released with their own unref call. libudev objects are not thread-safe,
// so every user makes its own context.

#include <libudev.h>
#include <memory>
#include <string>
#include <sys/sysmacros.h>

namespace hid::linux_os {

template <auto Unref>
struct UdevUnref {
    template <class T>
    void operator()(T* object) const {
        Unref(object);
    }
};

using Udev = std::unique_ptr<udev, UdevUnref<udev_unref>>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref<udev_device_unref>>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevUnref<udev_enumerate_unref>>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevUnref<udev_monitor_unref>>;

// What tells a hidraw device from a later one on the same node: the kernel gives a freed node number to the
// next device, but the device number together with the sysfs path (the HID core names every device it binds
// anew) differs.
inline std::string DeviceIdentity(udev_device* device) {
    const dev_t number = udev_device_get_devnum(device);
    return std::to_string(major(number)) + ":" + std::to_string(minor(number)) + " " +
           udev_device_get_syspath(device);
}

} // namespace hid::linux_os
