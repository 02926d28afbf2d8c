/*
 * Follows start-up configuration from its sources to its results: environment variables, the
 * record of the user's documents folder, command-line switches, and the files and folders that
 * follow from them. Each test makes a TempEnv first and changes variables through it, so the code
 * under test sees just the prepared values. The GetConf tests hand over arguments with
 * SetCommandLine before calling GET_CONF, which fills global paths such as CONFIGPATH and DOCPATH.
 * Parameters are registered after that, and LOAD_PARAM comes last because it works on the file
 * those globals name.
 */
#include "environment.h"
#include "params.h"
#include "temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

using namespace params;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

// Lookup falls back to a match that ignores case, but an exact spelling wins: with both
// ZENITRAKCONF and zenitrakconf set, each name returns its own value. A mere prefix such as
// "zenitrak" matches nothing, and an unknown or empty name gives empty text.
TEST(Environment, NamesMatchWithoutRegardToCase) {
    testsupport::TempEnv env;
    env.set("ZenitrakDoc", "mixed");
    env.set("ZENITRAKCONF", "upper");
    env.set("zenitrakconf", "exact");
    EXPECT_EQ(GetEnvironment("zenitrakdoc"), "mixed");
    EXPECT_EQ(GetEnvironment("ZENITRAKDOC"), "mixed");
    EXPECT_EQ(GetEnvironment("zenitrakconf"), "exact");
    EXPECT_EQ(GetEnvironment("ZENITRAKCONF"), "upper");
    EXPECT_EQ(GetEnvironment("zenitrak"), "");
    EXPECT_EQ(GetEnvironment(""), "");
}

