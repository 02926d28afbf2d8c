// The configuration file under file-system faults: a folder that cannot take the file, a file that cannot be
// read, writes that fail part way, huge files and lines, and bytes that are not text. In every case the
// loader and the saver either work or raise EInOutError, and never lose or corrupt an existing file.
#include "params.h"
#include "temp_env.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(ConfigFaults, FileThatIsItsOwnBackupSurvivesASaveThatCannotWrite) {
    const std::string previous = "[params]\r\n" + kVendorLine + "[other]\r\nx = 1\r\n";
    CONFIGFILE = "settings.old";
    for (const std::string section : {"", "params"}) {
        SCOPED_TRACE("section \"" + section + "\"");
        writeFile(File(), previous);
        std::string error;
        {
            const FileSizeLimit limit(12);
            error = InOutError([&] { SAVE_PARAM(section); });
        }
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        EXPECT_EQ(readFile(File()), previous);
        EXPECT_EQ(std::distance(fs::directory_iterator(CONFIGPATH), fs::directory_iterator()), 1)
            << "the unfinished new content is not left behind";
    }
}

// Limits the number of files this process may have open to those it has, so the next open fails with
// "Too many open files" whoever runs the test, as when the system runs short.
class NoMoreOpenFiles {
public:
    NoMoreOpenFiles() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~NoMoreOpenFiles() { setrlimit(RLIMIT_NOFILE, &saved_); }
    NoMoreOpenFiles(const NoMoreOpenFiles&) = delete;
    NoMoreOpenFiles& operator=(const NoMoreOpenFiles&) = delete;

private:
    rlimit saved_{};
};

TEST_F(ConfigFaults, ExistingFileThatCannotBeOpenedRaisesAndNothingIsWritten) {
    // The user's file stays as it is and no backup takes its place, also after a second failed start.
    struct Row {
        const char* name;
        std::function<void(const std::string& file)> make; // the file as it lies there
        std::function<std::string(const std::function<void()>&)> load;
        const char* reason;
    };
    const auto plainLoad = [](const std::function<void()>& load) { return InOutError(load); };
    const Row rows[] = {
        {"symbolic link that loops", [](const std::string& file) { fs::create_symlink(file, file); },
         plainLoad, "Too many levels of symbolic links"},
        {"no file handle left",
         [](const std::string& file) { writeFile(file, "[params]\r\n" + kVendorLine); },
         [](const std::function<void()>& load) {
             const NoMoreOpenFiles limit;
             return InOutError(load);
         },
         "Too many open files"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(CONFIGPATH);
        fs::create_directory(CONFIGPATH);
        row.make(File());
        writeFile(Backup(), "older backup");
        const auto before = fs::symlink_status(File()).type();
        for (int start = 0; start < 2; ++start) {
            PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
            const std::string error = row.load([] { LOAD_PARAM("", ""); });
            EXPECT_EQ(error, "cannot open \"" + File() + "\": " + row.reason);
            EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$04D8") << "the defaults stay in memory";
        }
        EXPECT_EQ(fs::symlink_status(File()).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(readFile(File()), "[params]\r\n" + kVendorLine);
        }
        EXPECT_EQ(readFile(Backup()), "older backup");
        EXPECT_EQ(std::distance(fs::directory_iterator(CONFIGPATH), fs::directory_iterator()), 2);
    }
}

TEST_F(ConfigFaults, WhatIsNoRegularFileIsRefusedUnread) {
    const std::string fifo = CONFIGPATH + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A pipe without a writer would block an open for reading; a device never ends.
    for (const std::string& file : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        const auto slash = file.rfind('/');
        CONFIGPATH = file.substr(0, slash + 1);
        CONFIGFILE = file.substr(slash + 1);
        EXPECT_EQ(InOutError([] { LOAD_PARAM("", ""); }), "cannot read \"" + file + "\": not a regular file");
        EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$04D8");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists("/dev/zero.old"));
    EXPECT_FALSE(fs::exists(fifo + ".old"));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers reserve far more address space than any limit here would allow.
TEST_F(ConfigFaults, GigabyteLineWithoutLineBreakLoadsInBoundedMemory) {
    // One line of 1 GiB (a sparse file, all zero bytes) before the line that counts. The process may use
    // only 256 MiB more address space than it has now, so keeping the whole line would fail.
    {
        std::ofstream out(File(), std::ios::binary);
        out << "USB_Vendor_ID = $1";
    }
    fs::resize_file(File(), 1LL << 30);
    {
        std::ofstream out(File(), std::ios::binary | std::ios::app);
        out << "\nUSB_Vendor_ID = $1234\n";
    }
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    setrlimit(RLIMIT_AS, &limit);
    std::string error = "(nothing raised)";
    try {
        LOAD_PARAM("", "");
    } catch (const std::exception& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_EQ(error, "(nothing raised)");
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$1234");
}
#endif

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
