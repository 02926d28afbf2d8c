#include "mount_section.h"
#include "mount_settings.h"
#include "mount_simulation.h"
#include "params.h"
#include "sim_profile.h"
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
    s.calibratedAt = {1'797'582'012}; // 2026-12-18 08:20:12 UTC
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
    SaveMountSettings(s, kMountSection, {"MountRaDirection"});
    const std::string after = readFile(File());
    EXPECT_NE(after.find(Lines("MountRaDirection = 3\n")), std::string::npos) << after;
    EXPECT_NE(after.find(Lines("MountDeDirection = 1\n")), std::string::npos) << after;
    EXPECT_NE(after.find(Lines("MountParked = 1\n")), std::string::npos) << after;
}

TEST(UtcSeconds, TextRoundTripsAndOnlyTheExactFormReads) {
    const struct {
        std::int64_t sinceEpoch;
        const char* text;
    } moments[] = {{0, "none"},
                   {1'797'582'012, "2026-12-18 08:20:12 UTC"},
                   {951'782'399, "2000-02-28 23:59:59 UTC"},
                   {951'868'800, "2000-03-01 00:00:00 UTC"}, // past the leap day
                   {-86'400, "1969-12-31 00:00:00 UTC"}};
    for (const auto& m : moments) {
        EXPECT_EQ(UtcText({m.sinceEpoch}), m.text);
        EXPECT_EQ(UtcFromText(m.text), UtcSeconds{m.sinceEpoch}) << m.text;
    }
    for (const char* bad : {"", "2026-12-18 08:20:12", "2026-12-18T08:20:12 UTC", "2026-02-30 08:20:12 UTC",
                            "2026-12-18 24:00:00 UTC", "2026-12-18 08:60:00 UTC", "2026-1-18 08:20:12 UTC",
                            "+026-12-18 08:20:12 UTC", "2026-12-18 08:20:12 UTC "})
        EXPECT_EQ(UtcFromText(bad), std::nullopt) << bad;
    // The Julian day's second, rounded: 2026-12-18 08:20:12.4 UTC.
    EXPECT_EQ(UtcOfJulianDay(2'440'587.5 + (1'797'582'012.4 / 86'400.0)), UtcSeconds{1'797'582'012});
}

// What the user is told the mount runs on: the time of a calibration wherever there is one; the profile's
// figures only for a simulated mount.
TEST(CalibrationText, SaysWhichFiguresTheMountRunsOn) {
    MountSettings never;
    MountSettings old;
    old.calibrated = true;
    MountSettings measured = old;
    measured.calibratedAt = {1'797'582'012};
    const struct {
        const MountSettings& settings;
        bool simulated;
        const char* text;
    } cases[] = {{never, false, "not calibrated"},
                 {never, true, "not calibrated"},
                 {old, false, "calibrated (time not kept)"},
                 {old, true, "the profile's figures"},
                 {measured, false, "calibrated 2026-12-18 08:20:12 UTC"},
                 {measured, true, "calibrated 2026-12-18 08:20:12 UTC"}};
    for (const auto& c : cases)
        EXPECT_EQ(CalibrationText(c.settings, c.simulated), c.text);
}

// Each mount's section by its identity and what [mount] records: the real controller the file was written
// for keeps [mount], others get their own, and every simulation profile is a mount of its own.
TEST(MountSection, ChosenByIdentityAndTheRecordedSerial) {
    const struct {
        MountIdentity mount;
        const char* recorded;
        const char* section;
    } cases[] = {
        {{false, "ZK-0001"}, "", "mount"},        // a file from before: the first real controller takes it
        {{false, "ZK-0001"}, "ZK-0001", "mount"}, // its own
        {{false, "ZK-0002"}, "ZK-0001", "mount serial ZK-0002"},
        {{false, ""}, "", "mount"},
        {{false, ""}, "ZK-0001", "mount without serial"},
        {{false, "bad]\n[name"}, "ZK-0001", "mount serial bad___name"},
        {{true, "mount"}, "", "mount simulated mount"},
        {{true, "mount"}, "ZK-0001", "mount simulated mount"},
        {{true, "demo"}, "", "mount simulated demo"},
        {{true, "/home/ann/profiles/worn.profile"}, "", "mount simulated worn.profile"},
        {{true, ""}, "", "mount simulated mount"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountSectionFor(c.mount, c.recorded), c.section) << c.mount.name << " / " << c.recorded;
    // A serial number's control characters and brackets never reach the header line.
    EXPECT_EQ(MountSectionFor({false, "a\rb]"}, "x"), "mount serial a_b_");
}

// The file decides: [mount] records the serial of the controller that took it, and a second controller gets
// a section of its own; saving one leaves the others as they were.
TEST_F(MountSettingsFile, EachControllerKeepsItsOwnSection) {
    // A file from before sections per controller: [mount] only, without a recorded serial.
    MountSettings first = Unusual();
    RegisterMountParams();
    SaveMountSettings(first);

    params::PARAM_LIST.clear();
    params::PARAM_LEN = 0;
    const std::string section = ChooseMountSection({false, "ZK-0001"});
    ASSERT_EQ(section, "mount");
    RegisterMountParams({}, section);
    EXPECT_EQ(LoadMountSettings({}, nullptr, section), first); // the old file still loads for it
    first.parked = false;
    SaveMountSettings(first, section);
    EXPECT_NE(readFile(File()).find("MountController = ZK-0001"), std::string::npos) << readFile(File());

    // Another controller starts at the defaults in a section of its own; calibrating it changes only that.
    params::PARAM_LIST.clear();
    params::PARAM_LEN = 0;
    const std::string other = ChooseMountSection({false, "ZK-0002"});
    ASSERT_EQ(other, "mount serial ZK-0002");
    RegisterMountParams({}, other);
    MountSettings second = LoadMountSettings({}, nullptr, other);
    EXPECT_EQ(second, MountSettings{});
    second.calibrated = true;
    second.ra.positive.gain = 42.5;
    SaveMountSettings(second, other);

    // The simulated mount likewise.
    params::PARAM_LIST.clear();
    params::PARAM_LEN = 0;
    const std::string simulated = ChooseMountSection({true, "mount"});
    RegisterMountParams({}, simulated);
    MountSettings third = LoadMountSettings({}, nullptr, simulated);
    EXPECT_EQ(third, MountSettings{});
    third.site.latitudeDeg = 12.0;
    SaveMountSettings(third, simulated);

    // Each reads back as it was saved, whichever was saved last.
    const struct {
        MountIdentity mount;
        MountSettings expected;
    } reads[] = {{{false, "ZK-0001"}, first}, {{false, "ZK-0002"}, second}, {{true, "mount"}, third}};
    for (const auto& r : reads) {
        params::PARAM_LIST.clear();
        params::PARAM_LEN = 0;
        const std::string chosen = ChooseMountSection(r.mount);
        RegisterMountParams({}, chosen);
        MountSettings expected = r.expected;
        expected.limits.latitudeDeg = expected.site.latitudeDeg;
        EXPECT_EQ(LoadMountSettings({}, nullptr, chosen), expected) << chosen;
    }
}

// A simulated mount is ready at once: without a calibration of its own it has the figures of its profile,
// and with one it keeps it; its encoders are always the profile's, the rest stays as stored.
TEST(SimulatedMountSettings, TheProfilesFiguresUnlessTheUserCalibratedIt) {
    const sim::SimProfile profile = sim::MountSimProfile();
    MountSettings stored;
    stored.ra.scale.countsPerRevolution = 1000.0;
    stored.site = {16.4, 48.2, 200.0};
    stored.parkDeCounts = 1234;
    const MountSettings fresh = SimulatedMountSettings(profile, stored);
    const MountSettings figures = CalibratedFromProfile(profile);
    EXPECT_TRUE(fresh.calibrated);
    EXPECT_FALSE(CalibratedByUser(fresh));
    EXPECT_EQ(fresh.ra.positive, figures.ra.positive);
    EXPECT_EQ(fresh.de.negative, figures.de.negative);
    EXPECT_EQ(fresh.de.measured, figures.de.measured);
    EXPECT_EQ(fresh.timing, figures.timing);
    EXPECT_EQ(fresh.ra.scale.countsPerRevolution, profile.axes[0].countsPerRevolution);
    EXPECT_EQ(fresh.site, stored.site);
    EXPECT_EQ(fresh.parkDeCounts, 1234);

    // The profile's figures saved and read again are still the profile's (they carry no time).
    EXPECT_EQ(SimulatedMountSettings(profile, fresh), fresh);

    MountSettings calibrated = stored;
    calibrated.calibrated = true;
    calibrated.calibratedAt = {1'797'582'012};
    calibrated.ra.positive.gain = 9.5;
    const MountSettings kept = SimulatedMountSettings(profile, calibrated);
    EXPECT_TRUE(CalibratedByUser(kept));
    EXPECT_EQ(kept.ra.positive.gain, 9.5);
    EXPECT_EQ(kept.de.scale.countsPerRevolution, profile.axes[1].countsPerRevolution);

    // A motor that does not turn has no figures to stand in: the mount stays as stored, uncalibrated.
    sim::SimProfile dead = profile;
    dead.axes[1].gainNegative = 0.0;
    EXPECT_FALSE(SimulatedMountSettings(dead, stored).calibrated);
    EXPECT_EQ(SimulatedMountSettings(dead, calibrated).ra.positive.gain, 9.5);
}

} // namespace
