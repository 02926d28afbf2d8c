// The documents folder from the registry and the file locations with the backslash, on Windows itself.
#include "file_system.h"
#include "params.h"
#include "temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using namespace params;
namespace fs = std::filesystem;

// Relative to the hive and without a leading backslash. The fixture creates the key under this
// path, and the first test also reads through it as the second accepted spelling.
const char* const ShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Points this process's HKEY_CURRENT_USER at a scratch key, removed again at the end, so nothing the user
// owns is written.
class ScratchCurrentUser {
public:
    // The scratch key is created before the override, so path_ is resolved in the user's real
    // hive. The process id keeps test programs running side by side in separate keys.
    ScratchCurrentUser() : path_("Software\\ZenitrakTests\\" + std::to_string(GetCurrentProcessId())) {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_CURRENT_USER, key_) != ERROR_SUCCESS)
            throw std::runtime_error("cannot redirect HKEY_CURRENT_USER");
    }
    ~ScratchCurrentUser() {
        // The real hive has to come back first: path_ is relative to it, so with the override
        // still in place the deletions below would look for that path inside the scratch key and
        // leave it behind.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(key_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZenitrakTests"); // only when no other run uses it
    }
    // A copy would close the same handle and undo the redirection a second time.
    ScratchCurrentUser(const ScratchCurrentUser&) = delete;
    ScratchCurrentUser& operator=(const ScratchCurrentUser&) = delete;

    // The value "Personal" as the text `utf8`, stored in its wide form as the shell stores it.
    void SetPersonalText(const std::string& utf8) {
        // The NUL is added before the size is taken, so it counts among the stored bytes:
        // "D:\Docs" is 7 units plus the NUL, 8 units of 2 bytes, 16 bytes.
        const std::wstring wide = WideFromUtf8(utf8) + L'\0';
        SetPersonal(REG_SZ,
                    std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)),
                    true);
    }

    // Creates the shell-folders key; with a type, also its value "Personal".
    void SetPersonal(std::optional<DWORD> type, const std::string& bytes, bool wide = false) {
        HKEY folders = nullptr;
        if (RegCreateKeyExA(key_, ShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr) !=
            ERROR_SUCCESS)
            throw std::runtime_error("cannot create the shell folders key");
        // Clears what an earlier call stored, so that a call without a type really leaves the key
        // without the value. The result is ignored because the value may not exist yet.
        RegDeleteValueA(folders, "Personal");
        // For text types the A function takes the bytes as text in the ANSI code page and converts
        // them, which would garble UTF-16 data; bytes already in wide form therefore go through
        // the W function. The size is passed as given, so the caller decides whether a NUL is
        // included.
        if (type && wide)
            RegSetValueExW(folders, L"Personal", 0, *type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
        else if (type)
            RegSetValueExA(folders, "Personal", 0, *type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
        RegCloseKey(folders);
    }
    // Empties the scratch hive but keeps key_ itself open, so the redirection stays in force.
    void RemoveKeys() { RegDeleteTreeA(key_, "Software"); }

private:
    std::string path_;
    HKEY key_ = nullptr;
};

TEST(UserKeyWindows, PersonalIsReadAsStored) {
    ScratchCurrentUser user;
    // Longer than MAX_PATH (260), so a read into a buffer of that size would fail or be cut short.
    const std::string longText(600, 'd');
    struct Case {
        const char* what;
        bool key;
        std::optional<DWORD> type;
        std::string bytes;
        std::string expected;
    };
    // Texts with an embedded NUL give their length, as std::string would otherwise stop at the
    // NUL: "D:\Docs" is 7 characters plus 1, "%USERPROFILE%\Docs" 18 plus 1.
    const Case cases[] = {
        {"no key", false, std::nullopt, "", ""},
        {"a key without the value", true, std::nullopt, "", ""},
        {"text", true, REG_SZ, std::string("D:\\Docs\0", 8), "D:\\Docs"},
        {"text stored without its NUL", true, REG_SZ, "D:\\Docs", "D:\\Docs"},
        {"empty text", true, REG_SZ, "", ""},
        {"text with variables, not expanded", true, REG_EXPAND_SZ, std::string("%USERPROFILE%\\Docs\0", 19),
         "%USERPROFILE%\\Docs"},
        {"a long text", true, REG_SZ, longText + '\0', longText},
    };
    for (const auto& c : cases) {
        // Each case starts without the key, so neither the key nor a value from the case before
        // can satisfy it.
        user.RemoveKeys();
        if (c.key)
            user.SetPersonal(c.type, c.bytes);
        EXPECT_EQ(GET_USER_KEY(SHELL_FOLDERS_KEY), c.expected) << c.what;
        EXPECT_EQ(GET_USER_KEY(ShellFolders), c.expected) << c.what << ", key without the leading backslash";
    }
}

TEST(UserKeyWindows, AValueThatIsNoTextRaises) {
    ScratchCurrentUser user;
    // The second entry holds the same bytes that are accepted as REG_SZ above: the stored type
    // decides, not the content.
    const std::pair<DWORD, std::string> values[] = {
        {REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
        {REG_BINARY, "D:\\Docs"},
        {REG_MULTI_SZ, std::string("D:\\Docs\0\0", 9)},
    };
    for (const auto& [type, bytes] : values) {
        user.SetPersonal(type, bytes);
        // Caught by hand because the message is checked too. The failure line is reached only when
        // the call returns normally.
        try {
            GET_USER_KEY(SHELL_FOLDERS_KEY);
            ADD_FAILURE() << "type " << type << " must raise";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid data type for 'Personal'");
        }
    }
}

// No scratch key here: this reads the real hive of the account running the test, which must have a
// documents folder recorded. A key that does not exist gives an empty text, not an exception.
TEST(UserKeyWindows, TheUsersDocumentsFolderIsRecorded) {
    EXPECT_NE(GET_USER_KEY(SHELL_FOLDERS_KEY), "");
    EXPECT_EQ(GET_USER_KEY("\\Software\\ZenitrakNoSuchKey\\Shell Folders"), "");
}

TEST(GetConfWindows, LocationsWithTheBackslash) {
    testsupport::TempEnv env;
    ScratchCurrentUser user;
    const std::string dir = env.dir().string(); // C:\...\zk-test-...
    // Splits the folder the way Windows splits the home location: "C:\T\x" becomes "C:" and
    // "\T\x". This needs a temporary folder on a drive letter.
    const std::string drive = dir.substr(0, 2);
    const std::string rest = dir.substr(2);
    const std::string docs = dir + "\\docs";
    fs::create_directory(docs);
    user.SetPersonal(REG_SZ, docs + '\0');
    // Only "hp" is created. "none" stays missing on purpose, so the last check can show that
    // giving both locations by switch creates nothing there.
    fs::create_directory(dir + "\\hp");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string homepath;
        std::string configPath;
        std::string configFile;
        std::string docPath;
    };
    // A home path that already ends with a backslash must not give a doubled one. In the last case
    // the file is split off at the last slash, and the folder given with -d only gains its closing
    // backslash, with no further subfolder.
    const Case cases[] = {
        {"defaults", {}, rest + "\\hp", dir + "\\hp\\Zenitrak\\", "zenitrak.ini", docs + "\\Zenitrak\\"},
        {"home path ending with a backslash",
         {},
         rest + "\\hp\\",
         dir + "\\hp\\Zenitrak\\",
         "zenitrak.ini",
         docs + "\\Zenitrak\\"},
        {"switches",
         {"/I" + dir + "/cfg/my.ini", "-d" + docs + "\\ZENITRAK"},
         rest + "\\none",
         dir + "/cfg/",
         "my.ini",
         docs + "\\ZENITRAK\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings are globals that outlive a case, so switches recorded for the previous one
        // are dropped first.
        CMD_PARAMS.clear();
        env.set("homedrive", drive);
        env.set("homepath", c.homepath);
        std::vector<std::string> args{"zenitrak-console.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SetCommandLine(args);
        GET_CONF();
        EXPECT_EQ(CONFIGPATH, c.configPath);
        EXPECT_EQ(CONFIGFILE, c.configFile);
        EXPECT_EQ(DOCPATH, c.docPath);
        // The test itself created only "docs", so the folder below it must come from GET_CONF.
        EXPECT_TRUE(fs::is_directory(DOCPATH));
        EXPECT_EQ(ROOTPATH, "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    }
    EXPECT_TRUE(fs::is_directory(dir + "\\hp\\Zenitrak"));
    EXPECT_FALSE(fs::exists(dir + "\\none")) << "no default folder for a given location";
}

// The parameter table is global and shared by the tests of one process. The list and its length
// are reset together so that they keep agreeing.
void ResetTable() {
    PARAM_LIST.clear();
    PARAM_LEN = 0;
    CMD_PARAMS.clear();
}

// Goes through PathFromUtf8 because on Windows a path built from a plain std::string is read in
// the system's narrow encoding, not as UTF-8.
std::string ReadUtf8(const std::string& path) {
    return testsupport::readFile(PathFromUtf8(path));
}

// The backup name is cut at the first dot of the file name, so "a.b.ini" gives "a.old", while dots
// in folder names must not count: "my.dir\test.ini" gives "my.dir\test.old", not "my.old".
TEST(GetConfWindows, BackupLiesBesideTheFileWhateverTheDotsOfItsFolders) {
    testsupport::TempEnv env;
    const std::string dir = env.dir().string();
    fs::create_directory(dir + "\\my.dir");
    fs::create_directory(dir + "\\v1.2");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string conf; // zenitrakconf
        std::string file;
        std::string backup;
    };
    const Case cases[] = {
        // The whole text is the file name, backslashes included.
        {"-i with backslashes",
         {"-i" + dir + "\\my.dir\\test.ini"},
         "",
         dir + "\\my.dir\\test.ini",
         dir + "\\my.dir\\test.old"},
        {"zenitrakconf",
         {},
         dir + "/v1.2/zenitrak.ini",
         dir + "/v1.2/zenitrak.ini",
         dir + "/v1.2/zenitrak.old"},
        {"mixed separators",
         {"-i" + dir + "/v1.2\\a.b.ini"},
         "",
         dir + "/v1.2\\a.b.ini",
         dir + "/v1.2\\a.old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTable();
        // Set in each case, also to the empty text, so the location of the previous case does not
        // stay in effect.
        env.set("zenitrakconf", c.conf);
        std::vector<std::string> args{"zenitrak-console.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SetCommandLine(args);
        GET_CONF();
        // Compared as one joined text because the split between the two depends on the separators
        // used. It is an ASSERT since the next lines write to and save at this location.
        ASSERT_EQ(CONFIGPATH + CONFIGFILE, c.file);
        testsupport::writeFile(c.file, "previous");
        PARAM_ADD("A", "1", "params", "", "");
        SAVE_PARAM("");
        EXPECT_EQ(testsupport::readFile(c.backup), "previous");
        EXPECT_EQ(testsupport::readFile(c.file), "[params]\r\nA = 1\r\n");
    }
    // These are the names a cut at the first dot of the folder part would have produced.
    EXPECT_FALSE(fs::exists(dir + "\\my.old"));
    EXPECT_FALSE(fs::exists(dir + "\\v1.old"));
}

TEST(GetConfWindows, FoldersWithNonAsciiNamesLoadSaveWithBackupAndReload) {
    testsupport::TempEnv env;
    ScratchCurrentUser user;
    // The names as the system holds them, in wide characters, to check the files independently of the
    // program's own conversion.
    const fs::path dir = env.dir();
    fs::create_directory(dir / L"Jos\u00e9");
    fs::create_directory(dir / L"Z\u00fcrich");
    fs::create_directory(dir / L"Dokumente \u00c4");
    const std::string utf8Dir = Utf8FromPath(dir);
    const std::string drive = utf8Dir.substr(0, 2);
    env.set("homedrive", drive);
    // The same name as the folder created above, now as UTF-8 bytes: U+00E9 is C3 A9.
    env.set("homepath", utf8Dir.substr(2) + "\\Jos\xC3\xA9");
    user.SetPersonalText(utf8Dir + "\\Dokumente \xC3\x84");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        fs::path file;
        fs::path backup;
    };
    const Case cases[] = {
        {"home path",
         {},
         dir / L"Jos\u00e9" / L"Zenitrak" / L"zenitrak.ini",
         dir / L"Jos\u00e9" / L"Zenitrak" / L"zenitrak.old"},
        {"-i location",
         {"-i" + utf8Dir + "\\Z\xC3\xBCrich\\k\xC3\xB6nig.ini"},
         dir / L"Z\u00fcrich" / L"k\u00f6nig.ini",
         dir / L"Z\u00fcrich" / L"k\u00f6nig.old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTable();
        std::vector<std::string> args{"zenitrak-console.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SetCommandLine(args);
        GET_CONF();
        EXPECT_EQ(PathFromUtf8(CONFIGPATH + CONFIGFILE), c.file);
        // The empty last element gives the expected path a trailing separator, to match DOCPATH,
        // which ends with one.
        EXPECT_EQ(PathFromUtf8(DOCPATH), dir / L"Dokumente \u00c4" / L"Zenitrak" / L"");
        EXPECT_TRUE(fs::is_directory(dir / L"Dokumente \u00c4" / L"Zenitrak"));

        // First start: the file is written with the defaults.
        PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
        LOAD_PARAM("", "");
        EXPECT_EQ(testsupport::readFile(c.file), "[params]\r\nUSB_Vendor_ID = $04D8\r\n");
        // A save keeps the previous file as the backup beside it.
        PARAM_ADD("USB_Vendor_ID", "$1234", "params", "", "");
        // Adding a name again replaces its value, so the saved file has one line for it, not two.
        SAVE_PARAM("");
        EXPECT_EQ(testsupport::readFile(c.backup), "[params]\r\nUSB_Vendor_ID = $04D8\r\n");
        EXPECT_EQ(ReadUtf8(CONFIGPATH + CONFIGFILE), "[params]\r\nUSB_Vendor_ID = $1234\r\n");
        // The next start reads the saved value.
        PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
        // The table holds $04D8 again at this point, so reading 0x1234 afterwards proves that the
        // value came from the file.
        LOAD_PARAM("", "");
        EXPECT_EQ(GET_IPARAM("USB_Vendor_ID"), 0x1234);
    }
}

TEST(FileSystemWindows, FilesAreOpenedByTheirUtf8Names) {
    testsupport::TempEnv env;
    // A report log named after a device entry, in the user's folder.
    const std::string name = Utf8FromPath(env.dir()) + "\\Montierung \xC3\x9F \xE6\x98\x9F.log";
    {
        // The inner block ends the handle's life before the file is read back, so buffered text
        // has been written. Binary mode keeps "\r\n" as it is; text mode would add another CR.
        const FileHandle file = OpenFile(name, "wb");
        ASSERT_TRUE(file);
        std::fputs("line\r\n", file.get());
    }
    // Read through the wide name, so a wrong conversion in OpenFile cannot hide behind the same
    // conversion here.
    EXPECT_EQ(testsupport::readFile(env.dir() / L"Montierung \u00df \u661f.log"), "line\r\n");
    const FileHandle again = OpenFile(name, "rb");
    EXPECT_TRUE(again);
}

TEST(ConfigFileWindows, FileHeldOpenByAnotherProgramIsNotReplaced) {
    testsupport::TempEnv env;
    ResetTable();
    CONFIGPATH = env.dir().string() + "\\";
    CONFIGFILE = DEFAULT_INI;
    const std::string file = CONFIGPATH + CONFIGFILE;
    testsupport::writeFile(file, "[params]\r\nUSB_Vendor_ID = $1234\r\n");
    // Another program holds the file without sharing it, as an editor or a backup tool may.
    const HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null. With share mode 0, other
    // attempts to open the file fail until the handle is closed.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
    try {
        LOAD_PARAM("", "");
        ADD_FAILURE() << "the load must fail";
    } catch (const EInOutError& e) {
        // rfind with position 0 tests for a prefix only, leaving the text after the file name
        // open.
        EXPECT_EQ(std::string(e.what()).rfind("cannot open \"" + file + "\"", 0), 0u) << e.what();
    }
    // Released first, because the check below could not open the file either.
    CloseHandle(held);
    // The failed load leaves the default in the table, and neither overwrites the file with
    // defaults nor moves it aside as a backup.
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$04D8");
    EXPECT_EQ(testsupport::readFile(file), "[params]\r\nUSB_Vendor_ID = $1234\r\n");
    EXPECT_FALSE(fs::exists(CONFIGPATH + "zenitrak.old"));
}

} // namespace
