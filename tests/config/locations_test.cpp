/*
 * Works out where the configuration file and the documents lie, from switches, variables and the
 * recorded folders, with both path styles. Check sends each case through ScanSwitches and then
 * ResolveLocations, and compares the paths and the list of folders to create as plain text. Since
 * the separator is an argument, the Windows cases need no Windows system. A location given by
 * switch or variable leaves the default configuration folder out of that list.
 */
#include "locations.h"
#include "switches.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using params::FolderToCreate;
using Env = std::map<std::string, std::string, std::less<>>;

struct LocationCase {
    std::vector<std::string> args; // after the program name
    Env env;
    std::string documents; // the system's record of the documents folder
    std::string configPath;
    std::string configFile;
    std::string docPath;
    // Order counts in the comparison: configuration before documents. The flag is true just for
    // folders under .config or XDG_CONFIG_HOME.
    std::vector<FolderToCreate> folders;
};

void Check(const LocationCase& c, char separator) {
    // ScanSwitches is given a full argument list, so the program name has to come first.
    std::vector<std::string> args{"zenitrak-console"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args) + " env " + testing::PrintToString(c.env));
    // "HOME" stands for the user's home folder as the caller found it.
    const auto env = [&](std::string_view name) {
        const auto it = c.env.find(name);
        // An absent variable reads as empty text, so ResolveLocations cannot tell unset from
        // empty.
        return it == c.env.end() ? std::string() : it->second;
    };
    const auto loc = params::ResolveLocations(params::ScanSwitches(args).switches, env, c.documents,
                                              env("HOME"), separator);
    EXPECT_EQ(loc.configPath, c.configPath);
    EXPECT_EQ(loc.configFile, c.configFile);
    EXPECT_EQ(loc.docPath, c.docPath);
    EXPECT_EQ(loc.folders, c.folders);
}

// A configuration value is split at its last forward slash: "C:/cfg/test.ini" gives "C:/cfg/" and
// "test.ini", while "C:/cfg" gives "C:/" and the file "cfg". Backslashes do not split, so
// "C:\\cfg\\test.ini" stays whole as the file name with an empty path.
TEST(Locations, WindowsForm) {
    const Env ann{{"homedrive", "C:"}, {"homepath", "\\Users\\ann"}};
    const std::string docs = "C:\\Users\\ann\\Documents";
    // The configuration folder is listed without a closing separator and the document folder with
    // one; the comparison is exact, so both forms matter.
    const FolderToCreate annConfig{"C:\\Users\\ann\\Zenitrak", false};
    const FolderToCreate annDocs{"C:\\Users\\ann\\Documents\\Zenitrak\\", false};
    const std::string annPath = "C:\\Users\\ann\\Zenitrak\\";
    const std::string annDocPath = annDocs.path;
    auto with = [&](Env extra) {
        // insert keeps keys that are already there, so a value in extra would win over the same
        // key in ann.
        extra.insert(ann.begin(), ann.end());
        return extra;
    };
    // When a switch is repeated, the last one counts. A bare -i falls back to zenitrakconf and
    // then to the default, and a value in the following argument is not taken. A bare -d behaves
    // differently: it selects the recorded documents folder even when zenitrakdoc is set. Zenitrak
    // is appended to a document folder unless its last part already has that name in any letter
    // case, so "D:\\Docs\\ZENITRAK" gains just a separator.
    const LocationCase cases[] = {
        {{}, ann, docs, annPath, "zenitrak.ini", annDocPath, {annConfig, annDocs}},
        {{"-iC:/cfg/"}, ann, docs, "C:/cfg/", "zenitrak.ini", annDocPath, {annDocs}},
        {{"-iC:/cfg/test.ini"}, ann, docs, "C:/cfg/", "test.ini", annDocPath, {annDocs}},
        {{"/ID:/x/y.ini"}, ann, docs, "D:/x/", "y.ini", annDocPath, {annDocs}},
        {{"-iC:\\cfg\\test.ini"}, ann, docs, "", "C:\\cfg\\test.ini", annDocPath, {annDocs}},
        {{"-iC:/cfg"}, ann, docs, "C:/", "cfg", annDocPath, {annDocs}},
        {{"-i"}, with({{"zenitrakconf", "E:/z/a.ini"}}), docs, "E:/z/", "a.ini", annDocPath, {annDocs}},
        {{"-i"}, ann, docs, annPath, "zenitrak.ini", annDocPath, {annConfig, annDocs}},
        {{"-i", "C:/cfg/"}, ann, docs, annPath, "zenitrak.ini", annDocPath, {annConfig, annDocs}},
        {{"-iF:/a/", "-iG:/b.ini"}, ann, docs, "G:/", "b.ini", annDocPath, {annDocs}},
        {{}, with({{"zenitrakconf", "rel.ini"}}), docs, "", "rel.ini", annDocPath, {annDocs}},
        {{},
         {{"homepath", "\\Users\\bob\\"}},
         docs,
         "\\Users\\bob\\Zenitrak\\",
         "zenitrak.ini",
         annDocPath,
         {{"\\Users\\bob\\Zenitrak", false}, annDocs}},
        {{"-iC:/c/", "-dD:\\Docs"},
         ann,
         docs,
         "C:/c/",
         "zenitrak.ini",
         "D:\\Docs\\Zenitrak\\",
         {{"D:\\Docs\\Zenitrak\\", false}}},
        {{"-iC:/c/", "-dD:\\Docs\\ZENITRAK"},
         ann,
         docs,
         "C:/c/",
         "zenitrak.ini",
         "D:\\Docs\\ZENITRAK\\",
         {{"D:\\Docs\\ZENITRAK\\", false}}},
        {{"-iC:/c/", "-dD:\\Docs\\zenitrak\\"},
         ann,
         docs,
         "C:/c/",
         "zenitrak.ini",
         "D:\\Docs\\zenitrak\\",
         {{"D:\\Docs\\zenitrak\\", false}}},
        {{"-iC:/c/", "-d"},
         with({{"zenitrakdoc", "F:\\Doc"}}),
         docs,
         "C:/c/",
         "zenitrak.ini",
         annDocPath,
         {annDocs}},
        {{"-iC:/c/"},
         with({{"zenitrakdoc", "F:\\Doc"}}),
         docs,
         "C:/c/",
         "zenitrak.ini",
         "F:\\Doc\\Zenitrak\\",
         {{"F:\\Doc\\Zenitrak\\", false}}},
        {{"-iC:/c/", "-dA", "-dB"},
         ann,
         docs,
         "C:/c/",
         "zenitrak.ini",
         "B\\Zenitrak\\",
         {{"B\\Zenitrak\\", false}}},
    };
    for (const auto& c : cases)
        Check(c, '\\');
}

