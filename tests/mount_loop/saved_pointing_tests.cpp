// Where a run leaves the mount: kept exactly in the parameter table, and taken up again only when the counts
// say the mount has not moved.
#include "params.h"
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
    const double julianDay = 2'460'400.75;
    const double longitude = -70.4;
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
        const auto target = mount::ResumeTarget(c.pointing, c.ra, c.de, julianDay, longitude, 100.0);
        ASSERT_EQ(target.has_value(), c.resumes);
        if (!target)
            continue;
        // The target stands at the saved hour angle and declination at that moment.
        const mount::Equatorial ofDate = mount::J2000ToDate(*target, julianDay);
        const double lst = mount::LocalSiderealHours(julianDay, longitude);
        EXPECT_NEAR(mount::HourAngleHours(lst, ofDate.raHours), saved.haHours, 1e-6);
        EXPECT_NEAR(ofDate.decDeg, saved.decDeg, 1e-5);
    }
}

} // namespace
