// The configuration file under file-system faults: a folder that cannot take the file, a file that cannot be
// read, writes that fail part way, huge files and lines, and bytes that are not text. In every case the
// loader and the saver either work or raise EInOutError, and never lose or corrupt an existing file.
#include "params.h"
#include "temp_env.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

namespace {

using namespace params;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

const std::string kVendorLine = "USB_Vendor_ID = $1234\r\n";

class ConfigFaults : public testing::Test {
protected:
    void SetUp() override {
        PARAM_LIST.clear();
        PARAM_LEN = 0;
        PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
        UseFolder(env_.dir() / "cfg");
        fs::create_directory(env_.dir() / "cfg");
    }

    void UseFolder(const fs::path& folder) {
        CONFIGPATH = folder.string() + "/";
        CONFIGFILE = DEFAULT_INI;
    }
    std::string File() const { return CONFIGPATH + CONFIGFILE; }
    std::string Backup() const { return CONFIGPATH + "zenitrak.old"; }

    // The message of the EInOutError that `action` raises, or a note that it raised none.
    template <typename Action>
    static std::string InOutError(Action action) {
        try {
            action();
        } catch (const EInOutError& e) {
            return e.what();
        }
        return "(nothing raised)";
    }

    testsupport::TempEnv env_;
};

TEST_F(ConfigFaults, FolderThatIsAFileRaisesAndLeavesTheFileAlone) {
    // Root ignores permission bits, but no one can create a file below a regular file.
    const fs::path blocker = env_.dir() / "blocker";
    writeFile(blocker, "not a folder");
    UseFolder(blocker);

    const std::string error = InOutError([] { LOAD_PARAM("", ""); });
    EXPECT_NE(error.find(File()), std::string::npos) << error;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$04D8") << "the table keeps its registered values";
    EXPECT_EQ(readFile(blocker), "not a folder");
}

TEST_F(ConfigFaults, MissingFolderRaisesOnCreation) {
    UseFolder(env_.dir() / "absent");
    const std::string error = InOutError([] { LOAD_PARAM("", ""); });
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(env_.dir() / "absent"));
}

TEST_F(ConfigFaults, FileThatIsAFolderRaisesAndKeepsTheFolder) {
    fs::create_directory(File());
    writeFile(fs::path(File()) / "inside", "kept");

    const std::string error = InOutError([] { LOAD_PARAM("", ""); });
    EXPECT_NE(error.find(File()), std::string::npos) << error;
    EXPECT_EQ(readFile(fs::path(File()) / "inside"), "kept");
    EXPECT_FALSE(fs::exists(Backup()));
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$04D8");
}

TEST_F(ConfigFaults, FileThatOpensButCannotBeReadRaises) {
    // Reading a process's own memory file from offset 0 fails with an I/O error, even for root.
    CONFIGPATH = "/proc/self/";
    CONFIGFILE = "mem";
    const std::string error = InOutError([] { LOAD_PARAM("", ""); });
    EXPECT_NE(error.find("cannot read \"/proc/self/mem\""), std::string::npos) << error;
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$04D8");
}

// Limits the size of files this process may write, so writes past it fail (as on a full disk) whoever runs
// the test. The signal the kernel sends for it is ignored: the write itself reports the failure.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(ConfigFaults, SaveThatCannotWriteRaisesAndThePreviousFileSurvivesAsBackup) {
    const std::string previous = "[params]\r\n" + kVendorLine + "[other]\r\nx = 1\r\n";
    for (const std::string section : {"", "params"}) {
        SCOPED_TRACE("section \"" + section + "\"");
        writeFile(File(), previous);
        fs::remove(Backup());
        std::string error;
        {
            const FileSizeLimit limit(12);
            error = InOutError([&] { SAVE_PARAM(section); });
        }
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        EXPECT_EQ(readFile(Backup()), previous);
    }
}

TEST_F(ConfigFaults, HugeFileLoadsWithTheLastLineWinning) {
    // About 50 MB of parameter lines for other names, then the one that counts.
    const std::string filler = "Other_Parameter = " + std::string(1000, 'f') + "\r\n";
    std::string content = "[params]\r\n";
    content.reserve(50'000'000 + 100);
    while (content.size() < 50'000'000)
        content += filler;
    content += kVendorLine;
    writeFile(File(), content);

    LOAD_PARAM("", "");
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$1234");
    SAVE_PARAM("");
    EXPECT_EQ(fs::file_size(Backup()), content.size()) << "the old file is kept whole";
    EXPECT_EQ(readFile(File()), "[params]\r\n" + kVendorLine);
}

TEST_F(ConfigFaults, TenMegabyteLinesAreCutAndTheNextLineStillCounts) {
    PARAM_ADD("Speed", "1", "params", "", "");
    const std::string huge(10'000'000, 'v');
    struct Row {
        const char* name;
        std::string content;
        std::string vendor;
    };
    const Row rows[] = {
        {"HugeValue", "USB_Vendor_ID =" + huge + "\nSpeed = 7\n", std::string(128, 'v')},
        {"HugeLineWithoutEquals", huge + "\rSpeed = 7\r", "$04D8"},
        {"HugeName", huge + " = 5\r\nSpeed = 7\r\n", "$04D8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
        PARAM_ADD("Speed", "1", "params", "", "");
        writeFile(File(), row.content);
        LOAD_PARAM("", "");
        EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), row.vendor);
        EXPECT_EQ(GET_PARAM("Speed"), "7");
    }
}

TEST_F(ConfigFaults, NulAndNonUtf8BytesLoadAndSurviveASaveByteForByte) {
    PARAM_ADD("Speed", "1", "params", "", "");
    const std::string odd("a\0b\xFF\xFE\xC3(\x80z", 9);
    writeFile(File(),
              std::string("\0USB_Vendor_ID = ", 17) + odd + "\r\n\xEF\xBB\xBFSpeed = 2\r\n\xFF\0\r\n");

    LOAD_PARAM("", "");
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), odd) << "a leading NUL is trimmed from the name like any control";
    EXPECT_EQ(GET_PARAM("Speed"), "1") << "a byte-order mark makes a different name";

    SAVE_PARAM("");
    PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
    LOAD_PARAM("", "");
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), odd);
}

} // namespace
