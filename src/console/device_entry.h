#pragma once
// The text of one device list entry, shared by the console's list and the command-line tool (plain C++).
#include <cstdint>
#include <string>

namespace hal {

// "%s %s VID %.4X:%.4X": product and serial as they are, each followed by one blank, then the vendor and
// product identifiers in upper-case hexadecimal, at least four digits each.
std::string DeviceEntryText(const std::string& product, const std::string& serial, std::uint16_t vendorId,
                            std::uint16_t productId);

} // namespace hal
