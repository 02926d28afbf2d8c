#pragma once
// The machine's HID devices as zenitrak-cli's `list` shows them and as the device choice of zenitrak-cli and
// the INDI driver picks from them (plain C++). Device numbers are the console's: the position in the
// enumeration, from 1.

#include "hid_os.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hid {

struct DeviceInfo {
    std::uint16_t number = 0;
    std::string path;
    bool opened = false; // false: the device could not be opened, and nothing below was read
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string product; // empty when the device has none
    std::string serial;
    HidCaps caps{};
};

// One scan of the present HID interfaces, each opened once for its identifiers, strings and report lengths.
// `complete` is false when the enumeration failed part way (the console then lists nothing either).
struct Scan {
    std::vector<DeviceInfo> devices;
    bool complete = true;
};
Scan ScanDevices(HidOs& os);

// A controller as the console's list takes it: a device that answers with the configured vendor identifier
// (compared as integers, so a parameter outside 0 to 65535 matches nothing).
bool IsController(const DeviceInfo& device, std::int32_t vendorParam);

// The console's entry text, "product serial VID vvvv:pppp".
std::string EntryText(const DeviceInfo& device);

// One line of a device listing: number, entry text, path and report lengths, separated by tabs; the device's
// strings escaped (text_escape.h).
std::string ListLine(const DeviceInfo& device);

// Which device to use; none given: the only controller.
struct DeviceChoice {
    std::optional<std::uint16_t> number{}; // the device number (as the listing shows it)
    std::optional<std::string> serial{};
    std::optional<std::string> path{};
};

enum class SelectionFailure : std::uint8_t {
    None,
    NoDevice,   // no controller, no such device, or several without a choice
    CannotOpen, // the one device chosen cannot be opened
};

struct Selected {
    const DeviceInfo* device = nullptr; // null: `error` says why
    std::string error;
    SelectionFailure failure = SelectionFailure::None;
};

// The device a command uses: the one given by number, serial or path, else the only controller. Several
// candidates without a choice, or none, is an error whose text lists what there is.
Selected SelectDevice(const std::vector<DeviceInfo>& devices, const DeviceChoice& choice,
                      std::int32_t vendorParam);

} // namespace hid
