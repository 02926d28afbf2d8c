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

// Enumerates the present HID interfaces into HIDDEVICENAME, at most THidDeviceNames::Size of them, and
// writes their number. Returns false, leaving NumberOfDevices as it was, when a detail request fails.
bool FindKnownHidDevices(HidOs* Os, std::uint32_t& NumberOfDevices);

constexpr int RescansPerDeviceChange = 10;

// For a WM_DEVICECHANGE message with DBT_DEVNODES_CHANGED: runs `Rescan` (one full rescan, returning the
// count it leaves) ten times in a row and tells whether the count then differs from `CountBefore`. Any
// other message or event code rescans nothing and gives false. Only the count is compared, not the paths.
bool RescanAfterDeviceChange(const TMessage& Message, std::uint32_t CountBefore,
                             const std::function<std::uint32_t()>& Rescan);

} // namespace hid