// Without a given location, XDG_CONFIG_HOME is preferred to .config under HOME, and homepath is
// preferred to HOME. The homepath folder gets Zenitrak directly below it, with no .config between.
TEST(Locations, LinuxForm) {
    const Env home{{"HOME", "/home/ann"}};
    const std::string docs = "/home/ann/Documents";
    const FolderToCreate annDocs{"/home/ann/Documents/Zenitrak/", false};
    const std::string annDocPath = annDocs.path;
    // A closing slash on HOME or XDG_CONFIG_HOME must not be doubled: "/xdg/" and "/xdg" both give
    // "/xdg/Zenitrak/". A bare file name such as "my.ini" leaves the path empty, which makes it
    // relative to the working folder.
    const LocationCase cases[] = {
        {{},
         home,
         docs,
         "/home/ann/.config/Zenitrak/",
         "zenitrak.ini",
         annDocPath,
         {{"/home/ann/.config/Zenitrak", true}, annDocs}},
        {{},
         {{"HOME", "/home/ann/"}},
         docs,
         "/home/ann/.config/Zenitrak/",
         "zenitrak.ini",
         annDocPath,
         {{"/home/ann/.config/Zenitrak", true}, annDocs}},
        {{},
         {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/xdg"}},
         docs,
         "/xdg/Zenitrak/",
         "zenitrak.ini",
         annDocPath,
         {{"/xdg/Zenitrak", true}, annDocs}},
        {{},
         {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/xdg/"}},
         docs,
         "/xdg/Zenitrak/",
         "zenitrak.ini",
         annDocPath,
         {{"/xdg/Zenitrak", true}, annDocs}},
        {{},
         {{"HOME", "/home/ann"}, {"homepath", "/srv/ann"}},
         docs,
         "/srv/ann/Zenitrak/",
         "zenitrak.ini",
         annDocPath,
         {{"/srv/ann/Zenitrak", false}, annDocs}},
        {{"-i/etc/zk/my.ini"}, home, docs, "/etc/zk/", "my.ini", annDocPath, {annDocs}},
        {{"-imy.ini"}, home, docs, "", "my.ini", annDocPath, {annDocs}},
        {{"-i/etc/zk/", "-d/data/docs"},
         home,
         docs,
         "/etc/zk/",
         "zenitrak.ini",
         "/data/docs/Zenitrak/",
         {{"/data/docs/Zenitrak/", false}}},
        {{"-i/etc/zk/", "-d/data/ZENITRAK/"},
         home,
         docs,
         "/etc/zk/",
         "zenitrak.ini",
         "/data/ZENITRAK/",
         {{"/data/ZENITRAK/", false}}},
        // With no documents folder at all the product folder lies in the working folder.
        {{"-i/etc/zk/"}, {}, "", "/etc/zk/", "zenitrak.ini", "Zenitrak/", {{"Zenitrak/", false}}},
        // No home at all (neither HOME nor the account names one): nothing goes to the root either.
        {{},
         {},
         docs,
         ".config/Zenitrak/",
         "zenitrak.ini",
         annDocPath,
         {{".config/Zenitrak", true}, annDocs}},
    };
    for (const auto& c : cases)
        Check(c, '/');
}

TEST(Locations, WindirIsPassedThrough) {
    // Answers to the lower-case name alone, so the resolver has to ask for exactly "windir".
    // Everything else reads as empty.
    const auto env = [](std::string_view name) { return name == "windir" ? std::string("C:\\Windows") : ""; };
    EXPECT_EQ(params::ResolveLocations({}, env, "", "", '\\').winDir, "C:\\Windows");
}

} // namespace
