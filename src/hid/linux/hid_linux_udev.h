#pragma once
// libudev objects as unique_ptrs, released with their own unref call. libudev objects are not thread-safe,
// so every user makes its own context.

#include <libudev.h>
#include <memory>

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

} // namespace hid::linux_os
