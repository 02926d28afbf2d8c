/*
 * Checks how text becomes an integer, with one table feeding both widths. ParseInt64Text reports
 * failure through an empty optional, and TryStrToInt through its return value, leaving its output
 * alone. StrToInt accepts a signed prefixed number too, but answers bad text with an exception
 * that quotes it.
 */
#include "int_text.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using params::ParseInt64Text;
using params::StrToInt;
using params::TryStrToInt;

// The two results can differ for one text: "$FFFFFFFF" is 4294967295 in 64 bits but -1 in 32.
// Prefixed numbers may fill every bit of the width, so "$80000000" gives INT32_MIN, whereas
// decimal 2147483648 is refused by the 32-bit rule. Blanks and tabs may lead but not trail, and a
// single sign goes before the prefix.
struct IntTextCase {
    std::string text;
    std::optional<std::int64_t> as64;
    std::optional<std::int32_t> as32;
};

// Marks a refused text, which must stay distinct from a valid 0.
constexpr auto none = std::nullopt;

// Each text read by both the 64-bit and the 32-bit rule.
const IntTextCase kCases[] = {
    {"1240", 1240, 1240},
    {"$04D8", 1240, 1240},
    {"$04d8", 1240, 1240},
    {"x10", 16, 16},
    {"X10", 16, 16},
    {"0x10", 16, 16},
    {"0X1f", 31, 31},
    {"%101", 5, 5},
    {"&17", 15, 15},
    {"0", 0, 0},
    {"007", 7, 7},
    {"+12", 12, 12},
    {"-12", -12, -12},
    {"-$10", -16, -16},
    {"+%11", 3, 3},
    {" \t 42", 42, 42},
    {"\t-0x1", -1, -1},
    // Outside the 32-bit range: the 64-bit rule keeps them, the 32-bit rule does not.
    {"2147483647", 2147483647, 2147483647},
    {"-2147483648", -2147483648LL, INT32_MIN},
    {"2147483648", 2147483648LL, none},
    {"-2147483649", -2147483649LL, none},
    {"$FFFFFFFF", 0xFFFFFFFFLL, -1},
    {"$80000000", 0x80000000LL, INT32_MIN},
    {"$100000000", 0x100000000LL, none},
    {"9223372036854775807", INT64_MAX, none},
    {"-9223372036854775808", INT64_MIN, none},
    {"9223372036854775808", none, none},
    {"$FFFFFFFFFFFFFFFF", -1, none},
    {"$8000000000000000", INT64_MIN, none},
    {"$10000000000000000", none, none},
    {"%1111111111111111111111111111111111111111111111111111111111111111", -1, none},
    {"&2000000000000000000000", none, none},
    // Not numbers at all.
    {"", none, none},
    {" ", none, none},
    {"-", none, none},
    {"$", none, none},
    {"0x", none, none},
    {"x", none, none},
    {"abc", none, none},
    {"04D8", none, none},
    {"12 ", none, none},
    {"12\t", none, none},
    {"1 2", none, none},
    {"- 1", none, none},
    {"--1", none, none},
    {"+-1", none, none},
    {"$-1", none, none},
    {"%102", none, none},
    {"&8", none, none},
    {"$G", none, none},
    {"0b101", none, none},
    {"\n12", none, none},
    {"1.5", none, none},
    {"$$1", none, none},
};

TEST(IntText, BothRulesReadEveryForm) {
    for (const auto& c : kCases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(ParseInt64Text(c.text), c.as64);
        // No text in the table yields 777, so a stray write after a failure or a missing write
        // after a success shows up.
        std::int32_t value = 777;
        EXPECT_EQ(TryStrToInt(c.text, value), c.as32.has_value());
        EXPECT_EQ(value, c.as32.value_or(777)) << "a failed conversion must leave the value untouched";
    }
}

TEST(IntText, StrictConversionRaisesWithTheText) {
    EXPECT_EQ(StrToInt(" -$10"), -16);
    // Malformed text and a number one above INT32_MAX raise the same error, with the text quoted
    // unchanged, blanks included.
    for (const std::string text : {"x", "12 ", "", "2147483648"}) {
        try {
            StrToInt(text);
            // Reached only when nothing was thrown; an exception of an unrelated type passes the
            // handler and fails the test as well.
            ADD_FAILURE() << "no error for \"" << text << "\"";
        } catch (const params::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "\"" + text + "\" is an invalid integer");
        }
    }
}

} // namespace
