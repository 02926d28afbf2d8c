#pragma once
// Counts on the two axes against hour angle and declination, for a German equatorial mount (with its pier
// side) or a fork mount.
//
// Axis angles: the RA axis angle in hours and the DE axis angle in degrees, growing with the counts when the
// axis direction is +1. The home ties the counts to the axis angles without a star: at home the counterweight
// hangs down (RA axis -6 h) and the tube points at the site's celestial pole (DE axis 90°, or -90° on a
// southern site, where the pole is the south one); a fork's home is the pole with the RA axis at hour angle
// 0. From there the pier side always follows from the DE axis angle. A sync then corrects the pointing on the
// side the axes show: it ties one count pair to one sky position and pier side. Pier side is the side of the
// pier the tube is on:
//   West ("normal"):      DE axis angle = dec,         RA axis angle = HA;       used east of the meridian.
//   East ("over the pole"): DE axis angle = 180° - dec, RA axis angle = HA - 12 h; used west of the meridian.
// So the counterweight hangs straight down at an RA axis angle of -6 h on both sides, and the RA axis angle
// always lies within 12 h of that, in [-18 h, 6 h). A fork mount always uses the normal form and has no pier
// side (PierSide::Unknown).
#include "astronomy.h"

#include <cstdint>

namespace mount {

enum class MountType : std::uint8_t { GermanEquatorial, Fork };
enum class PierSide : std::uint8_t { West, East, Unknown };

const char* PierSideName(PierSide side);

struct AxisScale {
    double countsPerRevolution = 8'640'000.0;
    int direction = 1; // +1: counts grow with the axis angle; -1: they fall
    bool operator==(const AxisScale&) const = default;
};

struct GeometrySettings {
    MountType type = MountType::GermanEquatorial;
    AxisScale ra;
    AxisScale de;
    // How far past the meridian (in hours) a German mount may point before it must flip; also the hysteresis
    // that keeps a goto just across the meridian from flipping.
    double meridianLimitHours = 0.25;
};

struct AxisCounts {
    double ra = 0.0;
    double de = 0.0;
};

struct Pointing {
    HaDec sky;
    PierSide pierSide = PierSide::Unknown;
};

class MountGeometry {
public:
    explicit MountGeometry(GeometrySettings settings = {}) : settings_(settings) {}

    const GeometrySettings& Settings() const { return settings_; }
    // New scales and limits; the home and the sync stay tied to the same counts.
    void SetSettings(const GeometrySettings& settings) { settings_ = settings; }

    // The mount stands at home at `counts`; `southern`: the site lies south of the equator. Forgets a sync.
    void SetHome(const AxisCounts& counts, bool southern);
    // The mount at `counts` points at `sky` on `side` (ignored on a fork mount). A German mount's side must
    // be East or West.
    void Sync(const AxisCounts& counts, const HaDec& sky, PierSide side);
    bool IsSynced() const { return synced_; }
    // The counts are tied to the sky, by the home or a sync.
    bool KnowsPointing() const { return synced_ || homed_; }

    // Where the mount points at `counts` (estimates between reports may be fractional).
    Pointing PointingAt(const AxisCounts& counts) const;
    // The counts that point at `sky` on `side` (the normal form on a fork mount).
    AxisCounts CountsFor(const HaDec& sky, PierSide side) const;

    // Whether a German mount can point at `sky` on `side` within the meridian limit.
    bool Reachable(const HaDec& sky, PierSide side) const;
    // The side a goto to `sky` ends on: the current one while it can reach the target, else the other (the
    // meridian flip). Without a current side, the side that keeps the counterweight down. Unknown on a fork.
    PierSide SideForGoto(const HaDec& sky, PierSide current) const;

    // How far the RA axis at `counts` stands past the meridian limit of its side, in hours: 0 or less within
    // it (the range a goto may end in, see Reachable); always within on a fork.
    double MeridianExcessHours(const AxisCounts& counts) const;

    // Axis rates in counts per second that move the pointing by `haArcsecPerSecond` in hour angle and
    // `decArcsecPerSecond` in declination on `side` (sidereal tracking is a positive hour-angle rate).
    AxisCounts CountsPerSecond(double haArcsecPerSecond, double decArcsecPerSecond, PierSide side) const;

private:
    double RaAxisHours(double counts) const;
    double DeAxisDeg(double counts) const;

    GeometrySettings settings_;
    bool synced_ = false;
    bool homed_ = false;
    double poleAxisDeg_ = 90.0; // the DE axis angle at the pole: -90 on a southern site
    double raZeroCounts_ = 0.0;
    double raZeroAxisHours_ = 0.0;
    double deZeroCounts_ = 0.0;
    double deZeroAxisDeg_ = 0.0;
};

} // namespace mount
