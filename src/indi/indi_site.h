#pragma once
// The site as INDI's GEOGRAPHIC_COORD carries it (longitude 0 to 360° east) against [mount]'s (-180 to
// 180° east), and when two sites are the same place: clients such as Ekos send theirs on every connection,
// and a round trip through 0..360 and a client's formats changes the last digits.
#include "mount_settings.h"

namespace indi_driver {

mount::SiteSettings SiteFromIndi(double latitudeDeg, double longitudeDeg, double elevationM);
// The longitude as INDI shows it, 0 to 360° east.
double IndiLongitude(double eastLongitudeDeg);
// Within a millionth of a degree (a tenth of a metre) and a centimetre of elevation.
bool SameSite(const mount::SiteSettings& a, const mount::SiteSettings& b);

} // namespace indi_driver
