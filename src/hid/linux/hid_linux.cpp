// The Linux backend: hidraw nodes found and watched through libudev.

#include "hid_linux_fd.h"
#include "hid_linux_handle.h"
#include "hid_linux_udev.h"
#include "hid_os.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace hid {

namespace linux_os {
namespace {

// The hidraw devices udev knew when the enumeration began, in udev's order. Each device node is looked up
// when its index is asked for; a device that went away in between is skipped there (vanished).
class LinuxDeviceInfoSet : public HidDeviceInfoSet {
public:
    LinuxDeviceInfoSet() : context_(udev_new()) {
        if (!context_)
            return;
        const UdevEnumerate enumerate(udev_enumerate_new(context_.get()));
        if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
            udev_enumerate_scan_devices(enumerate.get()) < 0)
            return;
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
            syspaths_.emplace_back(udev_list_entry_get_name(entry));
        }
    }

    EnumStep Interface(std::uint32_t index) override {
        if (index >= syspaths_.size())
            return {EnumStep::Kind::End, {}, {}};
        // Its sysfs folder gone, or its node: the device was unplugged since the enumeration began.
        const UdevDevice device(udev_device_new_from_syspath(context_.get(), syspaths_[index].c_str()));
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        if (!node)
            return {EnumStep::Kind::Vanished, {}, {}};
        return {EnumStep::Kind::Path, node, DeviceIdentity(device.get())};
    }

private:
    Udev context_;
    std::vector<std::string> syspaths_;
};

class LinuxHidOs : public HidOs {
public:
    LinuxHidOs() {
        // Events from udevd itself (not the kernel's), so a node's permissions are set before we hear of it.
        // Without a monitor (no netlink, for example in a container) the device list simply does not follow.
        monitorContext_ = Udev(udev_new());
        if (!monitorContext_)
            return;
        UdevMonitor monitor(udev_monitor_new_from_netlink(monitorContext_.get(), "udev"));
        if (!monitor ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor.get()) < 0)
            return;
        // The descriptor is watched on the main thread, which must never block on it.
        const int fd = udev_monitor_get_fd(monitor.get());
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
            return;
        monitor_ = std::move(monitor);
    }

    std::unique_ptr<HidDeviceInfoSet> Enumerate() override { return std::make_unique<LinuxDeviceInfoSet>(); }

    std::unique_ptr<HidHandle> Open(const std::string& path, OpenMode mode) override {
        const int access = mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY;
        int fd = -1;
        do {
            fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return nullptr;
        return std::make_unique<LinuxHidHandle>(UniqueFd(fd));
    }

    int DeviceChangeFd() override { return monitor_ ? udev_monitor_get_fd(monitor_.get()) : -1; }

    int ReadDeviceChanges() override {
        if (!monitor_)
            return 0;
        int changes = 0;
        while (const UdevDevice device{udev_monitor_receive_device(monitor_.get())}) {
            const char* action = udev_device_get_action(device.get());
            if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
                ++changes;
        }
        return changes;
    }

private:
    Udev monitorContext_;
    UdevMonitor monitor_; // released before its context
};

} // namespace
} // namespace linux_os

std::shared_ptr<HidOs> MakeNativeHidOs() {
    return std::make_shared<linux_os::LinuxHidOs>();
}

} // namespace hid
