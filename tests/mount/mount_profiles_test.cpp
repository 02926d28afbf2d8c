// The core on mounts unlike the built-in one: calibration finds each mount's figures, late, lost and
// bunched reports never stop it, every goto ends (settled, or reported missed), and an axis meant to stand
// still stays still on a noisy encoder.
#include "mount_rig.h"

#include <cmath>

namespace mount::testing {
namespace {

struct ProfileCase {
    const char* name;
    sim::SimProfile (*profile)();
};

// The worn mount of the README: play on RA, the encoder on the motor, reports that stutter.
sim::SimProfile WornMotorEncoder() {
    sim::SimProfile p = sim::MountSimProfile();
    p.axes[0].backlashCounts = 120;
    for (auto& a : p.axes)
        a.encoder = sim::EncoderSide::Motor;
    p.reportJitterMs = 4;
    p.reportDropout = 0.01;
    p.seed = 7;
    return p;
}

// A coarse encoder behind a slow gear: small gains unlike per direction, a long lag, a large play, a wide
// dead band, noise, and a busy USB host.
sim::SimProfile SlowGear() {
    sim::SimProfile p = sim::MountSimProfile();
    for (auto& a : p.axes) {
        a.countsPerRevolution = 4'000'000;
        a.gainPositive = 2.0;
        a.gainNegative = 1.5;
        a.lagSeconds = 0.25;
        a.backlashCounts = 450;
        a.deadBand = 4;
        a.noiseCounts = 2;
        a.topSpeed = 40'000;
    }
    p.reportJitterMs = 5;
    p.reportDropout = 0.02;
    p.seed = 3;
    return p;
}

// A very fine encoder behind a fast motor with no play, reading 3 counts either way.
sim::SimProfile FineNoisy() {
    sim::SimProfile p = sim::MountSimProfile();
    for (auto& a : p.axes) {
        a.countsPerRevolution = 67'108'864;
        a.gainPositive = 80;
        a.gainNegative = 80;
        a.lagSeconds = 0.02;
        a.backlashCounts = 0;
        a.noiseCounts = 3;
        a.topSpeed = 1'500'000;
    }
    return p;
}

class OnEveryMount : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(OnEveryMount, CalibratesGotosAndTracksWithoutAFault) {
    const sim::SimProfile profile = GetParam().profile();
    Rig rig(SettingsForProfile(profile), profile);
    ASSERT_EQ(rig.Core().StartCalibration(), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Calibrating, 400.0));
    const MountSettings& s = rig.Core().Settings();
    ASSERT_TRUE(s.calibrated) << rig.Status().calibrationProgress << rig.Status().fault;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "RA" : "DE");
        const sim::AxisProfile& hidden = profile.axes[i];
        const AxisSettings& a = i == 0 ? s.ra : s.de;
        EXPECT_NEAR(a.positive.gain, hidden.gainPositive, 0.03 * hidden.gainPositive);
        EXPECT_NEAR(a.negative.gain, hidden.gainNegative, 0.03 * hidden.gainNegative);
        EXPECT_EQ(a.positive.deadBand, hidden.deadBand);
        EXPECT_EQ(a.negative.deadBand, hidden.deadBand);
        EXPECT_NEAR(a.positive.lagSeconds, hidden.lagSeconds, 0.1 * hidden.lagSeconds + 0.005);
        EXPECT_NEAR(a.measured.noiseCounts, hidden.noiseCounts, 1.0);
        const bool visible = hidden.encoder == sim::EncoderSide::Axis && hidden.backlashCounts > 0;
        EXPECT_EQ(a.measured.backlashSeen, visible);
        const double play = visible ? hidden.backlashCounts : 0.0;
        EXPECT_NEAR(a.positive.backlashCounts, play, 0.1 * play + 5.0);
        EXPECT_NEAR(a.negative.backlashCounts, play, 0.1 * play + 5.0);
        const double top =
            std::min(hidden.topSpeed, 32'767 * std::min(hidden.gainPositive, hidden.gainNegative));
        EXPECT_NEAR(a.measured.topSpeedDegPerSecond, top * 360.0 / hidden.countsPerRevolution,
                    0.03 * top * 360.0 / hidden.countsPerRevolution);
    }
    EXPECT_NEAR(s.timing.intervalSeconds, 0.02, 0.0005);
    EXPECT_NEAR(s.timing.jitterSeconds, profile.reportJitterMs / 1000.0, 0.0015);

    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.GotoAt(-2.5, 35.0), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 300.0)) << "the goto never ended";
    const GotoReport& g = rig.Status().lastGoto;
    ASSERT_TRUE(g.finished);
    ASSERT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    // Ended honestly: where it says it reached the target, it did (give or take the noise and the play the
    // encoder cannot see on the motor).
    if (g.reached) {
        for (std::size_t i = 0; i < 2; ++i) {
            // An encoder on the motor sees neither the play nor the worm's periodic error.
            const sim::AxisProfile& a = profile.axes[i];
            const double unseen =
                a.encoder == sim::EncoderSide::Motor
                    ? a.backlashCounts + a.periodicErrorArcsec * a.countsPerRevolution / 1'296'000.0
                    : 0.0;
            const double slack = g.toleranceCounts + a.noiseCounts + 1.0 + unseen;
            EXPECT_NEAR(rig.TrueCounts(i), i == 0 ? g.targetCounts.ra : g.targetCounts.de, slack);
        }
    }

    // Ten minutes of tracking at sidereal: no fault, and DE, meant to stand, does not hunt.
    int deStarts = 0;
    bool deWasDriven = false;
    rig.sim.SetObserver([&](const MountSimulation& sim) {
        const bool driven = sim.LastOutputs().de != 0;
        deStarts += driven && !deWasDriven ? 1 : 0;
        deWasDriven = driven;
    });
    rig.sim.Run(600.0);
    EXPECT_EQ(rig.Status().mode, MountMode::Tracking) << rig.Status().fault;
    EXPECT_LT(deStarts, 10);
}

