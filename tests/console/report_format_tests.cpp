/*
 * Checks the pure conversions between report payloads and what the console sends, shows or logs.
 * The build tests turn outputs and texts into payloads, the decode tests read payloads back into
 * fields, and the text tests render payloads, clock times and entry names as strings. Most of the
 * tests are tables: a local struct pairs an input with its expected result, and a loop runs one
 * function over the rows. The tests share no state, so they can run in any order.
 */
#include "report_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace {

using hal::THidData;
using testing::ElementsAre;

// Bytes 0 to 7 of a payload, byte 8 zero.
THidData Payload(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                 std::uint8_t b5, std::uint8_t b6, std::uint8_t b7) {
    // Equality covers the whole payload, so an expected value built here also demands a zero in
    // byte 8. Tests that need something else there spell out all nine bytes as THidData.
    return THidData{b0, b1, b2, b3, b4, b5, b6, b7, 0};
}

TEST(ReportBuild, CommandAndWatchdogBytes) {
    // Motor outputs -1 and 300 are the bytes FF FF and 01 2C.
    EXPECT_EQ(hal::BuildCommandReport(0xFF, 0xFF, 0x01, 0x2C, false),
              Payload(0x05, 0xFF, 0xFF, 0x01, 0x2C, 0, 0, 0));
    // The flag changes byte 7 only, from 0 to 2; the four output bytes stay as they were.
    EXPECT_EQ(hal::BuildCommandReport(0xFF, 0xFF, 0x01, 0x2C, true),
              Payload(0x05, 0xFF, 0xFF, 0x01, 0x2C, 0, 0, 2));
    // Four different bytes show a swap that the equal FF FF pair above would hide.
    EXPECT_EQ(hal::BuildCommandReport(0x12, 0x34, 0x56, 0x78, false),
              Payload(0x05, 0x12, 0x34, 0x56, 0x78, 0, 0, 0));
    EXPECT_EQ(hal::BuildWatchdogReport(), Payload(0xF0, 0, 0, 0, 0, 0, 0, 0xA5));
}

// The first report holds 0x06, the text's length and up to six text bytes. Each later one holds
// 0x06 and up to seven text bytes, with no length of its own. Fourteen bytes thus split as 6 + 7 +
// 1 into three reports, and unused places are zero. An empty text still yields one report, with
// length 0.
TEST(ReportBuild, TextReportsOfTheFixedExamples) {
    struct Case {
        std::string text;
        std::vector<THidData> reports;
    };
    const Case cases[] = {
        {"", {Payload(0x06, 0, 0, 0, 0, 0, 0, 0)}},
        {"\r", {Payload(0x06, 1, 0x0D, 0, 0, 0, 0, 0)}},
        {"AT\r", {Payload(0x06, 3, 'A', 'T', 0x0D, 0, 0, 0)}},
        {"abcdef", {Payload(0x06, 6, 'a', 'b', 'c', 'd', 'e', 'f')}},
        {"abcdef\r", {Payload(0x06, 7, 'a', 'b', 'c', 'd', 'e', 'f'), Payload(0x06, 0x0D, 0, 0, 0, 0, 0, 0)}},
        {"abcdefghijklm",
         {Payload(0x06, 13, 'a', 'b', 'c', 'd', 'e', 'f'), Payload(0x06, 'g', 'h', 'i', 'j', 'k', 'l', 'm')}},
        {"abcdefghijklmn",
         {Payload(0x06, 14, 'a', 'b', 'c', 'd', 'e', 'f'), Payload(0x06, 'g', 'h', 'i', 'j', 'k', 'l', 'm'),
          Payload(0x06, 'n', 0, 0, 0, 0, 0, 0)}},
        // UTF-8 bytes travel as they are: "é" is C3 A9.
        {"\xC3\xA9", {Payload(0x06, 2, 0xC3, 0xA9, 0, 0, 0, 0)}},
    };
    for (const Case& c : cases) {
        // The byte count identifies the row in a failure message, as no two rows have texts of the
        // same length.
        EXPECT_EQ(hal::BuildTextReports(c.text), c.reports) << "text of " << c.text.size() << " bytes";
    }
}

