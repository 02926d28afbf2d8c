/*
 * Checks how a command line is divided between the program's own long options and the switches
 * passed on to the console. Most tests run a table of argument lists through
 * sim::ParseProgramOptions and compare the backend, the file or profile and the remaining
 * arguments. A refused line is reported through the error text, which is empty when the line is
 * accepted. Rows are independent of each other, and the trace names the arguments of a failing
 * one.
 */
#include "program_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Backend = sim::ProgramOptions::Backend;
using testing::ElementsAreArray;

TEST(ProgramOptions, TakesItsOwnLongOptionsAndLeavesTheConsoleSwitches) {
    struct Case {
        std::vector<std::string> args;
        Backend backend;
        std::string replayFile;
        std::vector<std::string> consoleArgs;
    };
    // The program name stays first in consoleArgs, and an option that is repeated, such as a
    // second --simulate, is removed without an error.
    const Case cases[] = {
        {{"zc"}, Backend::Native, "", {"zc"}},
        {{"zc", "-c", "/dDocs"}, Backend::Native, "", {"zc", "-c", "/dDocs"}},
        {{"zc", "--simulate", "-iconf.ini"}, Backend::Simulated, "", {"zc", "-iconf.ini"}},
        {{"zc", "-c", "--simulate", "--simulate"}, Backend::Simulated, "", {"zc", "-c"}},
        // The file name never reaches the console's switches, whatever it looks like.
        {{"zc", "--replay", "/data/night.log", "-c"}, Backend::Replay, "/data/night.log", {"zc", "-c"}},
        {{"zc", "--replay", "-dx.log"}, Backend::Replay, "-dx.log", {"zc"}},
        {{"zc", "--replay=a b.log", "-l1"}, Backend::Replay, "a b.log", {"zc", "-l1"}},
        {{"zc", "--unknown", "x"}, Backend::Native, "", {"zc", "--unknown", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto options = sim::ParseProgramOptions(c.args);
        EXPECT_EQ(options.error, "");
        EXPECT_EQ(options.backend, c.backend);
        EXPECT_EQ(options.replayFile, c.replayFile);
        // The comparison is ordered, so the remaining switches must keep the sequence in which
        // they were typed.
        EXPECT_THAT(options.consoleArgs, ElementsAreArray(c.consoleArgs));
        EXPECT_FALSE(options.help || options.version);
    }
}

TEST(ProgramOptions, SimulateTakesAProfileAfterAnEqualsSign) {
    struct Case {
        std::vector<std::string> args;
        std::string profile;
        std::vector<std::string> consoleArgs;
    };
    // A plain --simulate selects the profile "demo". A path with a space is one argument and must
    // arrive whole.
    const Case cases[] = {
        {{"zc", "--simulate", "-c"}, "demo", {"zc", "-c"}},
        {{"zc", "--simulate=mount"}, "mount", {"zc"}},
        {{"zc", "-c", "--simulate=/home/me/worn mount.profile"}, "/home/me/worn mount.profile", {"zc", "-c"}},
        {{"zc", "--simulate", "mount"}, "demo", {"zc", "mount"}}, // the profile only after "="
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto options = sim::ParseProgramOptions(c.args);
        EXPECT_EQ(options.error, "");
        EXPECT_EQ(options.backend, Backend::Simulated);
        EXPECT_EQ(options.simulationProfile, c.profile);
        EXPECT_THAT(options.consoleArgs, ElementsAreArray(c.consoleArgs));
    }
}

TEST(ProgramOptions, TheToolkitsOwnOptionsNeverReachTheConsoleSwitches) {
    // Whether Qt took them itself depends on its platform plugin; left over, -display would be -d "isplay"
    // and -icon x.png would name the configuration file "con".
    const std::vector<std::string> cases[] = {
        {"zc", "-display", ":0", "-c"},
        {"zc", "-icon", "x.png", "-c"},
        {"zc", "-platform", "offscreen", "-style", "fusion", "-geometry", "100x100+0+0", "-c"},
        {"zc", "--platform", "xcb", "-style=fusion", "-stylesheet=/i.qss", "-reverse", "-c"},
        {"zc", "-qwindowtitle", "-dT", "-qwindowicon", "-ii.png", "-title", "/dX", "-c"},
        {"zc", "-c", "-session", "-dS"},
        {"zc", "-c", "-display"},
    };
    // All rows reduce to the same two arguments. An option with a value takes the next argument
    // with it, even one shaped like a switch: "-title" also removes "/dX". "-style=fusion" and
    // "-reverse" remove only themselves, and a final "-display" without its value is dropped
    // without an error.
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto options = sim::ParseProgramOptions(args);
        EXPECT_EQ(options.error, "");
        EXPECT_THAT(options.consoleArgs, ElementsAreArray({"zc", "-c"}));
    }
    // Only the exact names: switches that merely begin like one stay.
    EXPECT_THAT(sim::ParseProgramOptions({"zc", "-iconf.ini", "-displays", "-d", "-i"}).consoleArgs,
                ElementsAreArray({"zc", "-iconf.ini", "-displays", "-d", "-i"}));
}

TEST(ProgramOptions, RefusesAReplayWithoutFileAndTwoBackends) {
    const std::vector<std::string> cases[] = {
        {"zc", "--replay"},
        {"zc", "--replay="},
        {"zc", "--replay", ""},
        {"zc", "--simulate", "--replay", "x.log"},
        {"zc", "--replay=x.log", "--simulate"},
        {"zc", "--simulate="},
        {"zc", "--simulate=mount", "--replay=x.log"},
    };
    // The rows cover a missing or empty file name, an empty profile, and two backends in either
    // order. Only the presence of an error is checked, so its wording can change without breaking
    // the test.
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_NE(sim::ParseProgramOptions(args).error, "");
    }
}

TEST(ProgramOptions, HelpAndVersionAreRecognisedAnywhere) {
    // Neither flag ends the parsing: --simulate stands between them and must still choose the
    // backend.
    const auto options = sim::ParseProgramOptions({"zc", "-c", "--version", "--simulate", "--help"});
    EXPECT_TRUE(options.help);
    EXPECT_TRUE(options.version);
    EXPECT_EQ(options.backend, Backend::Simulated);
}

} // namespace
