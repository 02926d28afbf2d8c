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
        const std::string longLine(length, 'v');
        cases.push_back({longLine + "\r\nb\r\n", {longLine, "b"}});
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
    EXPECT_FALSE(params::LineReader("missing.txt").IsOpen());
    std::filesystem::create_directory("folder");
    // A folder opens like a file here; the failure comes with the first read.
    params::LineReader folder("folder");
    ASSERT_TRUE(folder.IsOpen());
    std::string line;
    try {
        folder.Next(line);
        ADD_FAILURE() << "reading a folder must fail";
    } catch (const params::EInOutError& e) {
        EXPECT_STREQ(e.what(), "cannot read \"folder\": Is a directory");
    }
}

} // namespace
