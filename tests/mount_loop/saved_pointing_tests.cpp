// Where a run leaves the mount: kept exactly in the parameter table, and taken up again only when the counts
// say the mount has not moved.
#include "mount_rig.h"
#include "params.h"
#include "report_format.h"
#include "saved_pointing.h"

#include <gmock/gmock.h>

namespace {

class SavedPointingTable : public ::testing::Test {
protected:
    void SetUp() override {
        params::PARAM_LIST.clear();
        params::PARAM_LEN = 0;
    }
};

TEST_F(SavedPointingTable, RoundTripIsExactAndDefaultsToNothingSaved) {
    mount::RegisterSavedPointingParams();
    EXPECT_FALSE(mount::SavedPointingFromParams().valid);
    const mount::SavedPointing saved{true,
                                     -9'000'000'001LL,
                                     4'294'967'296LL,
                                     -5.866030035891526,
                                     -5.373341280174799,
                                     mount::PierSide::East};
    mount::SavedPointingToParams(saved);
    EXPECT_EQ(mount::SavedPointingFromParams(), saved);
    // Hand-edited nonsense is no pointing at all.
    params::PARAM_LIST[static_cast<std::size_t>(params::GET_PARAM_INDEX("MountPointingHa"))].VALUE = "5h";
    EXPECT_FALSE(mount::SavedPointingFromParams().valid);
}

// The tracking state beside the pointing: exact in every mode, off when nothing (or nonsense) is saved.
TEST_F(SavedPointingTable, TrackingRoundTripsAndAnythingUnreadIsOff) {
    mount::RegisterSavedTrackingParams();
    EXPECT_EQ(mount::SavedTrackingFromParams(), mount::SavedTracking{});
    for (const mount::TrackRate rate : {mount::TrackRate::Sidereal, mount::TrackRate::Solar,
                                        mount::TrackRate::Lunar, mount::TrackRate::Custom}) {
        const mount::SavedTracking saved{true, rate, 14.123456789012345, -0.3};
        mount::SavedTrackingToParams(saved);
        EXPECT_EQ(mount::SavedTrackingFromParams(), saved);
    }
    const struct {
        const char* name;
        const char* value;
    } nonsense[] = {{"MountPointingTracking", "yes"},
                    {"MountPointingTrackRate", "king"},
                    {"MountPointingCustomRaRate", "nan"},
                    {"MountPointingCustomDeRate", "1x"}};
    for (const auto& n : nonsense) {
        SCOPED_TRACE(n.name);
        mount::SavedTrackingToParams({true, mount::TrackRate::Custom, 10.0, 20.0});
        params::PARAM_LIST[static_cast<std::size_t>(params::GET_PARAM_INDEX(n.name))].VALUE = n.value;
        EXPECT_FALSE(mount::SavedTrackingFromParams().on);
    }
}

TEST(SavedPointing, ResumesOnlyWhenTheCountsHaveNotMoved) {
    const mount::SavedPointing saved{true, 1000, -2000, 2.5, 40.0, mount::PierSide::West};
    const struct {
        const char* what;
        mount::SavedPointing pointing;
        std::int64_t ra;
        std::int64_t de;
        bool resumes;
    } cases[] = {
        {"unchanged", saved, 1000, -2000, true},      {"within the tolerance", saved, 1100, -2100, true},
        {"ra moved", saved, 1101, -2000, false},      {"de moved", saved, 1000, -1899, false},
        {"restarted controller", saved, 0, 0, false}, {"nothing saved", mount::SavedPointing{}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto target = mount::ResumeTarget(c.pointing, c.ra, c.de, 100.0);
        ASSERT_EQ(target.has_value(), c.resumes);
        if (!target)
            continue;
        // The saved hour angle and declination themselves: a standing mount keeps them at any time.
        EXPECT_EQ(target->haHours, saved.haHours);
        EXPECT_EQ(target->decDeg, saved.decDeg);
    }
}

// The controller's counters as a controller would show them that was powered up elsewhere: each report's
// 24-bit positions and 32-bit status positions moved on by `offset`, wrapping as the counters do.
void ShiftCounters(std::vector<mount::TimedReport>& reports, const std::array<std::uint32_t, 2>& offset) {
    for (mount::TimedReport& report : reports) {
        hid::THidData& p = report.payload;
        if (p[0] == hal::KIND_POSITION) {
            for (std::size_t axis = 0; axis < 2; ++axis) {
                const std::size_t at = 2 + 3 * axis;
                const std::uint32_t raw =
                    (std::uint32_t{p[at]} << 16) | (std::uint32_t{p[at + 1]} << 8) | p[at + 2];
                const std::uint32_t shifted = (raw + offset[axis]) & 0xFFFFFF;
                for (std::size_t b = 0; b < 3; ++b)
                    p[at + b] = static_cast<std::uint8_t>(shifted >> (8 * (2 - b)));
            }
        } else if (p[0] == hal::KIND_STATUS && p[7] <= 1) {
            std::uint32_t raw = 0;
            for (std::size_t b = 1; b <= 4; ++b)
                raw = (raw << 8) | p[b];
            raw += offset[p[7]];
            for (std::size_t b = 1; b <= 4; ++b)
                p[b] = static_cast<std::uint8_t>(raw >> (8 * (4 - b)));
        }
    }
}

// A controller whose counters pass +2^31 during a run (they wrap to -2^31): the park position and the
// pointing kept for the next run are found again there, where the counters read negative.
TEST_F(SavedPointingTable, ParkAndPointingResumeAcrossTheCounterWrap) {
    using namespace mount::testing;
    // Both counters start 100,000 counts below +2^31; the goto moves both up by over 300,000.
    const std::array<std::uint32_t, 2> start{0x80000000u - 100'000u, 0x80000000u - 100'000u};
    mount::SavedPointing left;
    mount::MountSettings settings;
    std::array<std::uint32_t, 2> counters{};
    {
        Rig first(CalibratedSettings(), sim::MountSimProfile(),
                  [&](std::vector<mount::TimedReport>& r) { ShiftCounters(r, start); });
        ASSERT_TRUE(first.Status().positionsValid);
        ASSERT_EQ(first.SyncAt(-1.0, 20.0), std::nullopt);
        ASSERT_EQ(first.GotoAt(-0.5, 30.0), std::nullopt);
        ASSERT_TRUE(first.RunWhile(mount::MountMode::Slewing, 60.0));
        first.Core().Abort();
        first.sim.Run(1.0);
        ASSERT_EQ(first.Status().mode, mount::MountMode::Idle);
        ASSERT_GT(first.Status().raCounts, std::int64_t{1} << 31);
        ASSERT_GT(first.Status().deCounts, std::int64_t{1} << 31);
        ASSERT_EQ(first.Core().SetParkHere(), std::nullopt);
        // Kept as a run keeps them: through the parameter table.
        mount::RegisterMountParams();
        mount::RegisterSavedPointingParams();
        mount::MountSettingsToParams(first.Core().Settings());
        mount::SavedPointingToParams(mount::PointingOf(first.Status()));
        settings = mount::MountSettingsFromParams();
        left = mount::SavedPointingFromParams();
        ASSERT_TRUE(left.valid);
        // The counters as they stand now, for the next run to start from.
        for (std::size_t axis = 0; axis < 2; ++axis)
            counters[axis] =
                start[axis] + static_cast<std::uint32_t>(first.sim.Plant().Axis(axis).EncoderCount());
    }
    Rig second(settings, sim::MountSimProfile(),
               [&](std::vector<mount::TimedReport>& r) { ShiftCounters(r, counters); });
    ASSERT_TRUE(second.Status().positionsValid);
    // The counters read negative now: the counts start there.
    ASSERT_LT(second.Status().raCounts, 0);
    ASSERT_LT(second.Status().deCounts, 0);
    EXPECT_TRUE(
        mount::ResumeTarget(left, second.Status().raCounts, second.Status().deCounts, 100.0).has_value());
    // Parking goes to where the mount stands already, not 2^32 counts away.
    const double ra = second.TrueCounts(0);
    const double de = second.TrueCounts(1);
    ASSERT_EQ(second.Core().Park(), std::nullopt);
    ASSERT_TRUE(second.RunWhile(mount::MountMode::Parking, 30.0));
    EXPECT_EQ(second.Status().mode, mount::MountMode::Parked) << second.Status().fault;
    EXPECT_NEAR(second.TrueCounts(0), ra, 2'000.0);
    EXPECT_NEAR(second.TrueCounts(1), de, 2'000.0);
}

} // namespace
