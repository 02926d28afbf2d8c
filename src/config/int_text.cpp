/*
 * Converts integer texts to 32-bit or 64-bit values in two steps. ScanMagnitude reads sign, base
 * and digits into an unsigned 64-bit magnitude; each public parser then applies its own range rule
 * before Apply puts the sign on. StrToInt relies on TryStrToInt and turns its refusal into an
 * exception.
 */
#include "int_text.h"

#include <limits>
#include <string>

namespace params {

namespace {

struct Magnitude {
    bool negative = false;
    bool prefixed = false;
    std::uint64_t value = 0;
};

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 is above every base, so the one comparison with the base refuses both foreign characters
    // and digits too large for it, such as "8" in octal.
    return 99;
}

// Splits the text into sign, base and the digits' value; std::nullopt when the form is wrong or the digits do
// not fit 64 bits unsigned.
std::optional<Magnitude> ScanMagnitude(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    Magnitude m;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        m.negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    const std::string_view rest = text.substr(i);
    // The two-character prefix is tested first, because its "0" would otherwise be read as a
    // decimal digit and the "x" refused.
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        i += 2;
    } else if (!rest.empty()) {
        switch (rest.front()) {
        case '$':
        case 'x':
        case 'X':
            base = 16;
            break;
        case '%':
            base = 2;
            break;
        case '&':
            base = 8;
            break;
        default:
            break;
        }
        if (base != 10)
            ++i;
    }
    m.prefixed = base != 10;
    // Nothing is left after the blanks, sign or prefix, as in "", "-" or "$".
    if (i == text.size())
        return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= static_cast<int>(base))
            return std::nullopt;
        // Tests value * base + digit against the maximum without computing it, since that could
        // wrap. In decimal, 1844674407370955161 may still take a 5, which gives exactly the
        // maximum, but not a 6.
        if (m.value > (max - static_cast<unsigned>(digit)) / base)
            return std::nullopt;
        m.value = m.value * base + static_cast<unsigned>(digit);
    }
    return m;
}

// Two's complement negation done in unsigned arithmetic, so the most negative value cannot overflow.
std::uint64_t Apply(const Magnitude& m) {
    return m.negative ? 0 - m.value : m.value;
}

} // namespace

std::optional<std::int64_t> ParseInt64Text(std::string_view text) {
    const auto m = ScanMagnitude(text);
    if (!m)
        return std::nullopt;
    if (!m->prefixed) {
        constexpr std::uint64_t maxPositive = std::numeric_limits<std::int64_t>::max();
        // The negative side reaches one further: 9223372036854775808 is refused, but with a minus
        // it is the lowest value.
        if (m->value > maxPositive + (m->negative ? 1 : 0))
            return std::nullopt;
    }
    return static_cast<std::int64_t>(Apply(*m));
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    const auto m = ScanMagnitude(text);
    if (!m)
        return false;
    if (m->prefixed) {
        if (m->value > std::numeric_limits<std::uint32_t>::max())
            return false;
    } else {
        constexpr std::uint64_t maxPositive = std::numeric_limits<std::int32_t>::max();
        if (m->value > maxPositive + (m->negative ? 1 : 0))
            return false;
    }
    // The range was tested on the magnitude, before the sign. Taking the low 32 bits then gives -1
    // for "$FFFFFFFF" and 1 for "-$FFFFFFFF".
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(Apply(*m)));
    return true;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("\"" + std::string(text) + "\" is an invalid integer");
    return value;
}

} // namespace params