INSTANTIATE_TEST_SUITE_P(Profiles, OnEveryMount,
                         ::testing::Values(ProfileCase{"WornMotorEncoder", WornMotorEncoder},
                                           ProfileCase{"SlowGear", SlowGear},
                                           ProfileCase{"FineNoisy", FineNoisy}),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

// A goto whose DE axis has stalled (its motor no longer turns) cannot settle: it ends at the settle time
// limit anyway and says how far off it is.
TEST(GotoOnAStalledAxis, EndsAndReportsTheMiss) {
    const sim::SimProfile healthy = sim::MountSimProfile();
    MountSettings settings = CalibratedFromProfile(healthy);
    settings.site = {0.0, 45.0, 0.0};
    sim::SimProfile stalled = healthy;
    stalled.axes[1].gainPositive = 0.0;
    stalled.axes[1].gainNegative = 0.0;
    Rig rig(settings, stalled);
    ASSERT_EQ(rig.SyncAt(-1.0, 20.0), std::nullopt);
    ASSERT_EQ(rig.GotoAt(-1.2, 20.3), std::nullopt);
    ASSERT_TRUE(rig.RunWhile(MountMode::Slewing, 120.0)) << "the goto never ended";
    const GotoReport& g = rig.Status().lastGoto;
    EXPECT_TRUE(g.finished);
    EXPECT_FALSE(g.reached);
    EXPECT_LE(std::fabs(g.errorCounts.ra), g.toleranceCounts);
    // What it reports missing by is what it truly missed by.
    EXPECT_NEAR(g.errorCounts.de, g.targetCounts.de - rig.TrueCounts(1), 3.0);
    EXPECT_GT(std::fabs(g.errorCounts.de), 0.25 * kCountsPerRevolution / 360.0);
}

} // namespace
} // namespace mount::testing
