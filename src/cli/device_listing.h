#pragma once
// zenitrak-cli's views of the device catalogue (hid/device_catalog.h): `list --json`, and the exit status of
// a device choice that failed.

#include "cli_options.h"
#include "device_catalog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// `list --json`: an array with one object per device.
std::string ListJson(const std::vector<hid::DeviceInfo>& devices, std::int32_t vendorParam);
// A JSON string literal of UTF-8 text (control bytes escaped).
std::string JsonString(const std::string& text);

// EXIT_OK, or the exit status of the choice's failure.
int SelectionStatus(const hid::Selected& selected);

} // namespace cli
