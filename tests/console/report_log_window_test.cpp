// The report log as the console runs it: the file named after the selected entry, one line per report with
// the time of day and the user's decimal separator, restarts, the failures, and the end of the program.
#include "comma_locale.h"
#include "console_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>

namespace consoletest {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testsupport::readFile;

namespace fs = std::filesystem;

// The log's lines end with the platform's line break.
#ifdef _WIN32
#define EOL "\r\n"
#else
// A macro and not a constant, because the expected lines rely on adjacent string literals being
// joined.
#define EOL "\n"
#endif

// Directory iteration has no defined order, so the names are sorted to make two listings
// comparable. Subfolders are listed by name but not entered.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the time-of-day clock with one that returns now, so a test sets the moment of a report
// by assigning now before feeding it.
class ReportLog : public ConsoleTest {
protected:
    ReportLog() {
        previousClock = hal::SetTimeOfDayClock([this] { return now; });
    }
    // The installed clock refers to this fixture's now, so it has to be taken out before the
    // fixture goes.
    ~ReportLog() override { hal::SetTimeOfDayClock(previousClock); }

    // The folder as start-up leaves it, before any log.
    std::vector<std::string> StartWith(const std::string& product) {
        // The product name and the serial become part of the entry, and the log file is named
        // after the entry: "Mount" gives "Mount SN1 VID 04D8_0001.log".
        Plug({.productId = 0x0001, .product = product, .serial = "SN1"});
        Start();
        console->VersionDblClick(console->Version);
        return FilesIn(env.dir());
    }

