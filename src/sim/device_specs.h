#pragma once
// The virtual devices of the demo and the playback: what they report of themselves on the simulated bus.

#include "hid_sim_device.h"

#include <cstdint>

namespace sim {

inline constexpr std::uint16_t ControllerVendorId = 0x04D8; // the vendor the console lists by default
inline constexpr std::uint16_t ControllerProductId = 0x5A4B;
inline constexpr std::uint16_t PlaybackProductId = 0x5A4C;
inline constexpr std::uint16_t UnrelatedVendorId = 0x1209;
inline constexpr std::uint16_t UnrelatedProductId = 0x0C0B;

inline constexpr const char* ControllerPath = "sim:/hid/mount-controller";
inline constexpr const char* PlaybackPath = "sim:/hid/report-log-playback";
inline constexpr const char* UnrelatedPath = "sim:/hid/keypad";

// The simulated mount controller: input and output reports of 8 bytes plus the report ID.
inline hid::sim::DeviceSpec ControllerSpec() {
    return {.path = ControllerPath,
            .vendorId = ControllerVendorId,
            .productId = ControllerProductId,
            .versionNumber = 0x0100,
            .product = "Mount controller (simulated)",
            .serial = "ZK-SIM-0001",
            .inputReportLength = 9,
            .outputReportLength = 9};
}

// The device that plays a report log back; listed like a controller.
inline hid::sim::DeviceSpec PlaybackSpec() {
    return {.path = PlaybackPath,
            .vendorId = ControllerVendorId,
            .productId = PlaybackProductId,
            .versionNumber = 0x0100,
            .product = "Report log playback",
            .serial = "ZK-LOG-0001",
            .inputReportLength = 9,
            .outputReportLength = 9};
}

// A HID device of another vendor, which the console's list leaves out.
inline hid::sim::DeviceSpec UnrelatedSpec() {
    return {.path = UnrelatedPath,
            .vendorId = UnrelatedVendorId,
            .productId = UnrelatedProductId,
            .versionNumber = 0x0100,
            .product = "Keypad (simulated)",
            .serial = "KP-0001",
            .inputReportLength = 9,
            .outputReportLength = 9};
}

} // namespace sim