TEST(UserKey, DocumentsFolderAsTheDesktopRecordsIt) {
    testsupport::TempEnv env;
    // The expected paths rest on HOME naming this folder; the test itself never sets it.
    const std::string home = (env.dir() / "home").string();
    struct KeyCase {
        // No value removes the variable, while an empty string sets it to nothing; both let
        // user-dirs.dirs decide.
        std::optional<std::string> documentsVariable;
        std::optional<std::string> configHome; // relative to the temporary folder
        std::string userDirs;                  // empty: no user-dirs.dirs
        std::string expected;
    };
    // The variable comes before the file, and the file before the Documents default. Within the
    // file the last assignment wins, so /srv/later replaces /srv/docs, and a CR before the line
    // feed is dropped. The key must start its line: the indented entry is ignored.
    const KeyCase cases[] = {
        {std::nullopt, std::nullopt, "", home + "/Documents"},
        {std::nullopt, std::nullopt,
         "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_MUSIC_DIR=\"$HOME/M\"\n", home + "/Papers"},
        {std::nullopt, std::nullopt,
         "XDG_DOCUMENTS_DIR=\"/srv/docs\"\r\nXDG_DOCUMENTS_DIR=\"/srv/later\"\r\n", "/srv/later"},
        {std::nullopt, std::nullopt, "XDG_DOCUMENTS_DIR=\n", home + "/Documents"},
        {std::nullopt, std::nullopt, " XDG_DOCUMENTS_DIR=\"/indented\"\n", home + "/Documents"},
        {std::nullopt, "xdg", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n", home + "/Elsewhere"},
        {"$HOME/FromVariable", std::nullopt, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home + "/FromVariable"},
        {"", std::nullopt, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home + "/Papers"},
        // An empty value counts as none; "$HOME" is expanded only as a whole folder name.
        {std::nullopt, std::nullopt, "XDG_DOCUMENTS_DIR=\"\"\n", home + "/Documents"},
        {std::nullopt, std::nullopt, "XDG_DOCUMENTS_DIR=\"$HOME\"\n", home},
        {std::nullopt, std::nullopt, "XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", "$HOMEX/d"},
        {"$HOMEX/d", std::nullopt, "", "$HOMEX/d"},
        {std::nullopt, "", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home + "/Papers"},
    };
    // All cases share one environment, so each must reset both variables and both possible
    // configuration folders.
    for (const auto& c : cases) {
        SCOPED_TRACE("user-dirs \"" + c.userDirs + "\"");
        env.set("XDG_DOCUMENTS_DIR", c.documentsVariable);
        const bool ownConfigHome = c.configHome && !c.configHome->empty();
        // Unset and empty values pass through unchanged, since both must lead back to .config
        // under the home folder.
        env.set("XDG_CONFIG_HOME",
                ownConfigHome ? std::optional((env.dir() / *c.configHome).string()) : c.configHome);
        const fs::path configHome = ownConfigHome ? env.dir() / *c.configHome : fs::path(home) / ".config";
        // Without these removals a user-dirs.dirs left by an earlier case could answer for one
        // that expects the default.
        fs::remove_all(env.dir() / "xdg");
        fs::remove_all(fs::path(home) / ".config");
        if (!c.userDirs.empty()) {
            fs::create_directories(configHome);
            writeFile(configHome / "user-dirs.dirs", c.userDirs);
        }
        EXPECT_EQ(GET_USER_KEY(SHELL_FOLDERS_KEY), c.expected);
        // The lower-case spelling of the key must find the same folder, while any other key gives
        // empty text.
        EXPECT_EQ(GET_USER_KEY("\\software\\microsoft\\windows\\currentversion\\explorer\\shell folders"),
                  c.expected);
        EXPECT_EQ(GET_USER_KEY("\\Software\\Other"), "");
    }
}

#ifndef _WIN32
TEST(UserKey, WithoutHomeTheAccountsHomeFolderCounts) {
    testsupport::TempEnv env;
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // Copied at once, because getpwuid returns storage that a later account lookup may overwrite.
    const std::string accountHome = account->pw_dir;
    env.set("HOME", std::nullopt);
    EXPECT_EQ(HomeFolder(), accountHome);
    // Only this account's own documents setting would be read; none of it is written.
    env.set("XDG_CONFIG_HOME", env.dir().string());
    // The temporary folder holds no user-dirs.dirs, so the default below the account's home is the
    // answer.
    EXPECT_EQ(GET_USER_KEY(SHELL_FOLDERS_KEY), accountHome + "/Documents");
    env.set("HOME", "");
    EXPECT_EQ(HomeFolder(), accountHome) << "an empty HOME counts as none";
    env.set("HOME", "/elsewhere");
    EXPECT_EQ(HomeFolder(), "/elsewhere");
}
#endif

TEST(GetConf, DefaultsCreateTheFoldersAndTheFile) {
    testsupport::TempEnv env;
    const std::string home = (env.dir() / "home").string();
    // The document folder is created one level deep, so its parent has to exist beforehand.
    fs::create_directory(home + "/Documents");
    SetCommandLine({"zenitrak-console"});
    GET_CONF();
    EXPECT_EQ(CONFIGPATH, home + "/.config/Zenitrak/");
    EXPECT_EQ(CONFIGFILE, "zenitrak.ini");
    EXPECT_TRUE(fs::is_directory(CONFIGPATH));
    EXPECT_EQ(DOCPATH, home + "/Documents/Zenitrak/");
    EXPECT_TRUE(fs::is_directory(DOCPATH));
    EXPECT_EQ(ROOTPATH, "/");
    EXPECT_EQ(WINDIR, "");
    EXPECT_FALSE(SHOW_CONFIG);
    EXPECT_TRUE(CMD_PARAMS.empty());

    PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
    // With no file present, LOAD_PARAM writes the registered defaults, so PARAM_ADD must come
    // first. The third argument of PARAM_ADD becomes the section header, and lines end in CR LF.
    LOAD_PARAM("", "");
    EXPECT_EQ(readFile(CONFIGPATH + CONFIGFILE), "[params]\r\nUSB_Vendor_ID = $04D8\r\n");
    EXPECT_EQ(GET_IPARAM("USB_Vendor_ID"), 0x04D8);
}

TEST(GetConf, SwitchesAndVariablesChooseTheLocations) {
    testsupport::TempEnv env;
    const std::string dir = env.dir().string();
    fs::create_directory(dir + "/cfg");
    writeFile(dir + "/cfg/my.ini", "[params]\r\nUSB_Vendor_ID = $1234\r\n");
    env.set("ZenitrakConf", dir + "/ignored/other.ini");
    env.set("ZENITRAKDOC", dir + "/docs");
    // Drive and path together name the default configuration folder, here hp. As /I gives a
    // location, that folder must not appear.
    env.set("HOMEDRIVE", "");
    env.set("HomePath", dir + "/hp");
    env.set("WINDIR", "C:\\Windows");
    // Switches may start with a dash or a slash, and a value follows its letter without a space.
    // The /I value beats ZenitrakConf.
    SetCommandLine({"zenitrak-console", "-C", "/I" + dir + "/cfg/my.ini"});
    GET_CONF();
    EXPECT_TRUE(SHOW_CONFIG);
    EXPECT_EQ(CONFIGPATH, dir + "/cfg/");
    EXPECT_EQ(CONFIGFILE, "my.ini");
    EXPECT_EQ(DOCPATH, dir + "/docs/Zenitrak/");
    EXPECT_FALSE(fs::exists(DOCPATH)) << "the document folder is created a single level deep";
    EXPECT_FALSE(fs::exists(dir + "/hp")) << "no default folder for a given location";
    EXPECT_EQ(WINDIR, "C:\\Windows");

    // The registered $04D8 is just a default: the file's $1234 replaces it (4660), and loading
    // leaves the file's bytes as they were.
    PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
    LOAD_PARAM("", "");
    EXPECT_EQ(GET_IPARAM("USB_Vendor_ID"), 0x1234);
    EXPECT_EQ(readFile(dir + "/cfg/my.ini"), "[params]\r\nUSB_Vendor_ID = $1234\r\n");
}

TEST(GetConf, HomeVariablesNameTheDefaultFolder) {
    testsupport::TempEnv env;
    const std::string dir = env.dir().string();
    env.set("homedrive", dir);
    env.set("homepath", "/hp");
    // The drive and path values are joined as plain text, giving this folder. It is made first
    // because Zenitrak is added below it as a single new level.
    fs::create_directory(dir + "/hp");
    SetCommandLine({"zenitrak-console", "-d" + dir});
    GET_CONF();
    EXPECT_EQ(CONFIGPATH, dir + "/hp/Zenitrak/");
    EXPECT_TRUE(fs::is_directory(CONFIGPATH));
    EXPECT_EQ(DOCPATH, dir + "/Zenitrak/");
    EXPECT_TRUE(fs::is_directory(DOCPATH));
}

} // namespace
