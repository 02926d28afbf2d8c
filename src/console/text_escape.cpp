/*
 * Turns raw bytes into printable text for a single line. One loop serves both public forms: it
 * copies whole UTF-8 characters, as measured by the length check, and escapes whatever else can't
 * be shown.
 */
#include "text_escape.h"

#include <cstdio>

namespace hal {

std::size_t Utf8CharLength(std::string_view bytes) {
    if (bytes.empty())
        return 0;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    // These bounds apply to the second byte only; some lead bytes narrow them to shut out overlong
    // forms, surrogates and values above U+10FFFF. After E0, for instance, 80 to 9F would encode
    // something that fits in two bytes.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        return 0;
    }
    // A character cut off by the end of the input counts as malformed.
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = at(i);
        if (c < (i == 1 ? lower : 0x80) || c > (i == 1 ? upper : 0xBF))
            return 0;
    }
    return length;
}

namespace {

std::string Escaped(std::string_view bytes, bool quotes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A malformed byte falls through to the hex escape and advances by one, so decoding
        // resumes at the very next byte: C3 28 gives \xC3 followed by "(".
        if (c >= 0x80) {
            const std::size_t length = Utf8CharLength(bytes.substr(i));
            if (length > 0) {
                out.append(bytes.substr(i, length));
                i += length;
                continue;
            }
        }
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += quotes ? "\\\"" : "\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                // The escape takes four characters and a terminating zero, which fits.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%.2X", unsigned{c});
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out;
}

} // namespace

std::string QuoteText(std::string_view bytes) {
    return '"' + Escaped(bytes, true) + '"';
}

std::string EscapeText(std::string_view bytes) {
    return Escaped(bytes, false);
}

} // namespace hal
