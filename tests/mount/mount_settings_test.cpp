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
    s.de.negative = {-0.0, 12.0, 0.75, 0.3, 33.3};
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
    std::vector<std::string> problems;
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

TEST_F(MountSettingsFile, UnreadableValuesKeepTheDefaultAndAreNamed) {
    writeFile(File(), "[mount]\nMountType = equatorial\nMountRaCountsPerRev = 12x\nMountParked = yes\n"
                      "MountDePosGain = 950.5\nMountSiteLatitude = nan\n");
    RegisterMountParams();
    std::vector<std::string> problems;
    const MountSettings s = LoadMountSettings({}, &problems);
    EXPECT_EQ(problems, (std::vector<std::string>{"MountType", "MountRaCountsPerRev", "MountParked",
                                                  "MountSiteLatitude"}));
    const MountSettings defaults;
    EXPECT_EQ(s.type, defaults.type);
    EXPECT_EQ(s.ra.scale.countsPerRevolution, defaults.ra.scale.countsPerRevolution);
    EXPECT_EQ(s.parked, false);
    EXPECT_EQ(s.de.positive.gain, 950.5);
}

} // namespace
