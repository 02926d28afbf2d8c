/*
 * Checks how a simulation profile is built from text, from a built-in name or from a file. Lines
 * are applied in order on top of a base, the demo profile unless based_on names another, and one
 * bad line refuses the whole text with an error that names the line. Parse feeds text straight to
 * the parser, and only the last test goes through the file system. The built-in mount is checked
 * by what its numbers mean on the sky, not number by number.
 */
#include "sim_profile_parser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// The name given here comes back as the profile's name and at the start of error messages.
sim::SimProfileResult Parse(const std::string& text) {
    std::istringstream in(text);
    return sim::ParseSimProfile(in, "my.profile");
}

TEST(SimProfile, ReadsNamesValuesCommentsAndPerAxisValuesInOrder) {
    // Order decides: the plain name sets both axes to 60, then ra. replaces RA's value with 120.
    // The text also mixes letter case, both comment signs, a comment after a value and a CR LF
    // ending, none of which may end up in a name or value.
    const auto result = Parse("# a worn mount\n"
                              "based_on = mount\n"
                              "\n"
                              "; values for both axes, then RA alone\n"
                              "  Backlash_Counts = 60   # both\n"
                              "ra.backlash_counts=120\n"
                              "de.encoder = MOTOR\n"
                              "gain = 12.5\n"
                              "seed = 42\n"
                              "report_jitter_ms = 4\n"
                              "report_dropout = 0.02\r\n");
    ASSERT_TRUE(result.profile) << result.error;
    const sim::SimProfile& p = *result.profile;
    EXPECT_EQ(p.name, "my.profile");
    EXPECT_EQ(p.axes[0].backlashCounts, 120);
    EXPECT_EQ(p.axes[1].backlashCounts, 60);
    // Axis comes from the mount base, since only DE's encoder was changed.
    EXPECT_EQ(p.axes[0].encoder, sim::EncoderSide::Axis);
    EXPECT_EQ(p.axes[1].encoder, sim::EncoderSide::Motor);
    for (const auto& axis : p.axes) {
        // One gain line sets both directions and so removes the difference between them that the
        // mount base has.
        EXPECT_EQ(axis.gainPositive, 12.5);
        EXPECT_EQ(axis.gainNegative, 12.5);
        EXPECT_EQ(axis.lagSeconds, 0.080) << "from the base";
        EXPECT_EQ(axis.countsPerRevolution, 16'777'216);
    }
    EXPECT_EQ(p.seed, 42u);
    EXPECT_EQ(p.reportJitterMs, 4);
    EXPECT_EQ(p.reportDropout, 0.02);
}

TEST(SimProfile, AnEmptyFileIsTheDemoProfile) {
    const auto result = Parse("# nothing set\n");
    ASSERT_TRUE(result.profile);
    // Without a based_on line the demo profile is the base, so values taken from either axis must
    // equal the demo's.
    const sim::SimProfile demo = sim::DemoSimProfile();
    EXPECT_EQ(result.profile->axes[1].gainNegative, demo.axes[1].gainNegative);
    EXPECT_EQ(result.profile->axes[0].topSpeed, demo.axes[0].topSpeed);
    EXPECT_EQ(result.profile->axes[0].noiseCounts, 0);
}

