#pragma once
// Where the mount pointed when the last run ended, kept in the configuration file's [mount] section: its
// continuous counts and the hour angle, declination and pier side they stood for. A mount that stands still
// keeps that relation while the sky turns, and a controller that stayed powered keeps its counts, so the
// next run takes up the sync again without a star. Main thread only, like the parameter table.
#include "astronomy.h"
#include "mount_core.h"
#include "mount_geometry.h"
#include "tracking_rates.h"

#include <cstdint>
#include <optional>

namespace mount {

struct SavedPointing {
    bool valid = false;
    std::int64_t raCounts = 0;
    std::int64_t deCounts = 0;
    double haHours = 0.0;
    double decDeg = 0.0;
    PierSide side = PierSide::Unknown;
    bool operator==(const SavedPointing&) const = default;
};

// How the mount tracked when a client's session let it go (the INDI driver's disconnect or end): the next
// session takes tracking up again with the sync. Kept beside the pointing; zenitrak-cli neither reads nor
// keeps it, so a run of its own leaves tracking off for the next session.
struct SavedTracking {
    bool on = false;
    TrackRate rate = TrackRate::Sidereal;
    double customRaArcsecPerSecond = kSiderealArcsecPerSecond; // the custom rates, kept whatever the mode
    double customDeArcsecPerSecond = 0.0;
    bool operator==(const SavedTracking&) const = default;
};

// Puts the parameters into the table (invalid by default); call before LOAD_PARAM, as RegisterMountParams.
void RegisterSavedPointingParams();
// What the table holds; anything that does not read makes it invalid.
SavedPointing SavedPointingFromParams();
// Writes the values into the table; SaveMountSettings then writes them with the rest of [mount].
void SavedPointingToParams(const SavedPointing& pointing);

// The same for the tracking state (off by default; anything that does not read is off).
void RegisterSavedTrackingParams();
SavedTracking SavedTrackingFromParams();
void SavedTrackingToParams(const SavedTracking& tracking);

// The relation in a status: valid only when the mount is synced.
SavedPointing PointingOf(const MountStatus& status);

// The J2000 place to sync on at `julianDay` so that the mount, at the counts it reports now, takes up the
// saved relation again. None when nothing valid was saved, or when the counts are farther than
// `toleranceCounts` from the saved ones on either axis: the controller was restarted, or the mount moved
// while nobody watched.
std::optional<Equatorial> ResumeTarget(const SavedPointing& saved, std::int64_t raCounts,
                                       std::int64_t deCounts, double julianDay, double eastLongitudeDeg,
                                       double toleranceCounts);

} // namespace mount
