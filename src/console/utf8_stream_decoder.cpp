/*
 * Decodes UTF-8 one byte at a time, carrying the partial code point, the count of bytes still due
 * and the allowed range of the next byte from call to call. Flush ends a partial character and
 * returns to the starting state.
 */
#include "utf8_stream_decoder.h"

namespace hal {

void AppendUtf16(char32_t codePoint, std::u16string& out) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    // Above U+FFFF the 20-bit offset is split into two halves of ten bits: U+1F600 has offset
    // 0xF600 and becomes D83D DE00.
    const char32_t offset = codePoint - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

void Utf8StreamDecoder::Decode(std::string_view bytes, std::u16string& out) {
    for (const char c : bytes)
        DecodeByte(static_cast<std::uint8_t>(c), out);
}

void Utf8StreamDecoder::Flush(std::u16string& out) {
    if (needed_ == 0)
        return;
    Restart();
    out.push_back(REPLACEMENT);
}

void Utf8StreamDecoder::Restart() {
    codePoint_ = 0;
    needed_ = 0;
    lower_ = 0x80;
    upper_ = 0xBF;
}

void Utf8StreamDecoder::DecodeByte(std::uint8_t byte, std::u16string& out) {
    if (needed_ != 0) {
        if (byte >= lower_ && byte <= upper_) {
            // A narrowed range holds for the second byte only, so it widens again once that byte
            // is accepted.
            lower_ = 0x80;
            upper_ = 0xBF;
            // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
            codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
            if (--needed_ == 0) {
                AppendUtf16(codePoint_, out);
                Restart();
            }
            return;
        }
        // The character broke off: it ends as one replacement, and this byte starts afresh.
        Restart();
        out.push_back(REPLACEMENT);
    }

    if (byte < 0x80) {
        out.push_back(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed_ = 1;
        codePoint_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        // The bounds of the second byte keep out overlong forms and surrogates.
        if (byte == 0xE0)
            lower_ = 0xA0;
        if (byte == 0xED)
            upper_ = 0x9F;
        needed_ = 2;
        codePoint_ = byte & 0x0Fu;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        // ... and here overlong forms and code points above U+10FFFF.
        if (byte == 0xF0)
            lower_ = 0x90;
        if (byte == 0xF4)
            upper_ = 0x8F;
        needed_ = 3;
        codePoint_ = byte & 0x07u;
    } else {
        // Stray continuation bytes and the leads C0, C1 and F5 to FF end up here, one replacement
        // each.
        out.push_back(REPLACEMENT);
    }
}

} // namespace hal
