#include "hid_device_scan.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace hid {

THidDeviceNames HIDDEVICENAME;

std::string& THidDeviceNames::operator[](std::uint32_t DeviceNr) {
    if (DeviceNr == 0 || DeviceNr > Size)
        throw std::out_of_range("device number " + std::to_string(DeviceNr) + " is outside the table");
    return FNames[DeviceNr - 1];
}

bool FindKnownHidDevices(HidOs* Os, std::uint32_t& NumberOfDevices) {
    std::unique_ptr<HidDeviceInfoSet> set = Os ? Os->Enumerate() : nullptr;
    std::uint32_t index = 0;
    // The table's size ends the enumeration too: interfaces beyond it are not listed.
    while (set && index < THidDeviceNames::Size) {
        EnumStep step = set->Interface(index);
        if (step.kind == EnumStep::Kind::End)
            break;
        if (step.kind == EnumStep::Kind::DetailFailed)
            return false;
        HIDDEVICENAME[index + 1] = std::move(step.path);
        ++index;
    }
    NumberOfDevices = index;
    return true;
}

bool RescanAfterDeviceChange(const TMessage& Message, std::uint32_t CountBefore,
                             const std::function<std::uint32_t()>& Rescan) {
    if (Message.Msg != WM_DEVICECHANGE || Message.WParam != DBT_DEVNODES_CHANGED)
        return false;
    std::uint32_t count = CountBefore;
    for (int i = 0; i < RescansPerDeviceChange; ++i)
        count = Rescan();
    return count != CountBefore;
}

} // namespace hid
