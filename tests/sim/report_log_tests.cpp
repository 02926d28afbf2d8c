/*
 * Checks the way from a console report log back to timed payloads in three stages. ParseLogLine
 * turns one line into a millisecond of the day and a payload, or nothing; ReadReportLog turns a
 * whole stream into items with offsets from the first readable line and counts the lines it skips;
 * PlaybackCursor hands those items out as playing time passes. The first stage is tested against
 * the console's own writer, so the two must agree on the format.
 */
#include "log_line.h"
#include "playback_cursor.h"
#include "report_format.h"
#include "report_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using hid::THidData;
using sim::LogLine;
using sim::ParseLogLine;
using testing::ElementsAre;

TEST(LogLine, ReadsBackWhatTheConsoleWrites) {
    // A log line holds eight bytes, so the ninth is 0 in each payload and must come back as 0.
    const THidData payloads[] = {
        {0x05, 0, 0, 0, 0x0A, 0, 0, 0x14, 0},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x06, 0x4F, 0x4B, 0x0D, 0, 0, 0, 0, 0},
    };
    // The day's first and last millisecond are included because the time is stored as a fraction
    // of a day. With ten decimals, 86 399 999 ms is 0.9999999884, which multiplies back to 86 399
    // 998.998, so the reader has to round rather than cut off.
    const std::uint32_t times[] = {0, 1, 999, 43'200'000, 64'800'000, 86'399'999};
    // With "," the same character separates the decimals and the fields, and the reader has to
    // tell the two uses apart.
    for (const char* separator : {".", ","}) {
        for (const auto ms : times) {
            for (const auto& payload : payloads) {
                const std::string line = hal::ReportLogLine(hal::DayFraction(ms), payload, separator);
                SCOPED_TRACE(line);
                const auto parsed = ParseLogLine(line);
                ASSERT_TRUE(parsed.has_value());
                EXPECT_EQ(parsed->msOfDay, ms);
                EXPECT_EQ(parsed->payload, payload);
                EXPECT_EQ(ParseLogLine(line + "\r"), parsed) << "a CR LF file";
            }
        }
    }
}

TEST(LogLine, ReadsTheDocumentedExamplesAndLenientHex) {
    struct Case {
        const char* line;
        std::uint32_t ms;
        THidData payload;
    };
    // Bytes may have one or two digits, in either case, with or without a blank before them. In
    // the last row the time is 86 399 999.999 ms, which rounding alone would take to 86 400 000, a
    // millisecond no day has.
    const Case cases[] = {
        {"0.5000000000, 5, 0, 0, 0, A, 0, 0,14", 43'200'000, {5, 0, 0, 0, 0x0A, 0, 0, 0x14, 0}},
        {"0,7500000000,FF,FF,FF,FF,FF,FF,FF,FF",
         64'800'000,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {"0.0000000000,a,b,c,d,e,f,10,ff", 0, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10, 0xFF, 0}},
        // A hand-edited time a hair below 1 still is the day's last millisecond.
        {"0.99999999999, 0, 0, 0, 0, 0, 0, 0, 0", 86'399'999, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseLogLine(c.line), (LogLine{c.ms, c.payload}));
    }
}

TEST(LogLine, RejectsWhatIsNoLogLine) {
    // The time is stricter than a general number reader such as strtod, which would take the sign,
    // the exponent and the forms "0." and ".5". The rows with a wrong number of fields matter
    // because a decimal comma could otherwise swallow a missing field or hide an extra one.
    const char* lines[] = {
        "",
        "\r",
        "hello",
        "0.5000000000, 5, 0, 0, 0, A, 0, 0",       // seven bytes
        "0.5000000000, 5, 0, 0, 0, A, 0, 0,14,",   // trailing comma
        "0.5000000000, 5, 0, 0, 0, A, 0, 0,14, 1", // nine bytes
        "0.5000000000, 5, 0, 0, 0, A, 0, 0,100",   // three hex digits
        "0.5000000000, 5, 0, 0, 0, A, 0, 0,1G",    // not hex
        "0.5000000000, 5, 0, 0, 0, A, 0, 0,-1",    // sign
        "0.5000000000, 5, 0, 0, 0, A, 0, 0,  ",    // blank byte
        "1.0000000000, 5, 0, 0, 0, A, 0, 0,14",    // a whole day
        "-0.5000000000, 5, 0, 0, 0, A, 0, 0,14",   // negative
        "0.5e-1, 5, 0, 0, 0, A, 0, 0,14",          // exponent
        "0., 5, 0, 0, 0, A, 0, 0,14",              // no decimals
        ".5, 5, 0, 0, 0, A, 0, 0,14",              // no whole part
        "05, 5, 0, 0, 0, A, 0, 0,14",              // no separator
        "0;5000000000, 5, 0, 0, 0, A, 0, 0,14",    // another separator
        "0,5000000000,0, 5, 0, 0, 0, A, 0, 0,14",  // one field too many
    };
    for (const char* line : lines)
        EXPECT_EQ(ParseLogLine(line), std::nullopt) << '"' << line << '"';
}