// The first report's length byte counts a text's bytes: beyond 255 it would wrap, and the controller would
// take the reports that follow for new texts.
TEST(ReportBuild, OnlyTextsOfAtMost255BytesFitOneCommand) {
    const std::string e = "\xC3\xA9"; // "é", two bytes
    std::string e127, e128;
    // 127 times two bytes makes 254, so one more ASCII byte reaches the limit exactly and one more
    // "é" passes it by one.
    for (int i = 0; i < 127; ++i)
        e127 += e;
    e128 = e127 + e;
    struct Case {
        const char* what;
        std::string text;
        bool fits;
    };
    // The limit applies to bytes, with the CR already added: 254 bytes and CR fit, 255 bytes and
    // CR do not. 128 characters are too many when each takes two bytes.
    const Case cases[] = {
        {"empty", "", true},
        {"255 bytes", std::string(255, 'x'), true},
        {"254 bytes and CR", std::string(254, 'x') + "\r", true},
        {"256 bytes", std::string(256, 'x'), false},
        {"255 bytes and CR", std::string(255, 'x') + "\r", false},
        {"127 two-byte characters and one byte", e127 + "x", true},
        {"128 two-byte characters", e128, false},
        {"300 bytes, whose count would wrap to 44", std::string(300, 'x'), false},
        {"512 bytes, whose count would wrap to 0", std::string(512, 'x'), false},
    };
    // Ties the rows to the constant: with another limit the build stops here, instead of the table
    // testing the wrong boundary.
    static_assert(hal::MaxTextBytes == 255);
    for (const Case& c : cases) {
        EXPECT_EQ(hal::TextFitsOneCommand(c.text), c.fits) << c.what;
        // The length byte equals the size only for texts that fit; for 300 bytes it would be 44.
        // Report 0 exists for the empty text too, so the index holds in each row that gets here.
        if (c.fits) {
            EXPECT_EQ(hal::BuildTextReports(c.text)[0][1], c.text.size()) << c.what;
        }
    }
}

// BuildTextReports does not enforce the limit. It splits a text of 300 bytes completely and only
// the length byte wraps, so a caller has to ask TextFitsOneCommand first.
TEST(ReportBuild, LongTextIsSentWholeInOrder) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        // The characters run from '!' to 'z' and are never zero, so text cannot be mistaken for
        // padding. Neighbouring groups of seven differ, so a swapped or repeated report shows up.
        text.push_back(static_cast<char>('!' + i % 90));
    }
    const std::vector<THidData> reports = hal::BuildTextReports(text);
    // 6 bytes in the first report and 42 times 7 in the others make exactly 300, hence 43 reports.
    // The assertion also guards the indexing below.
    ASSERT_EQ(reports.size(), 43u);
    EXPECT_EQ(reports[0][1], 44); // 300 modulo 256

    // Reassemble the bytes: every text byte once, in order, then only zeros.
    std::string carried(reports[0].begin() + 2, reports[0].begin() + 8);
    for (std::size_t r = 1; r < reports.size(); ++r) {
        EXPECT_EQ(reports[r][0], 0x06);
        carried.append(reports[r].begin() + 1, reports[r].begin() + 8);
    }
    for (const THidData& report : reports) {
        EXPECT_EQ(report[8], 0);
    }
    EXPECT_EQ(carried.substr(0, 300), text);
    // With 43 reports carried holds exactly 300 bytes, so both sides are empty here; substr
    // accepts a position equal to the size.
    EXPECT_EQ(carried.substr(300), std::string(carried.size() - 300, '\0'));
}

