#pragma once
// Decodes a stream of UTF-8 bytes that arrives in pieces (plain C++). A character whose bytes are split
// between two pieces comes out whole once its last byte arrives; every maximal ill-formed subsequence comes
// out as one U+FFFD, as browsers and the Unicode standard's recommended practice do it.
#include <cstdint>
#include <string>
#include <string_view>

namespace hal {

class Utf8StreamDecoder {
public:
    static constexpr char16_t REPLACEMENT = u'\uFFFD';

    // Appends the characters completed by `bytes` to `out` as UTF-16; the bytes of a character not yet
    // complete are kept for the next call.
    void Decode(std::string_view bytes, std::u16string& out);
    // The stream is cut here: a character still incomplete comes out as U+FFFD.
    void Flush(std::u16string& out);
    // Whether bytes of an incomplete character are kept.
    bool Pending() const { return needed_ != 0; }

private:
    void DecodeByte(std::uint8_t byte, std::u16string& out);
    void Restart();

    char32_t codePoint_ = 0;
    int needed_ = 0; // continuation bytes the current character still needs
    std::uint8_t lower_ = 0x80;
    std::uint8_t upper_ = 0xBF;
};

// Appends one code point to `out` in UTF-16.
void AppendUtf16(char32_t codePoint, std::u16string& out);

} // namespace hal
