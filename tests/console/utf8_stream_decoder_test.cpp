// The UTF-8 stream decoder: characters split across pieces, ill-formed input, the end of a stream.
#include "utf8_stream_decoder.h"

#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace {

// Feeds byte pieces to the decoder in order and compares the UTF-16 text gathered from all of
// them, so a character may begin in one piece and end in a later one. Decode and Flush append to
// the same string; Flush marks the end of the stream and turns an unfinished character into one
// U+FFFD.
struct Stream {
    const char* what;
    std::vector<std::string> pieces;
    bool flushAtEnd;
    std::u16string shown;
};

TEST(Utf8StreamDecoder, DecodesPiecesAsOneStream) {
    // A lead byte with valid continuations so far counts as one error, so E2 82 before "A" gives
    // one U+FFFD. In E0 80 AF the 80 may not follow E0, so the three bytes are replaced one by
    // one.
    const Stream cases[] = {
        {"ASCII", {"Hello", " W"}, false, u"Hello W"},
        {"two bytes in one piece", {"a\xC3\xA9z"}, false, u"a\u00E9z"},
        {"two bytes split", {"a\xC3", "\xA9z"}, false, u"a\u00E9z"},
        {"three bytes over three pieces", {"\xE2", "\x82", "\xAC"}, false, u"\u20AC"},
        {"four bytes split 1+3", {"\xF0", "\x9F\x94\xAD"}, false, u"\U0001F52D"},
        {"highest code point", {"\xF4\x8F\xBF\xBF"}, false, u"\U0010FFFF"},
        {"a byte that never starts a character", {"\x80x", "\xFF"}, false, u"\uFFFDx\uFFFD"},
        {"overlong two bytes", {"\xC0\xAF"}, false, u"\uFFFD\uFFFD"},
        {"overlong three bytes", {"\xE0\x80\xAF"}, false, u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", {"\xED\xA0\x80"}, false, u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", {"\xF4\x90\x80\x80"}, false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"broken off by ASCII: one replacement, the ASCII kept", {"\xE2\x82", "A"}, false, u"\uFFFDA"},
        {"broken off by a new lead byte", {"\xE2", "\xC3\xA9"}, false, u"\uFFFD\u00E9"},
        {"incomplete at a flush", {"ok\xF0\x9F"}, true, u"ok\uFFFD"},
        {"nothing pending at a flush", {"ok"}, true, u"ok"},
    };
    for (const auto& stream : cases) {
        SCOPED_TRACE(stream.what);
        // A new decoder per case, so no pending bytes carry over.
        hal::Utf8StreamDecoder decoder;
        std::u16string shown;
        for (const auto& piece : stream.pieces)
            decoder.Decode(piece, shown);
        if (stream.flushAtEnd)
            decoder.Flush(shown);
        EXPECT_EQ(shown, stream.shown);
    }
}

TEST(Utf8StreamDecoder, KeepsAnIncompleteCharacterUntilItEndsOrIsFlushed) {
    hal::Utf8StreamDecoder decoder;
    std::u16string shown;
    decoder.Decode("\xE2\x82", shown);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(decoder.Pending());
    decoder.Flush(shown);
    EXPECT_FALSE(decoder.Pending());
    // After the flush the stream starts afresh: the continuation byte is no longer part of anything.
    decoder.Decode("\xAC", shown);
    // One replacement comes from flushing E2 82 and one from the lone AC. Without the reset, the
    // three bytes would have formed U+20AC.
    EXPECT_EQ(shown, u"\uFFFD\uFFFD");
}

} // namespace
