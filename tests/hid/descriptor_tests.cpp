#include "report_descriptor.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using hid::DescriptorError;
using hid::ParseReportDescriptor;
using Bytes = std::vector<std::uint8_t>;

// Vendor-defined page, 8 data bytes in and out, no report IDs.
const Bytes kVendorEightByte = {
    0x06, 0x00, 0xFF, //   Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,       //   Usage (1)
    0xA1, 0x01,       //   Collection (Application)
    0x15, 0x00,       //     Logical Minimum (0)
    0x26, 0xFF, 0x00, //     Logical Maximum (255)
    0x75, 0x08,       //     Report Size (8)
    0x95, 0x08,       //     Report Count (8)
    0x09, 0x01,       //     Usage (1)
    0x81, 0x02,       //     Input (Data, Var, Abs)
    0x95, 0x08,       //     Report Count (8)
    0x09, 0x01,       //     Usage (1)
    0x91, 0x02,       //     Output (Data, Var, Abs)
    0xC0,             //   End Collection
};

// The boot keyboard: modifiers, a reserved byte and six key codes in; five LEDs and padding out.
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,                         // Generic Desktop, Keyboard, Application
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, // modifier keys E0..E7
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                         //   8 x 1 bit Input
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                         //   1 x 8 bit Input (Constant)
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, // LED page, Num Lock..Kana
    0x91, 0x02,                                                 //   5 x 1 bit Output
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                         //   1 x 3 bit Output (Constant)
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,             // six key codes
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,             //   6 x 8 bit Input (Array)
    0xC0,
};

// A three-button mouse with relative X and Y.
const Bytes kMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,                         // Generic Desktop, Mouse, Application
    0x09, 0x01, 0xA1, 0x00,                                     //   Pointer, Physical
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, //     buttons 1..3
    0x95, 0x03, 0x75, 0x01, 0x81, 0x02,                         //     3 x 1 bit Input
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01,                         //     5 bit padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, //     X, Y, -127..127
    0x75, 0x08, 0x95, 0x02, 0x81, 0x06,                         //     2 x 8 bit Input (Relative)
    0xC0, 0xC0,
};

// Numbered reports, with Push/Pop, a long item and items of every data size on the way.
const Bytes kNumbered = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // Vendor page, Application
    0x85, 0x01,                               //   Report ID 1
    0x75, 0x08, 0x97, 0x08, 0x00, 0x00, 0x00, //   Report Size 8, Report Count 8 (four data bytes)
    0x81, 0x02,                               //   Input: ID 1 has 8 bytes
    0x95, 0x04, 0x91, 0x02,                   //   Output: ID 1 has 4 bytes
    0xA4,                                     //   Push
    0x85, 0x05, 0x76, 0x10, 0x00, 0x95, 0x05, //     Report ID 5, Report Size 16, Report Count 5
    0x81, 0x02,                               //     Input: ID 5 has 10 bytes
    0xB4,                                     //   Pop: back to ID 1, 8 bits, 4 counts
    0x81, 0x02,                               //   Input: ID 1 grows to 12 bytes
    0xFE, 0x04, 0x10, 0x75, 0x40, 0x95, 0x10, //   a long item whose data looks like Report Size/Count
    0x85, 0x02, 0x95, 0x02, 0x81, 0x02,       //   Input: ID 2 has 2 bytes
    0x85, 0x04, 0x75, 0x03, 0x95, 0x01,       //   Report ID 4, one 3-bit field
    0x81, 0x02, 0x91, 0x02,                   //   in and out: one byte each
    0x85, 0x03, 0x75, 0x08, 0x95, 0x3F,       //   Report ID 3, 63 bytes
    0xB1, 0x02,                               //   Feature
    0xC0,
};

