// The report log's file: creation, lines as written, failures with the system's reason, and the user's
// decimal separator.
#include "comma_locale.h"
#include "in_out_error.h"
#include "report_log.h"
#include "temp_env.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <optional>
#include <string>

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using testsupport::readFile;

// Only EInOutError is caught; another exception type escapes and fails the test. The fallback text
// contains none of the expected fragments, so a call that raises nothing fails its matcher too.
std::string RaisedBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const params::EInOutError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// The file is read while the log is still open, so a line left in a buffer until Close would fail
// here. Open empties an existing file at once, before any line is written.
TEST(ReportLogFile, EachLineIsInTheFileAsSoonAsItIsWritten) {
    testsupport::TempEnv env;
    testsupport::writeFile("A.log", "old content that must go\n");
    hal::ReportLogFile log;
    log.Open("A.log");
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(readFile("A.log"), "");
    log.WriteLine("first");
    EXPECT_EQ(readFile("A.log"), "first\n");
    log.WriteLine("");
    log.WriteLine("third");
    EXPECT_EQ(readFile("A.log"), "first\n\nthird\n");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_NO_THROW(log.Close());
}

TEST(ReportLogFile, FailuresNameTheFileAndTheReason) {
    testsupport::TempEnv env;
    // A directory of that name makes Open itself fail.
    std::filesystem::create_directory("folder.log");
    // /dev/full can be opened but refuses each write for lack of space, so the error comes from
    // WriteLine and not from Open.
    std::filesystem::create_symlink("/dev/full", "full.log");
    hal::ReportLogFile log;

    EXPECT_THAT(RaisedBy([&] { log.Open("folder.log"); }),
                AllOf(HasSubstr("cannot create"), HasSubstr("\"folder.log\""), HasSubstr("Is a directory")));
    EXPECT_FALSE(log.IsOpen());

    log.Open("full.log");
    EXPECT_THAT(
        RaisedBy([&] { log.WriteLine("0.5000000000, 5, 0, 0, 0, A, 0, 0,14"); }),
        AllOf(HasSubstr("cannot write"), HasSubstr("\"full.log\""), HasSubstr("No space left on device")));
    log.CloseQuietly();
    EXPECT_FALSE(log.IsOpen());
    // Writing to a closed log raises as well; the line is not silently dropped.
    EXPECT_THAT(RaisedBy([&] { log.WriteLine("x"); }), HasSubstr("cannot write"));
}

struct LocaleCase {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcNumeric;
    std::optional<std::string> lang;
    const char* separator;
};

// LC_ALL comes before LC_NUMERIC, and LC_NUMERIC before LANG. A locale that is not installed gives
// the point instead of an error.
TEST(UserDecimalSeparator, FollowsTheNumericLocaleOfTheEnvironment) {
    testsupport::TempEnv env;
    if (!consoletest::BuildCommaLocale(env.dir() / "locales"))
        GTEST_SKIP() << "localedef cannot build de_DE here";
    // The C library looks for locales under LOCPATH, so the test does not depend on de_DE being
    // installed on the system.
    env.set("LOCPATH", (env.dir() / "locales").string());
    const LocaleCase cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "."},
        {"de_DE.UTF-8", std::nullopt, std::nullopt, ","},
        {std::nullopt, "de_DE.UTF-8", "C", ","},
        {std::nullopt, std::nullopt, "de_DE.UTF-8", ","},
        {"C", "de_DE.UTF-8", std::nullopt, "."},               // LC_ALL wins
        {"xx_NOWHERE.UTF-8", std::nullopt, std::nullopt, "."}, // not available: the point
    };
    for (const auto& locale : cases) {
        // Each row sets all three variables, so nothing carries over from the row before.
        env.set("LC_ALL", locale.lcAll);
        env.set("LC_NUMERIC", locale.lcNumeric);
        env.set("LANG", locale.lang);
        SCOPED_TRACE(locale.lcAll.value_or("-") + " " + locale.lcNumeric.value_or("-") + " " +
                     locale.lang.value_or("-"));
        EXPECT_EQ(hal::UserDecimalSeparator(), locale.separator);
    }
}

} // namespace