TEST(ReportLogReading, OffsetsCountFromTheFirstLineAndCarryOverMidnight) {
    // The fifth byte numbers the readable lines from 1 to 5, so a lost or swapped line shows up
    // apart from a wrong offset.
    std::istringstream in("garbage\n"
                          "0.9999000000, 5, 0, 0, 0, 1, 0, 0, 1\n" // 86 391 360 ms
                          "0.9999500000, 5, 0, 0, 0, 2, 0, 0, 2\n" // +4 320 ms
                          "\n"
                          "0.0000100000, 5, 0, 0, 0, 3, 0, 0, 3\r\n" // past midnight: +4 320 + 864 ms
                          "0.0000100000, 5, 0, 0, 0, 4, 0, 0, 4\n"   // same time
                          "0.0000200000, 5, 0, 0, 0, 5, 0, 0, 5");   // no final line break
    const auto log = sim::ReadReportLog(in);
    // The garbage line and the blank one; neither disturbs the offsets of the lines around it.
    EXPECT_EQ(log.skippedLines, 2u);
    std::vector<std::int64_t> offsets;
    std::vector<int> marks;
    for (const auto& item : log.items) {
        offsets.push_back(item.offset.count());
        marks.push_back(item.payload[4]);
    }
    // A time lower than the one before means the next day, while an equal time stays on the same
    // day: 0, 4320, 9504, 9504, 10368 ms.
    EXPECT_THAT(offsets, ElementsAre(0, 4320, 4320 + 4320 + 864, 4320 + 4320 + 864, 4320 + 4320 + 864 + 864));
    EXPECT_THAT(marks, ElementsAre(1, 2, 3, 4, 5));
}

TEST(ReportLogReading, AnEmptyOrUnreadableFileGivesNothingToPlay) {
    // Blank lines count as skipped, whereas an empty file has no line to skip.
    const std::pair<const char*, std::size_t> cases[] = {{"", 0}, {"\n\n", 2}, {"not a log\nat all\n", 2}};
    for (const auto& [text, skipped] : cases) {
        std::istringstream in(text);
        const auto log = sim::ReadReportLog(in);
        EXPECT_TRUE(log.items.empty());
        EXPECT_EQ(log.skippedLines, skipped);
    }
}

TEST(PlaybackCursor, HandsOutEachPayloadOnceWhenItsOffsetHasPassed) {
    auto item = [](int ms, std::uint8_t mark) {
        // Only the first byte is set, as a mark to recognise the payload by.
        return sim::PlaybackItem{std::chrono::milliseconds(ms), {mark}};
    };
    sim::PlaybackCursor cursor({item(0, 1), item(0, 2), item(10, 3), item(25, 4)});
    auto marks = [](const std::vector<THidData>& due) {
        std::vector<int> m;
        for (const auto& p : due)
            m.push_back(p[0]);
        return m;
    };
    // An item is due as soon as the time equals its offset, and items with equal offsets come out
    // together in their order.
    EXPECT_THAT(marks(cursor.Due(0ms)), ElementsAre(1, 2));
    EXPECT_EQ(cursor.NextOffset(), 10ms);
    EXPECT_THAT(marks(cursor.Due(9ms)), ElementsAre());
    // Both offsets, 10 and 25 ms, were passed since the last call: a late call hands out what it
    // missed instead of dropping it.
    EXPECT_THAT(marks(cursor.Due(30ms)), ElementsAre(3, 4));
    EXPECT_TRUE(cursor.Done());
    EXPECT_EQ(cursor.Sent(), 4u);
    // Asking again after the end is allowed and gives nothing.
    EXPECT_THAT(marks(cursor.Due(1h)), ElementsAre());
}

} // namespace
