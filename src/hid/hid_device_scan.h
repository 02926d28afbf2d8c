#pragma once
// The device table's plain core, the same on every platform: the interface paths by device number, the
// enumeration that fills them, and the ten rescans that one device-change message costs. No Qt here, so a
// platform's device-change watch and its tests run the very core the console runs.

#include "device_change_message.h"
#include "hid_os.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hid {

// Interface paths by device number, 1 to Size; shared by every table. A rescan overwrites the entries up
// to the new count and leaves those above it as they were.
class THidDeviceNames {
public:
    static constexpr std::uint32_t Size = 127;
    // Throws std::out_of_range for 0 and numbers above Size.
    std::string& operator[](std::uint32_t DeviceNr);

private:
    std::array<std::string, Size> FNames;
};

extern THidDeviceNames HIDDEVICENAME;
// The identity of each entry (EnumStep::identity), kept alongside its path.
extern THidDeviceNames HIDDEVICEIDENTITY;

// Enumerates the present HID interfaces into HIDDEVICENAME and HIDDEVICEIDENTITY, at most
// THidDeviceNames::Size of them, and writes their number. An interface that vanished meanwhile is skipped.
// Returns false, leaving NumberOfDevices as it was, when a detail request fails.
bool FindKnownHidDevices(HidOs* Os, std::uint32_t& NumberOfDevices);

// The present devices as a rescan left them: path and identity of devices 1 to NumberOfDevices, in order.
struct TDeviceKey {
    std::string path;
    std::string identity;
    bool operator==(const TDeviceKey&) const = default;
};
using TDeviceSet = std::vector<TDeviceKey>;
TDeviceSet PresentDevices(std::uint32_t NumberOfDevices);

constexpr int RescansPerDeviceChange = 10;

// For a WM_DEVICECHANGE message with DBT_DEVNODES_CHANGED: runs `Rescan` (one full rescan, returning the
// devices it leaves) ten times in a row and tells whether they then differ from `Before`. The devices are
// compared, not only their number: a removal and an addition seen together keep the count, yet device
// numbers now name other devices. Any other message or event code rescans nothing and gives false.
bool RescanAfterDeviceChange(const TMessage& Message, const TDeviceSet& Before,
                             const std::function<TDeviceSet()>& Rescan);

} // namespace hid
