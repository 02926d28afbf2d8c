#pragma once
// The Windows backend: HID interfaces found with the device-setup services, opened and asked with the file
// and HID services, and device-node changes heard by a hidden top-level window.

#include "hid_os.h"

#include <functional>
#include <memory>
#include <string>

namespace hid::windows_os {

class WindowsHidOs : public HidOs {
public:
    std::unique_ptr<HidDeviceInfoSet> Enumerate() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, OpenMode mode) override;
    // Call on the main thread: the first call creates the process's hidden window there, and its event loop
    // delivers the broadcasts. The sink then runs once per DBT_DEVNODES_CHANGED, on that thread. Without a
    // window (none can be created) the device list simply does not follow changes.
    void SetDeviceChangeSink(std::function<void()> sink) override;
};

} // namespace hid::windows_os
