/*
 * Walks a HID report descriptor item by item and adds up how many bits each report takes,
 * separately for each kind of report and report ID. Global items set the current size, count and
 * ID, and each Input, Output or Feature item then adds size times count to the running total for
 * that ID, so item order decides the result. The first item that breaks a rule ends the walk with
 * its error and no lengths. Totals become byte lengths only after the whole descriptor has been
 * read and its collections are balanced.
 */
#include "report_descriptor.h"

#include <algorithm>
#include <array>
#include <limits>

namespace hid {

namespace {

enum ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2 };

// A tag has meaning only together with its item type: 0x8 is Input in a main item but Report ID in
// a global one.
enum MainTag : std::uint8_t {
    Input = 0x8,
    Output = 0x9,
    Collection = 0xA,
    Feature = 0xB,
    EndCollection = 0xC
};

enum GlobalTag : std::uint8_t { ReportSize = 0x7, ReportId = 0x8, ReportCount = 0x9, Push = 0xA, Pop = 0xB };

constexpr std::uint8_t kLongItemPrefix = 0xFE;

// The part of the global state that decides report lengths.
struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    // 0 until a Report ID item sets it; since such an item may not carry 0, slot 0 of the totals
    // holds only fields without an ID.
    std::uint8_t reportId = 0;
};

// Bits per report ID for one kind of report.
using BitsPerId = std::array<std::uint64_t, 256>;

DescriptorParse failure(DescriptorError error) {
    return {std::nullopt, error};
}

// One report ID byte plus the longest report of that kind; 0 when there is none. The parser keeps every
// report short enough for the result to fit.
std::uint16_t longest(const BitsPerId& bits) {
    const std::uint64_t most = *std::max_element(bits.begin(), bits.end());
    // Rounds up to whole bytes before adding the ID byte: 9 bits give 2 + 1 = 3, and 64 bits give
    // 8 + 1 = 9.
    return most == 0 ? 0 : static_cast<std::uint16_t>((most + 7) / 8 + 1);
}

} // namespace

DescriptorParse ParseReportDescriptor(std::span<const std::uint8_t> descriptor) {
    return ParseReportDescriptor(descriptor.data(), descriptor.size());
}

DescriptorParse ParseReportDescriptor(const std::uint8_t* data, std::size_t size) {
    // A single report never exceeds this many bits, or its length would not fit the 16-bit lengths.
    constexpr std::uint64_t maxReportBits = (std::numeric_limits<std::uint16_t>::max() - 1ull) * 8;

    GlobalState global;
    std::array<GlobalState, kMaxPushDepth> stack{};
    std::size_t depth = 0;
    std::size_t openCollections = 0;
    bool numbered = false;
    BitsPerId input{}, output{}, feature{};

    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t prefix = data[pos];
        // Tested before the normal decoding, which would take the low bits of 0xFE for a short
        // item with two data bytes.
        if (prefix == kLongItemPrefix) {
            // Long items carry nothing that decides lengths: skip prefix, size, tag and data.
            if (size - pos < 3 || size - pos - 3 < data[pos + 1])
                return failure(DescriptorError::Truncated);
            pos += 3 + std::size_t{data[pos + 1]};
            continue;
        }
        // The two low bits code the data size, with 3 meaning four bytes. For example, 0x75 0x08
        // splits into size 1, type 1 (Global) and tag 7, a Report Size of 8.
        const std::size_t dataSize = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        if (size - pos - 1 < dataSize)
            return failure(DescriptorError::Truncated);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < dataSize; ++i)
            value |= std::uint32_t{data[pos + 1 + i]} << (8 * i);
        pos += 1 + dataSize;

        const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x3);
        const auto tag = static_cast<std::uint8_t>(prefix >> 4);
        if (type == Global) {
            switch (tag) {
            case ReportSize:
                if (value > kMaxReportSizeBits)
                    return failure(DescriptorError::ItemTooLarge);
                global.reportSize = value;
                break;
            case ReportCount:
                if (value > kMaxReportCount)
                    return failure(DescriptorError::ItemTooLarge);
                global.reportCount = value;
                break;
            case ReportId:
                // Checked at full width, before the cast below could turn 256 into 0.
                if (value == 0 || value > 255)
                    return failure(DescriptorError::BadReportId);
                global.reportId = static_cast<std::uint8_t>(value);
                // Kept outside the global state, so a later Pop restores the earlier ID but does
                // not undo this.
                numbered = true;
                break;
            case Push:
                if (depth == stack.size())
                    return failure(DescriptorError::PushTooDeep);
                stack[depth++] = global;
                break;
            case Pop:
                if (depth == 0)
                    return failure(DescriptorError::PopWithoutPush);
                global = stack[--depth];
                break;
            default:
                break;
            }
        } else if (type == Main) {
            BitsPerId* kind = nullptr;
            switch (tag) {
            case Input:
                kind = &input;
                break;
            case Output:
                kind = &output;
                break;
            case Feature:
                kind = &feature;
                break;
            case Collection:
                ++openCollections;
                break;
            case EndCollection:
                if (openCollections == 0)
                    return failure(DescriptorError::UnbalancedCollection);
                --openCollections;
                break;
            default:
                break;
            }
            if (kind) {
                auto& bits = (*kind)[global.reportId];
                // Adds rather than assigns, because one report may be spread over several items: 6
                // fields of 8 bits and then 8 of 1 bit make 56 bits. Checking the limit after each
                // addition keeps the total far from overflowing.
                bits += std::uint64_t{global.reportSize} * global.reportCount;
                if (bits > maxReportBits)
                    return failure(DescriptorError::ReportTooLong);
            }
        }
        // Local items and reserved types say nothing about lengths.
    }
    // An empty descriptor passes too and yields zero lengths without numbered reports.
    if (openCollections != 0)
        return failure(DescriptorError::UnbalancedCollection);

    return {ReportLengths{longest(input), longest(output), longest(feature), numbered},
            DescriptorError::None};
}

} // namespace hid
