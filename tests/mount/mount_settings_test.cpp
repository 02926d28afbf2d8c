#include "mount_settings.h"
#include "params.h"
#include "temp_env.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace mount;
using testsupport::readFile;
using testsupport::writeFile;

// A configuration file of the console's in a folder of its own, with an empty parameter table.
class MountSettingsFile : public testing::Test {
protected:
    void SetUp() override {
        params::PARAM_LIST.clear();
        params::PARAM_LEN = 0;
        params::CONFIGPATH = env_.dir().string() + "/";
        params::CONFIGFILE = params::DEFAULT_INI;
    }
    std::string File() const { return params::CONFIGPATH + params::CONFIGFILE; }
    // The configuration file's lines end in CR LF, as its writer ends them.
    static std::string Lines(std::string text) {
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.replace(at, 1, "\r\n");
        return text;
    }

    testsupport::TempEnv env_;
};

// Every value away from its default, with numbers that only survive an exact text form.
MountSettings Unusual() {
    MountSettings s;
    s.type = MountType::Fork;
    s.meridianLimitHours = 0.1;
    s.ra.scale = {12'960'000.5, -1};
    s.de.scale = {4'320'000.0, -1};
    s.ra.slew = {5.123456789, 2.5};
    s.de.slew = {std::nullopt, 3.3333333333333335}; // the speed left to the top speed: "auto"
    s.ra.measured = {3.0, 7.0312, false};
    s.de.measured = {0.0, 0.25, true};
    s.timing = {0.0201, 0.0047};
    s.ra.positive = {1012.3456789012345, 2.0, 0.49876, 0.0831, 148.25};
    s.ra.negative = {987.6, 3.0, 0.5012, 0.0799, 151.0};
    s.de.positive = {1000.0000000001, 1.5, 0.25, 1e-7, 7.25};
    s.de.negative = {4.9406564584124654e-324, 12.0, 0.75, 0.3, 33.3};
    s.limits = {-5.5, 4.75, -35.0, 88.5, 12.5, false, 0.0};
    s.calibrated = true;
    s.homeAtStart = false;
    s.homeRaCounts = 123'456'789'012LL;
    s.homeDeCounts = -2'147'483'649LL;
    s.parkRaCounts = -9'000'000'000LL;
    s.parkDeCounts = 4'294'967'296LL;
    s.parked = true;
    s.site = {-70.40498688, -24.62743941, 2635.43};
    s.limits.latitudeDeg = s.site.latitudeDeg;
    s.air.refraction = true; // humidity and wavelength are not settings: they keep Atmosphere's
    s.air.temperatureC = -3.7000000000000002;
    s.air.pressureHpa = 781.25;
    return s;
}

TEST_F(MountSettingsFile, RoundTripRestoresEveryValue) {
    RegisterMountParams();
    SaveMountSettings(Unusual());
    // A fresh start: the table with its defaults, then the file.
    params::PARAM_LIST.clear();
    params::PARAM_LEN = 0;
    RegisterMountParams();
    ASSERT_NE(MountSettingsFromParams(), Unusual());
    std::vector<SettingProblem> problems;
    EXPECT_EQ(LoadMountSettings({}, &problems), Unusual());
    EXPECT_TRUE(problems.empty());
}

TEST_F(MountSettingsFile, SaveKeepsTheOtherSectionsAndValues) {
    const std::string before = Lines("[Console]\nDevice = 04D8:5A4B\nInterval = 10\n[Graph]\nPoints = 500\n");
    writeFile(File(),
              before + Lines("[mount]\nMountParked = 0\nMountOldThing = 7\n[Log]\nFolder = /tmp/x\n"));
    params::PARAM_ADD("Device", "changed in memory only", "Console", "", "");
    RegisterMountParams();
    MountSettings s;
    s.parked = true;
    SaveMountSettings(s);
    const std::string after = readFile(File());
    // The other sections byte for byte, in their places; the [mount] block rewritten from the table.
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_NE(after.find(Lines("[mount]\nMountType = gem\n")), std::string::npos);
    EXPECT_NE(after.find(Lines("MountParked = 1\n")), std::string::npos);
    EXPECT_EQ(after.find("MountOldThing"), std::string::npos);
    EXPECT_EQ(after.find("changed in memory only"), std::string::npos);
    EXPECT_NE(after.find(Lines("[Log]\nFolder = /tmp/x\n")), std::string::npos);
}

TEST_F(MountSettingsFile, SaveIntoAFileWithoutTheSectionAppendsIt) {
    const std::string before = Lines("[Console]\nDevice = 04D8:5A4B\n");
    writeFile(File(), before);
    RegisterMountParams();
    SaveMountSettings(Unusual());
    const std::string after = readFile(File());
    EXPECT_EQ(after.substr(0, before.size()), before);
    params::PARAM_LIST.clear();
    params::PARAM_LEN = 0;
    RegisterMountParams();
    EXPECT_EQ(LoadMountSettings(), Unusual());
}