TEST(SimProfile, RefusesTheWholeProfileNamingTheLineAndTheValue) {
    struct Case {
        const char* text;
        const char* message; // what the error must say
    };
    const Case cases[] = {
        {"counts_per_revolution = -16777216", "my.profile line 1: counts_per_revolution = -16777216"},
        {"counts_per_revolution = 0", "line 1: counts_per_revolution = 0: needs a value above 0"},
        {"gain = 10\nlag_seconds = -0.01", "line 2: lag_seconds = -0.01"},
        {"gain = fast", "line 1: gain = fast: needs a number"},
        {"gain = 10 counts", "line 1: gain = 10 counts"},
        {"top_speed = inf", "line 1: top_speed = inf"},
        {"de.dead_band = nan", "line 1: de.dead_band = nan"},
        {"\n\nnoise_counts = 1.5", "line 3: noise_counts = 1.5"},
        {"noise_counts = -1", "line 1: noise_counts = -1"},
        {"report_dropout = 1.5", "line 1: report_dropout = 1.5"},
        {"report_jitter_ms = 1001", "line 1: report_jitter_ms = 1001: needs a value from 0 to 1000"},
        {"report_jitter_ms = -1", "line 1: report_jitter_ms = -1"},
        {"encoder = middle", "line 1: encoder = middle: needs motor or axis"},
        {"seed = -3", "line 1: seed = -3"},
        {"backlash = 40", "line 1: unknown name \"backlash\""},
        {"xy.gain = 10", "line 1: unknown name \"xy.gain\""},
        {"gain 10", "line 1: \"gain 10\" is not NAME = VALUE"},
        {"gain =", "line 1: gain has no value"},
        {"based_on = telescope", "line 1: based_on = telescope"},
        {"gain = 10\nbased_on = mount", "line 2: based_on must come before every other value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = Parse(c.text);
        // Holds also where an earlier line was good: in the rows that start with gain = 10, that
        // gain is not handed back either.
        EXPECT_FALSE(result.profile) << "nothing of a half-read profile is used";
        // Looks for a part of the error, so most rows leave out the profile name and some the
        // reason.
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
}

TEST(SimProfile, BuiltInMountHasTheValuesOfARealisticEquatorialMount) {
    const auto mount = sim::BuiltInSimProfile("mount");
    ASSERT_TRUE(mount);
    for (const auto& axis : mount->axes) {
        // 16 777 216 counts in a sidereal day of about 86 164 s are some 194.7 counts per second;
        // 19.5 units for that rate mean a gain of about 10 counts per second per unit.
        const double siderealCountsPerSecond = axis.countsPerRevolution / sim::SiderealDaySeconds;
        EXPECT_NEAR(siderealCountsPerSecond / axis.gainPositive, 19.5, 0.1) << "units for sidereal rate";
        // The axis is limited by its top speed or by the largest output, whichever is lower. At a
        // gain of about 10, an output of 32767 gives some 327 000 counts per second, or 7 degrees
        // per second.
        const double topDegreesPerSecond =
            std::min(axis.topSpeed, 32767 * axis.gainPositive) * 360 / axis.countsPerRevolution;
        EXPECT_NEAR(topDegreesPerSecond, 7, 0.1);
        EXPECT_NEAR(axis.gainNegative / axis.gainPositive, 1.03, 1e-9);
        EXPECT_EQ(axis.encoder, sim::EncoderSide::Axis);
    }
    // An unknown name gives nothing rather than falling back to the demo profile.
    EXPECT_FALSE(sim::BuiltInSimProfile("telescope"));
}

TEST(SimProfile, LoadTakesABuiltInNameOrAFile) {
    EXPECT_EQ(sim::LoadSimProfile("").profile->name, "demo");
    EXPECT_EQ(sim::LoadSimProfile("mount").profile->name, "mount");

    const auto path = std::filesystem::temp_directory_path() /
                      ("zk-sim-profile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    {
        // The inner block closes the file, and so writes out its buffer, before the profile is
        // loaded.
        std::ofstream file(path);
        file << "based_on = mount\nnoise_counts = 0\n";
    }
    const std::string name = path.string();
    const auto fromFile = sim::LoadSimProfile(name);
    // Removed before the first check, so a failing ASSERT leaves no file behind; it also makes the
    // same name a missing file for the second load below.
    std::filesystem::remove(path);
    ASSERT_TRUE(fromFile.profile) << fromFile.error;
    // The 0 comes from the file and the 40 below from the mount base, so both sources are seen to
    // be used.
    EXPECT_EQ(fromFile.profile->axes[0].noiseCounts, 0);
    EXPECT_EQ(fromFile.profile->axes[0].backlashCounts, 40);

    const auto missing = sim::LoadSimProfile(name);
    EXPECT_FALSE(missing.profile);
    // The error has to contain the full path, so that the user can see which file was looked for.
    EXPECT_NE(missing.error.find(name), std::string::npos) << missing.error;
}

} // namespace
