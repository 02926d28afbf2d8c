// The site between INDI's 0..360° longitudes and [mount]'s -180..180°, and the same place sent again as the
// same site, whatever its last digits.
#include "indi_site.h"

#include <gtest/gtest.h>

namespace indi_driver {
namespace {

TEST(IndiSite, LongitudesGoBothWays) {
    const struct {
        double indi;
        double mount;
    } cases[] = {{0.0, 0.0}, {13.4, 13.4}, {180.0, 180.0}, {180.5, -179.5}, {288.9, 288.9 - 360.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.indi);
        const mount::SiteSettings site = SiteFromIndi(-33.9, c.indi, 25.0);
        EXPECT_EQ(site.longitudeDeg, c.mount);
        EXPECT_EQ(site.latitudeDeg, -33.9);
        EXPECT_EQ(site.elevationM, 25.0);
        EXPECT_NEAR(IndiLongitude(site.longitudeDeg), c.indi, 1e-12);
    }
}

TEST(IndiSite, SameSiteToleratesTheLastDigitsOnly) {
    const mount::SiteSettings kept{-71.1, 40.5, 350.0};
    const struct {
        const char* what;
        mount::SiteSettings sent;
        bool same;
    } cases[] = {
        {"the very same", kept, true},
        {"through INDI's 0..360", SiteFromIndi(40.5, IndiLongitude(-71.1), 350.0), true},
        {"a longitude's last digits", {-71.1 + 4e-7, 40.5, 350.0}, true},
        {"across 180°", {180.0, 0.0, 0.0}, false},
        {"another longitude", {-71.1 + 1e-4, 40.5, 350.0}, false},
        {"another latitude", {-71.1, 40.5 - 1e-4, 350.0}, false},
        {"another elevation", {-71.1, 40.5, 351.0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SameSite(c.sent, kept), c.same);
    }
    // 180° east and west are the same meridian.
    EXPECT_TRUE(SameSite({180.0, 10.0, 0.0}, {-180.0, 10.0, 0.0}));
}

} // namespace
} // namespace indi_driver