// Byte 7 selects the alternative and the value starts at byte 1, high byte first. The rows place
// 0x80 to 0xBF with the reported outputs, 0xC0 to 0xFF with Output2Coarse, 0x40 to 0x7F with the
// digital outputs and 0x30 to 0x3F with Output2HighByte.
TEST(ReportDecode, StatusSubKinds) {
    struct Case {
        THidData payload;
        hal::StatusFields fields;
    };
    // The high-resolution positions are signed, so FF FF FF FE is -2, while the outputs are
    // unsigned, so FF 9C is 65436 and not -100. The lowest value is written as a subtraction
    // because 2147483648 does not fit a 32-bit int. The 0x99 in byte 2 would show up if a one-byte
    // kind read the wrong place.
    const Case cases[] = {
        {Payload(0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0x00), hal::RaHighRes{-2}},
        {Payload(0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0x01), hal::DeHighRes{-2}},
        {Payload(0x04, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0x00), hal::RaHighRes{2147483647}},
        {Payload(0x04, 0x80, 0x00, 0x00, 0x00, 0, 0, 0x01), hal::DeHighRes{-2147483647 - 1}},
        {Payload(0x04, 0x01, 0x2C, 0xFF, 0x9C, 0, 0, 0x85), hal::ReportedOutputs{300, 65436}},
        {Payload(0x04, 0x01, 0x2C, 0x00, 0x64, 0, 0, 0x80), hal::ReportedOutputs{300, 100}},
        {Payload(0x04, 0x12, 0x34, 0x56, 0x78, 0, 0, 0xBF), hal::ReportedOutputs{0x1234, 0x5678}},
        // The one-byte sub-kinds take byte 1; the sub-kind ranges are tested at both ends.
        {Payload(0x04, 0x21, 0x99, 0, 0, 0, 0, 0xC0), hal::Output2Coarse{0x21}},
        {Payload(0x04, 0xFE, 0x99, 0, 0, 0, 0, 0xFF), hal::Output2Coarse{0xFE}},
        {Payload(0x04, 0x5A, 0x99, 0, 0, 0, 0, 0x40), hal::DigitalOutputs{0x5A}},
        {Payload(0x04, 0x07, 0x99, 0, 0, 0, 0, 0x7F), hal::DigitalOutputs{0x07}},
        // 0x70-0x7F also has bits 5 and 4 set, but the digital outputs come first.
        {Payload(0x04, 0x33, 0x99, 0, 0, 0, 0, 0x73), hal::DigitalOutputs{0x33}},
        {Payload(0x04, 0x81, 0x99, 0, 0, 0, 0, 0x30), hal::Output2HighByte{0x81}},
        {Payload(0x04, 0x82, 0x99, 0, 0, 0, 0, 0x3F), hal::Output2HighByte{0x82}},
        {Payload(0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x02), hal::NoStatusField{}},
        {Payload(0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x2A), hal::NoStatusField{}},
        {Payload(0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x2F), hal::NoStatusField{}},
    };
    for (const Case& c : cases) {
        const hal::StatusFields decoded = hal::DecodeStatusReport(c.payload);
        // int{} makes byte 7 print as a number; streamed as it is, it would appear as a character.
        EXPECT_TRUE(decoded == c.fields)
            << "byte 7 = " << int{c.payload[7]} << ", decoded alternative " << decoded.index();
    }
}

// Bytes 2 to 4 are the first position and bytes 5 to 7 the second, high byte first. Byte 1 has no
// influence, which the 0x77 and 0xFF there check. FF FF FF is 16777215, not -1, as no sign is
// extended.
TEST(ReportDecode, PositionsAreUnsigned24Bit) {
    struct Case {
        THidData payload;
        std::int32_t ra;
        std::int32_t de;
    };
    const Case cases[] = {
        {Payload(0x05, 0x77, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF), 256, 16777215},
        {Payload(0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x14), 10, 20},
        {Payload(0x05, 0xFF, 0x12, 0x34, 0x56, 0x80, 0x00, 0x00), 0x123456, 0x800000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hal::DecodePositionReport(c.payload), (hal::Positions{c.ra, c.de}));
    }
}

