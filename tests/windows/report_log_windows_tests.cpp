// The report log's Windows forms: the user's decimal separator from the regional settings, the local time
// of day, and a log file whose name is not ASCII.
#include "report_log.h"
#include "temp_env.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

namespace fs = std::filesystem;

// Sets the user's decimal separator for the test, and the previous one back at the end.
class UserDecimal {
public:
    UserDecimal() {
        wchar_t previous[16] = {};
        GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, previous, 16);
        previous_ = previous;
    }
    ~UserDecimal() { SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, previous_.c_str()); }
    UserDecimal(const UserDecimal&) = delete;
    UserDecimal& operator=(const UserDecimal&) = delete;
    static bool Set(const wchar_t* separator) {
        return SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator) != 0;
    }

private:
    std::wstring previous_;
};

TEST(ReportLogWindows, TheDecimalSeparatorFollowsTheUsersRegionalSettings) {
    UserDecimal restore;
    const struct {
        const wchar_t* set;
        const char* expected;
    } cases[] = {{L",", ","}, {L".", "."}, {L"\u066B", "\xD9\xAB"}}; // the Arabic decimal separator, as UTF-8
    for (const auto& c : cases) {
        ASSERT_TRUE(UserDecimal::Set(c.set));
        EXPECT_EQ(hal::UserDecimalSeparator(), c.expected);
    }
}

TEST(ReportLogWindows, TheTimeOfDayIsTheLocalClocks) {
    SYSTEMTIME before{};
    GetLocalTime(&before);
    const std::uint32_t ms = hal::SystemMsSinceMidnight();
    EXPECT_LT(ms, 86400000u);
    // Within the same minute as the clock read just before, unless the minute turned meanwhile.
    const std::uint32_t minuteStart = (before.wHour * 60U + before.wMinute) * 60000U;
    EXPECT_TRUE(ms >= minuteStart || ms < 60000u) << ms << " vs " << minuteStart;
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(ReportLogWindows, ALogNamedInUtf8IsWrittenUnderThatName) {
    testsupport::TempEnv env;
    const fs::path written = env.dir() / fs::path(u8"Montierung Jos\u00E9 \u2605.log");
    hal::ReportLogFile log;
    log.Open(Utf8(written));
    log.WriteLine("0.5000000000, 5, 0, 0, 0, A, 0, 0,14");
    log.Close();
    ASSERT_TRUE(fs::exists(written));
    std::ifstream file(written, std::ios::binary);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line.substr(0, 12), "0.5000000000");
}

} // namespace
