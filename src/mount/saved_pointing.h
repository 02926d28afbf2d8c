#pragma once
// Where the mount pointed when the last run ended, kept in the controller's section of the configuration
// file: its continuous counts and the hour angle, declination and pier side they stood for. A mount that
// stands still keeps that relation while the sky turns, and a controller that stayed powered keeps its
// counts, so the next run takes up the sync again without a star. Main thread only, like the parameter table.
#include "astronomy.h"
#include "mount_core.h"
#include "mount_geometry.h"
#include "tracking_rates.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mount {

struct SavedPointing {
    bool valid = false;
    // As the controller's 32-bit counters show them (see CounterValue), compared with the next run's counts
    // through the counter.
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

// Puts the parameters into the table (invalid by default), in `section` (the controller's, as
// RegisterMountParams); call before LOAD_PARAM.
void RegisterSavedPointingParams(const std::string& section = kMountSection);
// What the table holds; anything that does not read makes it invalid.
SavedPointing SavedPointingFromParams();
// Writes the values into the table, in `section`; SaveMountSettings then writes them with the rest of it.
void SavedPointingToParams(const SavedPointing& pointing, const std::string& section = kMountSection);

// The same for the tracking state (off by default; anything that does not read is off).
void RegisterSavedTrackingParams(const std::string& section = kMountSection);
SavedTracking SavedTrackingFromParams();
void SavedTrackingToParams(const SavedTracking& tracking, const std::string& section = kMountSection);

// The relation in a status: valid only when the mount is synced.
SavedPointing PointingOf(const MountStatus& status);

// The hour angle and declination to sync on (MountCore::SyncHere) so that the mount, at the counts it
// reports now, takes up the saved relation again: the saved ones, which a standing mount keeps at any time
// (no clock and no sky between, so it holds at home at the pole too). None when nothing valid was saved, or
// when the counts are farther than `toleranceCounts` from the saved ones on either axis: the controller was
// restarted, or the mount moved while nobody watched.
std::optional<HaDec> ResumeTarget(const SavedPointing& saved, std::int64_t raCounts, std::int64_t deCounts,
                                  double toleranceCounts);

} // namespace mount
