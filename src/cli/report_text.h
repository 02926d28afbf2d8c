#pragma once
// Incoming reports as the command-line tool prints them (plain C++), and what the tool keeps of them.

#include "hid_os.h"
#include "text_escape.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Bytes 0 to 7 as two upper-case hex digits each, separated by blanks: "05 00 00 01 00 FF FF FF".
std::string HexPayload(const hid::THidData& payload);

// One report decoded, by kind and (for status reports) sub-kind, for example
//   position ra=256 de=16777215
//   status outputs out1=300 out2=-100        (values above 10000 read as negative, as the console shows them)
//   status output2-coarse value=25 out2=100
//   status digital-outputs value=0x05
//   status output2-high-byte value=0x01
//   status ra-position ra=-2                 (status de-position de=-2)
//   status none byte7=0x2A
//   text "OK\r"
//   other 33 00 00 00 00 00 00 00
std::string DescribeReport(const hid::THidData& payload);

// The text escapes are the report format's (text_escape.h), shared with the device catalogue.
using hal::EscapeText;
using hal::QuoteText;
using hal::Utf8CharLength;

// The axis positions as the console holds them: position reports (24-bit) and the high-resolution status
// reports (32-bit) both update them.
class PositionTracker {
public:
    void Update(const hid::THidData& payload);
    std::int32_t Ra() const { return ra_; }
    std::int32_t De() const { return de_; }
    bool Known() const { return known_; }

private:
    std::int32_t ra_ = 0;
    std::int32_t de_ = 0;
    bool known_ = false;
};

// The controller's text answer: the text bytes of text reports, gathered until a carriage return.
class TextAnswer {
public:
    // Takes one report; other kinds are ignored. Nothing more is taken once the answer is complete.
    void Feed(const hid::THidData& payload);
    bool Complete() const { return complete_; }
    // The text before the carriage return (or what came so far).
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    bool complete_ = false;
};

} // namespace cli
