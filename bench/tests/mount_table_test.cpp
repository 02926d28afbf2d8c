// The mount table's own logic: the family of profile files (each reads and is a mount that can track and
// slew), the sky figures about the sidereal line, and a session that carries on past a fault. Everything runs
// in simulated time.

#include "astronomy.h"
#include "mount_table.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gmock/gmock.h>
#include <numbers>

namespace bench {
namespace {

using mount::MountMode;
using mount::MountSimulation;

TEST(ProfileFamily, EveryFileReadsAndIsAMountThatCanTrackAndSlew) {
    const std::vector<FamilyProfile> family = LoadProfileFamily(ProfileFamilyDirectory());
    ASSERT_GE(family.size(), 8u) << ProfileFamilyDirectory();
    for (const FamilyProfile& f : family) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(f.profile) << f.error;
        EXPECT_FALSE(f.description.empty()) << "the first line says what the profile stands for";
        for (const sim::AxisProfile& axis : f.profile->axes) {
            const double sidereal = axis.countsPerRevolution / sim::SiderealDaySeconds;
            // Sidereal rate needs a whole output or more, above the dead band, in both directions.
            for (const double gain : {axis.gainPositive, axis.gainNegative}) {
                EXPECT_GE(sidereal / gain, 1.0);
                EXPECT_GT(sidereal / gain, axis.deadBand + 1.0);
            }
            EXPECT_TRUE(std::isfinite(axis.topSpeed));
        }
        // A degree a second or more within the slew limits the core takes from a perfect calibration.
        const mount::MountSettings perfect = mount::CalibratedFromProfile(*f.profile);
        for (const mount::AxisSettings* axis : {&perfect.ra, &perfect.de})
            EXPECT_GE(mount::SlewLimitsInCounts(*axis).maxSpeed, axis->scale.countsPerRevolution / 360.0);
    }
}

TEST(ProfileFamily, SpansCoarseToFineEncodersAndTheFaultsUsersMeet) {
    std::vector<sim::AxisProfile> axes;
    std::vector<sim::SimProfile> profiles;
    for (const FamilyProfile& f : LoadProfileFamily(ProfileFamilyDirectory())) {
        ASSERT_TRUE(f.profile) << f.name << ": " << f.error;
        profiles.push_back(*f.profile);
        axes.insert(axes.end(), f.profile->axes.begin(), f.profile->axes.end());
    }
    const auto any = [&](auto predicate) { return std::any_of(axes.begin(), axes.end(), predicate); };
    EXPECT_TRUE(any([](const auto& a) { return a.countsPerRevolution <= 1'100'000; }));
    EXPECT_TRUE(any([](const auto& a) { return a.countsPerRevolution >= 67'108'864; }));
    EXPECT_TRUE(any([](const auto& a) { return a.gainPositive <= 1.5 || a.gainNegative <= 1.5; }));
    EXPECT_TRUE(any([](const auto& a) { return a.gainPositive >= 100; }));
    EXPECT_TRUE(any([](const auto& a) {
        return std::fabs(a.gainPositive - a.gainNegative) > 0.25 * std::min(a.gainPositive, a.gainNegative);
    }));
    EXPECT_TRUE(any([](const auto& a) { return a.lagSeconds <= 0.010; }));
    EXPECT_TRUE(any([](const auto& a) { return a.lagSeconds >= 0.300 && a.backlashCounts >= 500; }));
    EXPECT_TRUE(any([](const auto& a) { return a.backlashCounts == 0; }));
    EXPECT_TRUE(any([](const auto& a) { return a.deadBand == 0; }));
    EXPECT_TRUE(any([](const auto& a) { return a.deadBand >= 5; }));
    EXPECT_TRUE(any([](const auto& a) { return a.noiseCounts == 0; }));
    EXPECT_TRUE(any([](const auto& a) { return a.noiseCounts >= 3; }));
    EXPECT_TRUE(any([](const auto& a) {
        return a.encoder == sim::EncoderSide::Motor && a.periodicErrorArcsec > 0 && a.backlashCounts > 0;
    }));
    // The README's worn mount, as the README gives it.
    EXPECT_TRUE(std::any_of(profiles.begin(), profiles.end(), [](const sim::SimProfile& p) {
        return p.axes[0].backlashCounts == 120 && p.axes[1].backlashCounts == 40 &&
               p.axes[0].encoder == sim::EncoderSide::Motor && p.reportJitterMs == 4 &&
               p.reportDropout == 0.01 && p.seed == 7;
    }));
    const auto profile = [&](auto predicate) {
        return std::any_of(profiles.begin(), profiles.end(), predicate);
    };
    EXPECT_TRUE(profile([](const sim::SimProfile& p) { return p.reportJitterMs >= 5; }));
    EXPECT_TRUE(profile([](const sim::SimProfile& p) { return p.reportDropout >= 0.02; }));
}

class ProfileDirectory : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("zk-bench-profiles-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    std::filesystem::path dir_;
};

TEST_F(ProfileDirectory, ReadsProfileFilesByNameAndKeepsTheOnesThatDoNotRead) {
    Write("b.profile", "# the second\nbased_on = mount\nra.backlash_counts = 7\n");
    Write("a.profile", "#the first, with no blank\ngain = 5\n");
    Write("c.profile", "gain = -1\n");
    Write("notes.txt", "# not a profile\n");
    const std::vector<FamilyProfile> family = LoadProfileFamily(dir_);
    ASSERT_EQ(family.size(), 3u);
    EXPECT_EQ(family[0].name, "a");
    EXPECT_EQ(family[0].description, "the first, with no blank");
    ASSERT_TRUE(family[0].profile);
    EXPECT_EQ(family[0].profile->axes[1].gainNegative, 5);
    EXPECT_EQ(family[1].name, "b");
    EXPECT_EQ(family[1].description, "the second");
    ASSERT_TRUE(family[1].profile);
    EXPECT_EQ(family[1].profile->axes[0].backlashCounts, 7);
    EXPECT_EQ(family[1].profile->axes[1].backlashCounts, 40); // the rest is the built-in mount's
    EXPECT_EQ(family[2].name, "c");
    EXPECT_EQ(family[2].description, "");
    EXPECT_FALSE(family[2].profile);
    EXPECT_THAT(family[2].error, testing::HasSubstr("gain"));
    EXPECT_TRUE(LoadProfileFamily(dir_ / "missing").empty());
}

TEST(AxisTrace, DeviationAboutTheMeanAgainstTheSiderealLineEitherWay) {
    constexpr double rate = 200.0, amplitude = 3.0;
    for (const double sign : {1.0, -1.0}) {
        AxisTrace trace;
        for (int i = 0; i <= 60'000; ++i) {
            const double t = 100.0 + i * 0.01; // 600 s, 5 whole periods of 120 s
            trace.Add(t, 5'000.0 + sign * rate * (t - 100.0) +
                             amplitude * std::sin(2 * std::numbers::pi * t / 120));
        }
        const Deviation d = trace.AboutLine(rate);
        EXPECT_NEAR(d.rms, amplitude / std::sqrt(2.0), 0.01) << sign;
        EXPECT_NEAR(d.max, amplitude, 0.01) << sign;
        EXPECT_NEAR(trace.Seconds(), 600.0, 1e-9);
    }
    // A wrong rate is a tracking error, never taken out: 1 % fast over 100 s is a ramp of 200 counts, ±100
    // about its mean.
    AxisTrace fast;
    for (int i = 0; i <= 10'000; ++i)
        fast.Add(i * 0.01, 1.01 * rate * i * 0.01);
    EXPECT_NEAR(fast.AboutLine(rate).max, 100.0, 0.01);
    EXPECT_NEAR(fast.AboutLine(rate).rms, 200.0 / std::sqrt(12.0), 0.05);
    // An axis that stands: its offset is where it points.
    AxisTrace still;
    still.Add(0, 42);
    still.Add(1, 42);
    EXPECT_EQ(still.AboutLine(0).rms, 0);
    EXPECT_EQ(still.AboutLine(0).max, 0);
    EXPECT_EQ(AxisTrace().AboutLine(rate).rms, 0);
}

// The built-in mount with its own figures as the calibration, synced and tracking; its position reports go
// missing from 3.0 s to 5.5 s, longer than the mount waits for them, which stops it with a fault.
class SessionWithAFault : public testing::Test {
protected:
    SessionWithAFault() : profile_(sim::MountSimProfile()), session_(profile_, Settings(profile_)) {
        session_.Sim().SetReportFilter([this](std::vector<mount::TimedReport>& reports) {
            if (session_.Sim().Now() >= 3.0 && session_.Sim().Now() < 5.5)
                reports.clear();
        });
        session_.Advance("start", 0.6);
        mount::MountCore& core = session_.Sim().Core();
        // A star an hour east of the meridian, well within the limits.
        const double jd = session_.Sim().JulianDay();
        const double lst = mount::LocalSiderealHours(jd, 0.0);
        EXPECT_EQ(core.Sync(mount::DateToJ2000({mount::RaFromHourAngle(lst, -1.0), 20.0}, jd)), std::nullopt);
        EXPECT_EQ(core.SetTracking(true), std::nullopt);
    }
    static mount::MountSettings Settings(const sim::SimProfile& profile) {
        mount::MountSettings s = mount::SettingsForProfile(profile);
        const mount::MountSettings truth = mount::CalibratedFromProfile(profile);
        s.ra.positive = truth.ra.positive;
        s.ra.negative = truth.ra.negative;
        s.de.positive = truth.de.positive;
        s.de.negative = truth.de.negative;
        s.calibrated = true;
        return s;
    }
    sim::SimProfile profile_;
    FamilySession session_;
};

TEST_F(SessionWithAFault, NotesTheFaultClearsItResyncsAndTracksOn) {
    session_.KeepTracking(true);
    const double decBefore = session_.Sim().Core().Status().haDec.decDeg;
    EXPECT_FALSE(session_.Advance("tracking", 10.0));
    EXPECT_NEAR(session_.Sim().Now(), 10.6, 1e-6); // the whole time, the fault's second included
    ASSERT_EQ(session_.Faults().size(), 1u);
    EXPECT_THAT(session_.Faults()[0], testing::StartsWith("tracking: "));
    EXPECT_THAT(session_.Faults()[0], testing::HasSubstr("position reports stopped"));
    const mount::MountStatus& st = session_.Sim().Core().Status();
    EXPECT_EQ(st.mode, MountMode::Tracking);
    EXPECT_TRUE(st.synced);
    EXPECT_NEAR(st.haDec.decDeg, decBefore, 0.01); // synced where it stopped
    EXPECT_GT(st.raError.samples, 0u);
}

TEST_F(SessionWithAFault, WithoutTrackingItStandsAfterTheFaultAndAPhaseEndsWhenItsConditionHolds) {
    EXPECT_FALSE(session_.Advance("goto", 5.0, [](const MountSimulation& s) { return s.Now() > 100.0; }));
    ASSERT_EQ(session_.Faults().size(), 1u);
    EXPECT_THAT(session_.Faults()[0], testing::StartsWith("goto: "));
    EXPECT_EQ(session_.Sim().Core().Status().mode, MountMode::Idle);
    EXPECT_TRUE(session_.Sim().Core().Status().synced);
    EXPECT_TRUE(session_.Advance("goto", 5.0, [](const MountSimulation& s) { return s.Now() >= 6.0; }));
    EXPECT_NEAR(session_.Sim().Now(), 6.0, 1e-6);
    EXPECT_EQ(session_.Faults().size(), 1u);
}

} // namespace
} // namespace bench
