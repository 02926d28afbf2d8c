// The documents folder from the registry and the file locations with the backslash, on Windows itself.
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

const char* const ShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Points this process's HKEY_CURRENT_USER at a scratch key, removed again at the end, so nothing the user
// owns is written.
class ScratchCurrentUser {
public:
    ScratchCurrentUser() : path_("Software\\ZenitrakTests\\" + std::to_string(GetCurrentProcessId())) {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_CURRENT_USER, key_) != ERROR_SUCCESS)
            throw std::runtime_error("cannot redirect HKEY_CURRENT_USER");
    }
    ~ScratchCurrentUser() {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(key_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZenitrakTests"); // only when no other run uses it
    }
    ScratchCurrentUser(const ScratchCurrentUser&) = delete;
    ScratchCurrentUser& operator=(const ScratchCurrentUser&) = delete;

    // Creates the shell-folders key; with a type, also its value "Personal".
    void SetPersonal(std::optional<DWORD> type, const std::string& bytes) {
        HKEY folders = nullptr;
        if (RegCreateKeyExA(key_, ShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr) !=
            ERROR_SUCCESS)
            throw std::runtime_error("cannot create the shell folders key");
        RegDeleteValueA(folders, "Personal");
        if (type)
            RegSetValueExA(folders, "Personal", 0, *type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
        RegCloseKey(folders);
    }
    void RemoveKeys() { RegDeleteTreeA(key_, "Software"); }

private:
    std::string path_;
    HKEY key_ = nullptr;
};

TEST(UserKeyWindows, PersonalIsReadAsStored) {
    ScratchCurrentUser user;
    const std::string longText(600, 'd');
    struct Case {
        const char* what;
        bool key;
        std::optional<DWORD> type;
        std::string bytes;
        std::string expected;
    };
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
        user.RemoveKeys();
        if (c.key)
            user.SetPersonal(c.type, c.bytes);
        EXPECT_EQ(GET_USER_KEY(SHELL_FOLDERS_KEY), c.expected) << c.what;
        EXPECT_EQ(GET_USER_KEY(ShellFolders), c.expected) << c.what << ", key without the leading backslash";
    }
}

TEST(UserKeyWindows, AValueThatIsNoTextRaises) {
    ScratchCurrentUser user;
    const std::pair<DWORD, std::string> values[] = {
        {REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
        {REG_BINARY, "D:\\Docs"},
        {REG_MULTI_SZ, std::string("D:\\Docs\0\0", 9)},
    };
    for (const auto& [type, bytes] : values) {
        user.SetPersonal(type, bytes);
        try {
            GET_USER_KEY(SHELL_FOLDERS_KEY);
            ADD_FAILURE() << "type " << type << " must raise";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid data type for 'Personal'");
        }
    }
}

TEST(UserKeyWindows, TheUsersDocumentsFolderIsRecorded) {
    EXPECT_NE(GET_USER_KEY(SHELL_FOLDERS_KEY), "");
    EXPECT_EQ(GET_USER_KEY("\\Software\\ZenitrakNoSuchKey\\Shell Folders"), "");
}

TEST(GetConfWindows, LocationsWithTheBackslash) {
    testsupport::TempEnv env;
    ScratchCurrentUser user;
    const std::string dir = env.dir().string(); // C:\...\zk-test-...
    const std::string drive = dir.substr(0, 2);
    const std::string rest = dir.substr(2);
    const std::string docs = dir + "\\docs";
    fs::create_directory(docs);
    user.SetPersonal(REG_SZ, docs + '\0');
    fs::create_directory(dir + "\\hp");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string homepath;
        std::string configPath;
        std::string configFile;
        std::string docPath;
    };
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
        EXPECT_TRUE(fs::is_directory(DOCPATH));
        EXPECT_EQ(ROOTPATH, "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    }
    EXPECT_TRUE(fs::is_directory(dir + "\\hp\\Zenitrak"));
    EXPECT_FALSE(fs::exists(dir + "\\none")) << "no default folder for a given location";
}

} // namespace