TEST(ReportDescriptor, LengthsOfRealDescriptors) {
    struct Case {
        const char* name;
        const Bytes& descriptor;
        hid::ReportLengths expected;
    };
    const Case cases[] = {
        {"vendor 8 bytes", kVendorEightByte, {9, 9, 0, false}},
        {"boot keyboard", kBootKeyboard, {9, 2, 0, false}},
        {"mouse", kMouse, {4, 0, 0, false}},
        {"numbered", kNumbered, {13, 5, 64, true}},
        {"empty", {}, {0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        const auto parse = ParseReportDescriptor(c.descriptor);
        ASSERT_TRUE(parse.lengths) << c.name << " error " << static_cast<int>(parse.error);
        EXPECT_EQ(parse.error, DescriptorError::None) << c.name;
        EXPECT_EQ(parse.lengths->input, c.expected.input) << c.name;
        EXPECT_EQ(parse.lengths->output, c.expected.output) << c.name;
        EXPECT_EQ(parse.lengths->feature, c.expected.feature) << c.name;
        EXPECT_EQ(parse.lengths->numbered, c.expected.numbered) << c.name;
    }
}

Bytes repeated(const Bytes& item, std::size_t times) {
    Bytes result;
    for (std::size_t i = 0; i < times; ++i)
        result.insert(result.end(), item.begin(), item.end());
    return result;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes result;
    for (const auto& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

// 8-bit fields, `count` of them per Input item (Report Count in two data bytes).
Bytes inputBytes(std::uint16_t count) {
    return {0x75, 0x08, 0x96, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            0x81, 0x02};
}

TEST(ReportDescriptor, MalformedDescriptorsAreRejected) {
    struct Case {
        const char* name;
        Bytes descriptor;
        DescriptorError expected;
    };
    const Case cases[] = {
        {"one data byte missing", {0x05}, DescriptorError::Truncated},
        {"second data byte missing", {0x06, 0x00}, DescriptorError::Truncated},
        {"four-byte item cut", {0x97, 0x01, 0x00, 0x00}, DescriptorError::Truncated},
        {"long item prefix alone", {0xFE}, DescriptorError::Truncated},
        {"long item without tag", {0xFE, 0x00}, DescriptorError::Truncated},
        {"long item data cut", {0xFE, 0x05, 0x10, 0x01, 0x02}, DescriptorError::Truncated},
        {"truncation after sound items", concat({kVendorEightByte, {0x75}}), DescriptorError::Truncated},
        {"pop without push", {0xB4}, DescriptorError::PopWithoutPush},
        {"second pop", {0xA4, 0xB4, 0xB4}, DescriptorError::PopWithoutPush},
        {"push too deep", repeated({0xA4}, hid::kMaxPushDepth + 1), DescriptorError::PushTooDeep},
        {"report id 0", {0x85, 0x00}, DescriptorError::BadReportId},
        {"report id 256", {0x86, 0x00, 0x01}, DescriptorError::BadReportId},
        {"report size 257 bits", {0x76, 0x01, 0x01}, DescriptorError::ItemTooLarge},
        {"report size huge", {0x77, 0xFF, 0xFF, 0xFF, 0xFF}, DescriptorError::ItemTooLarge},
        {"report count 12289", {0x96, 0x01, 0x30}, DescriptorError::ItemTooLarge},
        {"65535 data bytes", concat({repeated(inputBytes(12288), 5), inputBytes(4095)}),
         DescriptorError::ReportTooLong},
        {"feature too long", repeated({0x75, 0x08, 0x96, 0x00, 0x30, 0xB1, 0x02}, 6),
         DescriptorError::ReportTooLong},
        {"end without collection", {0xC0}, DescriptorError::UnbalancedCollection},
        {"collection never ended", {0xA1, 0x01, 0xA1, 0x00, 0xC0}, DescriptorError::UnbalancedCollection},
    };
    for (const auto& c : cases) {
        // An exact-size heap copy, so a read past the end shows under the address sanitizer.
        const auto copy = std::make_unique<std::uint8_t[]>(c.descriptor.size());
        std::copy(c.descriptor.begin(), c.descriptor.end(), copy.get());
        const auto parse = ParseReportDescriptor(copy.get(), c.descriptor.size());
        EXPECT_FALSE(parse.lengths) << c.name;
        EXPECT_EQ(parse.error, c.expected) << c.name;
    }
}

TEST(ReportDescriptor, TheLongestReportThatFitsIsAccepted) {
    // 65534 data bytes and the ID byte: the largest length there is.
    const auto parse = ParseReportDescriptor(concat({repeated(inputBytes(12288), 5), inputBytes(4094)}));
    ASSERT_TRUE(parse.lengths);
    EXPECT_EQ(parse.lengths->input, 65535);
    // At the push limit exactly.
    EXPECT_TRUE(ParseReportDescriptor(repeated({0xA4}, hid::kMaxPushDepth)).lengths);
}

TEST(ReportDescriptor, EveryCutOfARealDescriptorStaysInsideTheBytes) {
    // Run under the address sanitizer this shows any read past the end.
    for (const Bytes* descriptor : {&kNumbered, &kBootKeyboard}) {
        for (std::size_t length = 0; length < descriptor->size(); ++length) {
            const auto copy = std::make_unique<std::uint8_t[]>(length);
            std::copy_n(descriptor->begin(), length, copy.get());
            const auto parse = ParseReportDescriptor(copy.get(), length);
            // A cut at an item boundary outside every collection is a sound, shorter descriptor.
            if (!parse.lengths) {
                EXPECT_TRUE(parse.error == DescriptorError::Truncated ||
                            parse.error == DescriptorError::UnbalancedCollection)
                    << length;
            }
        }
    }
}

} // namespace
