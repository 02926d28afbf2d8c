/*
 * Walks the backend's interface list into two parallel name tables shared by the whole process,
 * copies them out as a comparable snapshot, and decides from two snapshots whether a device-change
 * message altered anything. The number of valid entries is kept by the caller, so any read of the
 * tables has to be bounded by it.
 */
#include "hid_device_scan.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace hid {

THidDeviceNames HIDDEVICENAME;
THidDeviceNames HIDDEVICEIDENTITY;

std::string& THidDeviceNames::operator[](std::uint32_t DeviceNr) {
    if (DeviceNr == 0 || DeviceNr > Size)
        throw std::out_of_range("device number " + std::to_string(DeviceNr) + " is outside the table");
    return FNames[DeviceNr - 1];
}

bool FindKnownHidDevices(HidOs* Os, std::uint32_t& NumberOfDevices) {
    // Without a backend or a set the loop never runs: the number becomes 0 and the result is still
    // true.
    std::unique_ptr<HidDeviceInfoSet> set = Os ? Os->Enumerate() : nullptr;
    std::uint32_t count = 0;
    // The table's size ends the enumeration too: interfaces beyond it are not listed.
    for (std::uint32_t index = 0; set && count < THidDeviceNames::Size; ++index) {
        EnumStep step = set->Interface(index);
        if (step.kind == EnumStep::Kind::End)
            break;
        if (step.kind == EnumStep::Kind::DetailFailed)
            return false;
        // A device unplugged while the others are listed is simply no longer present.
        if (step.kind == EnumStep::Kind::Vanished)
            continue;
        // Advances only for listed interfaces, so device numbers have no gaps: if index 1 has
        // vanished, index 2 becomes device 2.
        ++count;
        HIDDEVICENAME[count] = std::move(step.path);
        HIDDEVICEIDENTITY[count] = std::move(step.identity);
    }
    NumberOfDevices = count;
    return true;
}

TDeviceSet PresentDevices(std::uint32_t NumberOfDevices) {
    TDeviceSet devices;
    devices.reserve(NumberOfDevices);
    for (std::uint32_t n = 1; n <= NumberOfDevices && n <= THidDeviceNames::Size; ++n)
        devices.push_back({HIDDEVICENAME[n], HIDDEVICEIDENTITY[n]});
    return devices;
}

bool RescanAfterDeviceChange(const TMessage& Message, const TDeviceSet& Before,
                             const std::function<TDeviceSet()>& Rescan) {
    if (Message.Msg != WM_DEVICECHANGE || Message.WParam != DBT_DEVNODES_CHANGED)
        return false;
    TDeviceSet after = Before;
    // Only the last pass is compared: a device missing in pass 3 but back in its old place by pass
    // 10 gives false.
    for (int i = 0; i < RescansPerDeviceChange; ++i)
        after = Rescan();
    return after != Before;
}

} // namespace hid