std::vector<std::string> Keys(const std::vector<SettingProblem>& problems) {
    std::vector<std::string> keys;
    for (const SettingProblem& problem : problems)
        keys.push_back(problem.key);
    return keys;
}

TEST_F(MountSettingsFile, UnreadableValuesKeepTheDefaultAndAreNamed) {
    writeFile(File(), "[mount]\nMountType = equatorial\nMountRaCountsPerRev = 12x\nMountParked = yes\n"
                      "MountDePosGain = 950.5\nMountSiteLatitude = nan\n");
    RegisterMountParams();
    std::vector<SettingProblem> problems;
    const MountSettings s = LoadMountSettings({}, &problems);
    EXPECT_EQ(Keys(problems), (std::vector<std::string>{"MountType", "MountRaCountsPerRev", "MountParked",
                                                        "MountSiteLatitude"}));
    const MountSettings defaults;
    EXPECT_EQ(s.type, defaults.type);
    EXPECT_EQ(s.ra.scale.countsPerRevolution, defaults.ra.scale.countsPerRevolution);
    EXPECT_EQ(s.parked, false);
    EXPECT_EQ(s.de.positive.gain, 950.5);
}

// A value outside its range is refused with its key, its text and its range, and leaves what a user would
// want in its place: a safe default, a mount that must be calibrated again, or a mount that is not driven.
TEST_F(MountSettingsFile, ValuesOutsideTheirRangeLeaveWhatIsSafe) {
    MountSettings calibrated;
    calibrated.calibrated = true;
    calibrated.ra.slew = {4.0, 2.0};
    const struct {
        const char* key;
        const char* text;
        const char* range; // as the message names it
        Weight weight;
    } cases[] = {
        {"MountRaSlewAcceleration", "0", "0.01 to 1000 deg/s2", Weight::DefaultStands},
        {"MountRaSlewSpeed", "-inf", "0.1 to 1000 deg/s", Weight::DefaultStands},
        {"MountSiteElevation", "nan", "-500 to 10000 m", Weight::DefaultStands},
        {"MountRaPosGain", "0", "more than 0 up to 1000000000 counts/s per unit", Weight::NotCalibrated},
        {"MountDeNegLag", "-0.1", "0 to 60 s", Weight::NotCalibrated},
        {"MountReportInterval", "0", "more than 0 up to 1 s", Weight::NotCalibrated},
        {"MountRaDirection", "3", "+1 or -1", Weight::MountStays},
        {"MountDeDirection", "0", "+1 or -1", Weight::MountStays},
        {"MountDeCountsPerRev", "0", "1 to 2147483648 counts", Weight::MountStays},
        {"MountSiteLatitude", "91", "-90 to 90 deg N", Weight::MountStays},
        {"MountMinAltitude", "inf", "-90 to 90 deg", Weight::MountStays},
        {"MountMeridianLimit", "-1", "0 to 6 h", Weight::MountStays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        params::PARAM_LIST.clear();
        params::PARAM_LEN = 0;
        RegisterMountParams(calibrated);
        params::PARAM_LIST[static_cast<std::size_t>(params::GET_PARAM_INDEX(c.key))].VALUE = c.text;
        std::vector<SettingProblem> problems;
        MountSettings loaded = MountSettingsFromParams(calibrated, &problems);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].key, c.key);
        EXPECT_EQ(problems[0].weight, c.weight);
        EXPECT_NE(problems[0].message.find(std::string(c.key) + " = " + c.text), std::string::npos)
            << problems[0].message;
        EXPECT_NE(problems[0].message.find(c.range), std::string::npos) << problems[0].message;
        EXPECT_EQ(StopsTheMount(problems), c.weight == Weight::MountStays);
        // Nothing of the value is used: the default stands (a figure lost uncalibrates the mount).
        EXPECT_EQ(loaded.calibrated, c.weight != Weight::NotCalibrated);
        loaded.calibrated = calibrated.calibrated;
        EXPECT_EQ(loaded, calibrated);
    }
}

// Saving can leave a value that did not read as the user wrote it, for the user to correct, instead of the
// default that stood for it.
TEST_F(MountSettingsFile, SavingKeepsTheTextOfTheParametersNamed) {
    writeFile(File(), "[mount]\nMountRaDirection = 3\nMountDeDirection = 2\n");
    RegisterMountParams();
    std::vector<SettingProblem> problems;
    MountSettings s = LoadMountSettings({}, &problems);
    ASSERT_EQ(Keys(problems), (std::vector<std::string>{"MountRaDirection", "MountDeDirection"}));
    s.parked = true;
    SaveMountSettings(s, {"MountRaDirection"});
    const std::string after = readFile(File());
    EXPECT_NE(after.find(Lines("MountRaDirection = 3\n")), std::string::npos) << after;
    EXPECT_NE(after.find(Lines("MountDeDirection = 1\n")), std::string::npos) << after;
    EXPECT_NE(after.find(Lines("MountParked = 1\n")), std::string::npos) << after;
}

} // namespace