    std::uint32_t now = 43200000; // noon
    hal::TimeOfDayClock previousClock;
};

// B_Log is a toggle: one click creates an empty file and switches logging on, the next one closes
// it. Caption, LOG and LOG_FILE have to change together, so they are checked around the clicks.
TEST_F(ReportLog, WritesOneLinePerReportUntilStopped) {
    StartWith("Mount");
    const std::string file = "Mount SN1 VID 04D8_0001.log";
    console->B_Log->click();
    EXPECT_EQ(console->B_Log->text(), "Log stop");
    EXPECT_TRUE(hal::LOG);
    EXPECT_EQ(readFile(file), "");

    Feed(Payload(0x05, 0, 0, 0, 0x0A, 0, 0, 0x14));
    // 64800000 of 86400000 milliseconds is 0.75.
    now = 64800000; // 18:00
    Feed(Payload(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
    now = 0;
    Feed(Payload(0x06, 'h', 'i', 0, 0, 0, 0, 0));
    now = 86399999; // the last millisecond of the day
    Feed(Payload(0x07, 0x10, 0x0F, 0, 0, 0, 0, 0));
    // Each line is in the file as soon as its report is handled.
    EXPECT_EQ(readFile(file), "0.5000000000, 5, 0, 0, 0, A, 0, 0,14" EOL
                              "0.7500000000,FF,FF,FF,FF,FF,FF,FF,FF" EOL
                              "0.0000000000, 6,68,69, 0, 0, 0, 0, 0" EOL
                              "0.9999999884, 7,10, F, 0, 0, 0, 0, 0" EOL);

    console->B_Log->click();
    EXPECT_EQ(console->B_Log->text(), "Log write");
    EXPECT_FALSE(hal::LOG);
    EXPECT_FALSE(hal::LOG_FILE.IsOpen());
    Feed(Payload(0x05, 0, 0, 0, 0x0B, 0, 0, 0x14));
    // A line has 12 characters for the fraction and 3 for each of the eight bytes, so 36 before
    // the line break. Four lines mean that the report fed after the stop left no trace.
    EXPECT_EQ(readFile(file).size(), 4 * (36 + std::string(EOL).size()));

    // Starting again overwrites the file from the start.
    console->B_Log->click();
    // The click empties the file, so the four earlier lines are gone before a new report comes.
    EXPECT_EQ(readFile(file), "");
    now = 43200000;
    Feed(Payload(0x05, 0, 0, 0, 0x0C, 0, 0, 0x14));
    EXPECT_EQ(readFile(file), "0.5000000000, 5, 0, 0, 0, C, 0, 0,14" EOL);
    EXPECT_THAT(errors, IsEmpty());
}

struct HostileName {
    const char* product;
    const char* file;
};

// Each product name tries a path, a reserved character, a control byte or a leading dot. In the
// third, the eight characters after the b become eight underscores.
TEST_F(ReportLog, TheFileStaysInTheCurrentFolderWhateverTheDeviceIsCalled) {
    const HostileName names[] = {
        {"../../x", "_._.._x SN1 VID 04D8_0001.log"},
        {"/etc/passwd", "_etc_passwd SN1 VID 04D8_0001.log"},
        {"a\\b*?\"<>|\x01\x1F", "a_b________ SN1 VID 04D8_0001.log"},
        {".hidden", "_hidden SN1 VID 04D8_0001.log"},
    };
    // The four devices share product id and serial, so their entries and files differ only by the
    // product name.
    for (const auto& name : names)
        Plug({.productId = 0x0001, .product = name.product, .serial = "SN1"});
    Start();
    console->VersionDblClick(console->Version);
    const auto before = FilesIn(env.dir());
    // The first click creates the entry's file and the second closes it, so logging is off when
    // the next entry is selected. The count has to match the number of rows in names.
    for (int entry = 0; entry < 4; ++entry) {
        console->ComboBox1->setCurrentIndex(entry);
        console->B_Log->click();
        console->B_Log->click();
    }
    // Comparing the whole folder catches both mistakes: a file that landed elsewhere is missing
    // from the list, and an extra one stands out.
    std::vector<std::string> expected = before;
    for (const auto& name : names)
        expected.push_back(name.file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(env.dir()), expected);
    EXPECT_THAT(errors, IsEmpty());
}

// No device is plugged in, so the selected index is -1. The click ends in an error box before a
// file is made, and the button still offers to start.
TEST_F(ReportLog, WithNoEntrySelectedNothingIsCreated) {
    Start();
    console->VersionDblClick(console->Version);
    const auto before = FilesIn(env.dir());
    console->B_Log->click();
    EXPECT_THAT(errors, ElementsAre("List index out of bounds (-1)"));
    EXPECT_EQ(console->B_Log->text(), "Log write");
    EXPECT_FALSE(hal::LOG);
    EXPECT_EQ(FilesIn(env.dir()), before);
}

TEST_F(ReportLog, AFileThatCannotBeCreatedIsShown) {
    StartWith("Mount");
    // A directory already holding the log's name makes the creation fail.
    fs::create_directory("Mount SN1 VID 04D8_0001.log");
    console->B_Log->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], AllOf(HasSubstr("cannot create"), HasSubstr("Mount SN1 VID 04D8_0001.log")));
    // Caption and flag must stay in the stopped state after a failed creation; otherwise the
    // button would offer to stop a log that is not open.
    EXPECT_EQ(console->B_Log->text(), "Log write");
    EXPECT_FALSE(hal::LOG);
}

TEST_F(ReportLog, TheUsersDecimalSeparatorIsUsed) {
    const fs::path locales = env.dir() / "locales";
    if (!BuildCommaLocale(locales))
        GTEST_SKIP() << "localedef cannot build de_DE here";
    env.set("LOCPATH", locales.string());
    // LC_ALL would outrank the LC_NUMERIC set on the next line.
    env.set("LC_ALL", std::nullopt);
    env.set("LC_NUMERIC", "de_DE.UTF-8");
    StartWith("Mount");
    console->B_Log->click();
    Feed(Payload(0x05, 0, 0, 0, 0x0A, 0, 0, 0x14));
    EXPECT_EQ(readFile("Mount SN1 VID 04D8_0001.log"), "0,5000000000, 5, 0, 0, 0, A, 0, 0,14" EOL);
}

// Uses a connected device and its reader instead of Feed, to check that a failing log does not
// hold up the reports that follow.
TEST_F(ReportLog, AFullDiskStopsTheLogAndLosesNoReport) {
    StartWith("Mount");
    // The link has to exist before the click, so that opening the log follows it to /dev/full.
    // Opening succeeds there and the first line fails.
    fs::create_symlink("/dev/full", "Mount SN1 VID 04D8_0001.log");
    const auto device = bus->Devices().front();
    Connect(device);
    console->B_Log->click();
    ASSERT_TRUE(hal::LOG);

    // Input from the device carries a leading 0 before the eight payload bytes. The report arrives
    // through the reader, hence the wait instead of an immediate check.
    device->PushInput({0, 0x05, 0, 0, 0, 0x0A, 0, 0, 0x14});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, WaitLimitMs));
    EXPECT_THAT(errors, ElementsAre(AllOf(HasSubstr("cannot write"), HasSubstr("Mount SN1 VID 04D8_0001.log"),
                                          HasSubstr("No space left on device"))));
    // The report itself was handled in full.
    EXPECT_EQ(console->Edit1->text(), "05,00,00,00,0A,00,00,14,");
    // Payload bytes 2 to 4 are 00 00 0A, which is 10.
    EXPECT_EQ(hal::TEL_RA, 10);
    EXPECT_FALSE(hal::LOG);
    EXPECT_FALSE(hal::LOG_FILE.IsOpen());
    EXPECT_EQ(console->B_Log->text(), "Log write");

    // The reader goes on: every later report arrives.
    for (std::uint8_t i = 1; i <= 20; ++i)
        device->PushInput({0, 0x06, static_cast<std::uint8_t>('a' + i - 1), 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->Memo1->toPlainText().size() == 20; }, WaitLimitMs));
    EXPECT_EQ(console->Memo1->toPlainText(), "abcdefghijklmnopqrst");
    EXPECT_EQ(device->DroppedReports(), 0u);
    // Logging is off after the first failure, so the twenty later reports do not raise another box
    // each.
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ReportLog, AnOpenLogIsClosedWhenTheConsoleGoes) {
    StartWith("Mount");
    console->B_Log->click();
    Feed(Payload(0x05, 0, 0, 0, 0x0A, 0, 0, 0x14));
    // LOG and LOG_FILE live outside the console object, so its destruction has to close the file
    // and clear the flag.
    console.reset();
    EXPECT_FALSE(hal::LOG);
    EXPECT_FALSE(hal::LOG_FILE.IsOpen());
    EXPECT_EQ(readFile("Mount SN1 VID 04D8_0001.log"), "0.5000000000, 5, 0, 0, 0, A, 0, 0,14" EOL);
    EXPECT_THAT(errors, IsEmpty());
}

} // namespace
} // namespace consoletest