// Incoming text starts at byte 1 and has no length byte, unlike the first report of an outgoing
// text. Up to seven bytes count, and whatever follows a zero is dropped: 48 69 0D 00 41 gives "Hi"
// and CR.
TEST(ReportDecode, TextStopsAtTheFirstZero) {
    struct Case {
        THidData payload;
        std::string text;
    };
    const Case cases[] = {
        {Payload(0x06, 0x48, 0x69, 0x0D, 0x00, 0x41, 0x42, 0x43), "Hi\r"},
        {Payload(0x06, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x0D, 0x00), "Hello\r"},
        {Payload(0x06, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46), ""},
        {Payload(0x06, 'a', 'b', 'c', 'd', 'e', 'f', 'g'), "abcdefg"},
        {THidData{0x06, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'X'}, "abcdefg"}, // byte 8 is not text
        {Payload(0x06, 0x0A, 0xC3, 0xA9, 0x00, 0, 0, 0), "\n\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hal::DecodeTextReport(c.payload), c.text);
    }
}

TEST(ReportText, ConsoleReportLine) {
    EXPECT_EQ(hal::ReportLine(Payload(0x05, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x01)),
              "05,00,12,34,56,00,00,01,");
    EXPECT_EQ(hal::ReportLine(Payload(0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x14)),
              "05,00,00,00,0A,00,00,14,");
    // Byte 8 is left out: the 0x77 does not appear. Each of the other bytes takes two hex digits
    // and a comma, the last one included.
    EXPECT_EQ(hal::ReportLine(THidData{0xAB, 0xCD, 0xEF, 0xFF, 0x9A, 0x0F, 0xF0, 0x01, 0x77}),
              "AB,CD,EF,FF,9A,0F,F0,01,");
}

// A log line pads a small byte with a space, so 0x0A becomes " A", where ReportLine writes "0A".
// The separator replaces only the point in the day fraction; the commas between the fields stay.
TEST(ReportText, LogLines) {
    struct Case {
        std::uint32_t msSinceMidnight;
        THidData payload;
        std::string separator;
        std::string line;
    };
    const THidData position = Payload(0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x14);
    const THidData allFF = THidData{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The fraction is the milliseconds divided by 86400000: 43200000 gives 0.5 and 1000 gives
    // 0.0000115741. One millisecond is about 0.0000000116, so with seven decimals the last one of
    // the day would round up to 1.
    const Case cases[] = {
        {12 * 3600000, position, ".", "0.5000000000, 5, 0, 0, 0, A, 0, 0,14"},
        {12 * 3600000, position, ",", "0,5000000000, 5, 0, 0, 0, A, 0, 0,14"},
        {18 * 3600000, allFF, ".", "0.7500000000,FF,FF,FF,FF,FF,FF,FF,FF"},
        {0, Payload(0x06, 0x10, 0x0F, 0xAB, 0, 0, 0, 0), ".", "0.0000000000, 6,10, F,AB, 0, 0, 0, 0"},
        // The last millisecond of the day stays below 1.
        {86399999, position, ".", "0.9999999884, 5, 0, 0, 0, A, 0, 0,14"},
        // A separator of more than one byte (U+066B in UTF-8) goes in whole.
        {1000, position, "\xD9\xAB",
         "0\xD9\xAB"
         "0000115741, 5, 0, 0, 0, A, 0, 0,14"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hal::ReportLogLine(hal::DayFraction(c.msSinceMidnight), c.payload, c.separator), c.line);
    }
}

// Path separators, reserved characters and control bytes each become one underscore, and so does a
// dot at the very start; later dots stay. "../../x" therefore turns into "_._.._x.log". The empty
// entry gives "_log", the bare extension with its leading dot replaced.
TEST(ReportText, SafeLogFileNames) {
    struct Case {
        std::string entry;
        std::string name;
    };
    // The control-byte literal is split because \x7F would otherwise take the following b as
    // another hex digit. The entry with a zero byte gives its length, since construction from a
    // plain literal would stop at the zero.
    const Case cases[] = {
        {"Mount controller 0001 VID 04D8:F00D", "Mount controller 0001 VID 04D8_F00D.log"},
        {"ABC", "ABC.log"},
        {"../../x", "_._.._x.log"},
        {"/etc/passwd", "_etc_passwd.log"},
        {"a\\b", "a_b.log"},
        {".hidden", "_hidden.log"},
        {"", "_log"},
        {"*?\"<>|:", "_______.log"},
        {"a\x01\x1F\x7F"
         "b\tc\nd\re",
         "a___b_c_d_e.log"},
        {std::string("x\0y", 3), "x_y.log"},
        // Multi-byte characters are kept, their bytes untouched.
        {"Montierung \xC3\xA4 \xE2\x82\xAC", "Montierung \xC3\xA4 \xE2\x82\xAC.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hal::SafeLogFileName(c.entry), c.name);
    }
}

TEST(ReportText, ManualModeOutputText) {
    struct Case {
        std::uint16_t reported;
        std::string text;
    };
    // Values up to 10000 are shown as they are, larger ones minus 65536: 65526 becomes -10. The
    // change comes at 10001 and not at 32768, so 10001 reads as -55535.
    const Case cases[] = {
        {0, "0"}, {10000, "10000"}, {10001, "-55535"}, {65526, "-10"}, {65535, "-1"}, {300, "300"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hal::ManualOutputText(c.reported), c.text);
    }
}

} // namespace
