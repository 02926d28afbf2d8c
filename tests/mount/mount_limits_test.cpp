#include "mount_limits.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace mount;

TEST(Limits, AltitudeOfKnownPlaces) {
    // On the meridian the altitude is 90° - |latitude - dec|; the pole stands at the latitude.
    EXPECT_NEAR(AltitudeDeg(0.0, 50.0, 50.0), 90.0, 1e-9);
    EXPECT_NEAR(AltitudeDeg(0.0, 0.0, 50.0), 40.0, 1e-9);
    EXPECT_NEAR(AltitudeDeg(5.0, 90.0, 50.0), 50.0, 1e-9);
    EXPECT_NEAR(AltitudeDeg(12.0, 0.0, 50.0), -40.0, 1e-9);
    // Six hours from the meridian on the equator, a star sits on the horizon at any latitude.
    EXPECT_NEAR(AltitudeDeg(6.0, 0.0, -33.0), 0.0, 1e-9);
}

struct LimitCase {
    const char* name;
    HaDec sky;
    std::optional<std::string> reason;
};

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, TargetsOutsideAreRefusedWithTheReason) {
    LimitSettings limits;
    limits.haMinHours = -6.0;
    limits.haMaxHours = 6.0;
    limits.decMinDeg = -30.0;
    limits.decMaxDeg = 85.0;
    limits.minAltitudeDeg = 10.0;
    limits.latitudeDeg = 48.0;
    EXPECT_EQ(OutsideLimits(limits, GetParam().sky), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Limits,
    testing::Values(
        LimitCase{"Inside", {1.0, 40.0}, std::nullopt},
        LimitCase{"EastOfHourAngle", {-6.5, 40.0}, "hour angle -6.50 h is east of the limit -6.00 h"},
        LimitCase{"WestOfHourAngle", {6.25, 40.0}, "hour angle 6.25 h is west of the limit 6.00 h"},
        LimitCase{"BelowDeclination", {0.0, -31.0}, "declination -31.00° is below the limit -30.00°"},
        LimitCase{"AboveDeclination", {0.0, 86.0}, "declination 86.00° is above the limit 85.00°"},
        // Inside the axis limits, but low in the east.
        LimitCase{"LowInTheEast", {-5.0, -10.0}, "altitude 2.38° is below the limit 10.00°"},
        // On the meridian at dec -28°: 14° up, inside.
        LimitCase{"LowButAboveTheLimit", {0.0, -28.0}, std::nullopt}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(Limits, AltitudeLimitCanBeSwitchedOff) {
    LimitSettings limits;
    limits.latitudeDeg = 48.0;
    limits.minAltitudeDeg = 10.0;
    const HaDec low{-5.0, -10.0};
    EXPECT_TRUE(OutsideLimits(limits, low).has_value());
    limits.altitudeLimitOn = false;
    EXPECT_EQ(OutsideLimits(limits, low), std::nullopt);
}

} // namespace
