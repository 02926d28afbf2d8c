#pragma once
// Integer texts as the operator types them and as the configuration file holds them.
//
// Form: leading blanks and tabs, an optional "+" or "-", then decimal digits, or a base prefix ("$", "x",
// "X", "0x", "0X" hexadecimal, "%" binary, "&" octal) followed by digits of that base. Nothing may follow the
// digits, and a text without a digit is no number.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace params {

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 64-bit rule: decimal within the signed 64-bit range, prefixed bases within the unsigned 64-bit range, read
// as two's complement. std::nullopt when the text does not convert.
std::optional<std::int64_t> ParseInt64Text(std::string_view text);

// 32-bit rule: decimal within the signed 32-bit range, prefixed bases within 0..0xFFFFFFFF read as two's
// complement ("$FFFFFFFF" is -1). Returns false and leaves `value` untouched when the text does not convert.
bool TryStrToInt(std::string_view text, std::int32_t& value);

// The strict conversion: raises EConvertError ("<text>" is an invalid integer) when the text does not
// convert.
std::int32_t StrToInt(std::string_view text);

} // namespace params
