/*
 * Joins a device's strings with its identifiers, which are formatted in a local buffer.
 */
#include "device_entry.h"

#include <array>
#include <cstdio>

namespace hal {

std::string DeviceEntryText(const std::string& product, const std::string& serial, std::uint16_t vendorId,
                            std::uint16_t productId) {
    // Two 16-bit identifiers make 13 characters plus the terminator, as in "VID 04D8:003F", so 24
    // bytes never truncate.
    std::array<char, 24> ids{};
    std::snprintf(ids.data(), ids.size(), "VID %.4X:%.4X", unsigned{vendorId}, unsigned{productId});
    return product + " " + serial + " " + ids.data();
}

} // namespace hal
