/*
 * Shifts longitudes between the 0 to 360 and -180 to 180 ranges, and compares sites within fixed
 * tolerances.
 */
#include "indi_site.h"

#include <cmath>

namespace indi_driver {

namespace {

constexpr double kSameDeg = 1e-6;
constexpr double kSameElevationM = 0.01;

} // namespace

mount::SiteSettings SiteFromIndi(double latitudeDeg, double longitudeDeg, double elevationM) {
    // Takes off one turn at most: 190 becomes -170, while exactly 180 stays.
    return {longitudeDeg > 180.0 ? longitudeDeg - 360.0 : longitudeDeg, latitudeDeg, elevationM};
}

double IndiLongitude(double eastLongitudeDeg) {
    return eastLongitudeDeg < 0.0 ? eastLongitudeDeg + 360.0 : eastLongitudeDeg;
}

bool SameSite(const mount::SiteSettings& a, const mount::SiteSettings& b) {
    // Longitudes compared around the circle: 180° east and 180° west are one meridian.
    const double longitude = std::remainder(a.longitudeDeg - b.longitudeDeg, 360.0);
    // For 179.9999999 and -179.9999999 the remainder is about -0.0000002, not 359.9999998, so they
    // match.
    return std::fabs(a.latitudeDeg - b.latitudeDeg) <= kSameDeg && std::fabs(longitude) <= kSameDeg &&
           std::fabs(a.elevationM - b.elevationM) <= kSameElevationM;
}

} // namespace indi_driver
