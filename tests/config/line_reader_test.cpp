/*
 * Reads small files through LineReader and compares the lines with what the bytes should give. The
 * constructor opens the file, IsOpen and OpenError tell how that went, and Next delivers one line
 * per call until it returns false. Lengths near 65536 bytes exercise line ends and cuts that
 * straddle two reads.
 */
#include "in_out_error.h"
#include "line_reader.h"
#include "temp_env.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::vector<std::string> ReadLines(const std::string& path) {
    params::LineReader in(path);
    // A non-fatal check, since the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(in.IsOpen());
    std::vector<std::string> lines;
    std::string line;
    while (in.Next(line))
        lines.push_back(line);
    return lines;
}

TEST(LineReader, EveryLineEnd) {
    testsupport::TempEnv env;
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // CR LF is one line end, but LF CR is two, hence the empty line in "a\n\rb". A line end at the
    // very end of the file adds no further empty line. The s suffix keeps the bytes after the
    // embedded zero, which a plain literal would lose.
    std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"\n", {""}},
        {"x=1\0y\r\n"s, {"x=1\0y"s}},
    };
    // Lines around the size of a read chunk, so that a CR LF falls across chunks.
    for (const std::size_t length : {65534u, 65535u, 65536u, 131071u}) {
        // With 65535 characters the CR is byte 65536 and the LF opens the next block. The reader
        // must remember the CR, or it would report an extra empty line.
        const std::string longLine(length, 'v');
        cases.push_back({longLine + "\r\nb\r\n", {longLine, "b"}});
        // The counterpart: after a lone CR at the same place, the next byte is text and must not
        // be swallowed.
        cases.push_back({longLine + "\rb", {longLine, "b"}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 20)) + " of size " +
                     std::to_string(c.bytes.size()));
        testsupport::writeFile("f.txt", c.bytes);
        EXPECT_EQ(ReadLines("f.txt"), c.lines);
    }
}

TEST(LineReader, MissingFileIsNotOpenAndFolderFailsToRead) {
    testsupport::TempEnv env;
    // A missing file does not throw; the caller has to ask IsOpen.
    const params::LineReader missing("missing.txt");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.OpenError(), std::errc::no_such_file_or_directory);
    std::filesystem::create_directory("folder");
    try {
        // Here the constructor itself throws, so a read failure is kept apart from a failure to
        // open.
        params::LineReader folder("folder");
        ADD_FAILURE() << "reading a folder must fail";
    } catch (const params::EInOutError& e) {
        EXPECT_STREQ(e.what(), "cannot read \"folder\": Is a directory");
    }
}

TEST(LineReader, KeepsAtMostTheGivenLengthOfEachLine) {
    testsupport::TempEnv env;
    // Around the size of a read chunk too, so that the cut and the line end fall across chunks.
    for (const std::size_t length : {0u, 4u, 5u, 6u, 65535u, 65536u, 65537u, 200000u}) {
        SCOPED_TRACE("line of " + std::to_string(length));
        const std::string line(length, 'v');
        // The excess of a long line is skipped up to its line end and never comes back as a line
        // of its own: "abcdefg" yields just "abcde".
        testsupport::writeFile("f.txt", line + "\r\nab\rabcdefg\n" + line + "\n");
        params::LineReader in("f.txt", 5);
        std::vector<std::string> lines;
        std::string read;
        while (in.Next(read))
            lines.push_back(read);
        // substr stops at the end of the text, so lengths 0 and 4 stay whole.
        const std::string cut = line.substr(0, 5);
        EXPECT_EQ(lines, (std::vector<std::string>{cut, "ab", "abcde", cut}));
    }
}

} // namespace
