#pragma once
// The machine's HID devices as `list` shows them and as the device selection picks from them (plain C++).
// Device numbers are the console's: the position in the enumeration, from 1.

#include "cli_options.h"
#include "hid_os.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct DeviceInfo {
    std::uint16_t number = 0;
    std::string path;
    bool opened = false; // false: the device could not be opened, and nothing below was read
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string product; // empty when the device has none
    std::string serial;
    hid::HidCaps caps{};
};

// One scan of the present HID interfaces, each opened once for its identifiers, strings and report lengths.
// `complete` is false when the enumeration failed part way (the console then lists nothing either).
struct Scan {
    std::vector<DeviceInfo> devices;
    bool complete = true;
};
Scan ScanDevices(hid::HidOs& os);

// A controller as the console's list takes it: a device that answers with the configured vendor identifier
// (compared as integers, so a parameter outside 0 to 65535 matches nothing).
bool IsController(const DeviceInfo& device, std::int32_t vendorParam);

// The console's entry text, "product serial VID vvvv:pppp".
std::string EntryText(const DeviceInfo& device);

// One line of `list`: number, entry text, path and report lengths, separated by tabs.
std::string ListLine(const DeviceInfo& device);
// `list --json`: an array with one object per device.
std::string ListJson(const std::vector<DeviceInfo>& devices, std::int32_t vendorParam);
// A JSON string literal of UTF-8 text (control bytes escaped).
std::string JsonString(const std::string& text);

struct Selected {
    const DeviceInfo* device = nullptr; // null: `error` says why, `status` is the exit status
    std::string error;
    int status = EXIT_OK;
};

// The device a command uses: the one given by number, serial or path, else the only controller. Several
// candidates without a choice, or none, is an error whose text lists what there is.
Selected SelectDevice(const std::vector<DeviceInfo>& devices, const DeviceChoice& choice,
                      std::int32_t vendorParam);

} // namespace cli
