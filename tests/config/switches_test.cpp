/*
 * Runs the switch scanner over argument lists and compares the letter and value pairs it records
 * and its show-config flag. Looking a letter up is checked on hand-made lists, apart from
 * scanning. The last test takes the path through the process-wide values: SetCommandLine stores
 * the arguments, GET_CMD_PARAMS scans them into CMD_PARAMS and SHOW_CONFIG, and GET_CMD_PARAM
 * reads the result, so the calls must keep that order.
 */
#include "params.h"
#include "switches.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace params {
// Has to stay in the namespace of CMD_PARAM: GoogleTest finds it by argument-dependent lookup.
void PrintTo(const CMD_PARAM& p, std::ostream* os) {
    *os << "{'" << p.ID << "', \"" << p.VALUE << "\"}";
}
} // namespace params

namespace {

using params::CMD_PARAM;

struct ScanCase {
    std::vector<std::string> args; // after the program name
    std::vector<CMD_PARAM> switches;
    bool showConfig;
};

TEST(Switches, ScanRecordsLettersAndValues) {
    const std::string longValue(300, 'v');
    // A value must sit in the same argument as its letter, so "-i" followed by "C:/cfg/" records
    // an empty value. The letter c sets only the flag, and 300 characters are cut to 255.
    const ScanCase cases[] = {
        {{}, {}, false},
        {{"-iC:/cfg/"}, {{'i', "C:/cfg/"}}, false},
        {{"/ID:/x/y.ini"}, {{'i', "D:/x/y.ini"}}, false},
        {{"-dA", "-LText", "/D"}, {{'d', "A"}, {'l', "Text"}, {'d', ""}}, false},
        {{"-i", "C:/cfg/"}, {{'i', ""}}, false},
        {{"-cXYZ"}, {}, true},
        {{"/C", "-dX"}, {{'d', "X"}}, true},
        {{"-x", "-", "/", "", "abc", "i-x", "--help", "--version", "-?"}, {}, false},
        {{"-d" + longValue}, {{'d', longValue.substr(0, 255)}}, false},
        {{"-d" + longValue.substr(0, 255)}, {{'d', longValue.substr(0, 255)}}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"zenitrak-console"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto scan = params::ScanSwitches(args);
        EXPECT_EQ(scan.switches, c.switches);
        EXPECT_EQ(scan.showConfig, c.showConfig);
    }
}

TEST(Switches, ProgramNameIsNotScanned) {
    const auto scan = params::ScanSwitches({"-dprogram", "-c"});
    EXPECT_TRUE(scan.switches.empty());
    EXPECT_TRUE(scan.showConfig);
}

TEST(Switches, LookupTakesTheLastOfThatLetter) {
    // Letters match by case: 'D' gets the fallback although 'd' is recorded twice.
    const std::vector<CMD_PARAM> recorded{{'d', "A"}, {'i', "I1"}, {'d', "B"}, {'l', ""}};
    struct LookupCase {
        char id;
        std::string fallback;
        std::string expected;
    };
    const LookupCase cases[] = {
        {'d', "def", "B"}, {'i', "def", "I1"}, {'l', "def", ""}, {'c', "def", "def"}, {'D', "def", "def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(params::FindSwitch(recorded, c.id, c.fallback), c.expected) << c.id;
    EXPECT_EQ(params::FindSwitch({{'d', "A"}, {'d', ""}}, 'd', "def"), "") << "an empty value still wins";
}

TEST(Switches, CommandLineIsScannedIntoTheProcessValues) {
    params::SetCommandLine({"zenitrak-console", "-dA", "/c", "-iX/", "-dB"});
    params::GET_CMD_PARAMS();
    EXPECT_EQ(params::CMD_PARAMS, (std::vector<CMD_PARAM>{{'d', "A"}, {'i', "X/"}, {'d', "B"}}));
    EXPECT_TRUE(params::SHOW_CONFIG);
    EXPECT_EQ(params::GET_CMD_PARAM('d', ""), "B");
    EXPECT_EQ(params::GET_CMD_PARAM('l', "none"), "none");
}

} // namespace
