#pragma once
// The report lengths of a HID device, worked out from its report descriptor the way the Windows HID stack
// reports them in its capabilities: for each kind of report (input, output, feature) the longest report of
// that kind, in bytes, counting one byte for the report ID even on devices without numbered reports.
//
// The descriptor comes from the device, so it is treated as hostile: the parser never reads past the bytes
// it is given and rejects a descriptor that is malformed or describes absurd reports.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace hid {

struct ReportLengths {
    std::uint16_t input = 0; // 0: the device has no report of that kind
    std::uint16_t output = 0;
    std::uint16_t feature = 0;
    bool numbered = false; // the device declares report IDs: every report starts with its ID on the wire
};

enum class DescriptorError {
    None,                 // the descriptor is sound
    Truncated,            // an item runs past the end of the descriptor
    PopWithoutPush,       // a Pop finds no pushed global state
    PushTooDeep,          // more nested Pushes than any real device needs
    BadReportId,          // a Report ID of 0 or above 255
    ItemTooLarge,         // a Report Size or Report Count beyond what a device can send
    ReportTooLong,        // a report longer than the 16-bit lengths can hold
    UnbalancedCollection, // an End Collection without its Collection, or a Collection never ended
};

struct DescriptorParse {
    std::optional<ReportLengths> lengths;          // set when the descriptor is sound
    DescriptorError error = DescriptorError::None; // why not, when it is not
};

// Limits a sound descriptor stays within: the field limits of the Linux HID core (which refuses the rest
// anyway), and a nesting of Push items deeper than any real device uses.
inline constexpr std::uint32_t kMaxReportSizeBits = 256;
inline constexpr std::uint32_t kMaxReportCount = 12288;
inline constexpr std::size_t kMaxPushDepth = 16;

DescriptorParse ParseReportDescriptor(std::span<const std::uint8_t> descriptor);
// The same for raw bytes (also the fuzzing entry point).
DescriptorParse ParseReportDescriptor(const std::uint8_t* data, std::size_t size);

} // namespace hid
