#include "mount_geometry.h"

#include "astronomy.h"

#include <cmath>

namespace mount {

namespace {

constexpr double kArcsecPerRevolution = 1'296'000.0;

// The RA axis angle stays within 12 h of the counterweight-down angle -6 h.
double IntoRaAxisWindow(double hours) {
    return NormalizeHours24(hours + 18.0) - 18.0;
}

// The DE axis angle in [-90, 270): up to 90 is the normal form, beyond it the form over the pole.
double IntoDeAxisWindow(double degrees) {
    double d = std::fmod(degrees + 90.0, 360.0);
    if (d < 0)
        d += 360.0;
    return d - 90.0;
}

struct AxisAngles {
    double raHours;
    double deDeg;
};

AxisAngles AnglesFor(const HaDec& sky, bool overThePole) {
    if (overThePole)
        return {IntoRaAxisWindow(sky.haHours - 12.0), 180.0 - sky.decDeg};
    return {IntoRaAxisWindow(sky.haHours), sky.decDeg};
}

} // namespace

const char* PierSideName(PierSide side) {
    switch (side) {
    case PierSide::West:
        return "west";
    case PierSide::East:
        return "east";
    case PierSide::Unknown:
        break;
    }
    return "unknown";
}

double MountGeometry::RaAxisHours(double counts) const {
    return raZeroAxisHours_ +
           settings_.ra.direction * (counts - raZeroCounts_) * 24.0 / settings_.ra.countsPerRevolution;
}

double MountGeometry::DeAxisDeg(double counts) const {
    return deZeroAxisDeg_ +
           settings_.de.direction * (counts - deZeroCounts_) * 360.0 / settings_.de.countsPerRevolution;
}

void MountGeometry::Sync(const AxisCounts& counts, const HaDec& sky, PierSide side) {
    const bool overThePole = settings_.type == MountType::GermanEquatorial && side == PierSide::East;
    const AxisAngles angles = AnglesFor(sky, overThePole);
    raZeroCounts_ = counts.ra;
    raZeroAxisHours_ = angles.raHours;
    deZeroCounts_ = counts.de;
    deZeroAxisDeg_ = angles.deDeg;
    synced_ = true;
}

Pointing MountGeometry::PointingAt(const AxisCounts& counts) const {
    const double de = IntoDeAxisWindow(DeAxisDeg(counts.de));
    const double ra = RaAxisHours(counts.ra);
    const bool overThePole = de > 90.0;
    Pointing p;
    p.sky.decDeg = overThePole ? 180.0 - de : de;
    p.sky.haHours = NormalizeHours12(overThePole ? ra + 12.0 : ra);
    if (settings_.type == MountType::GermanEquatorial)
        p.pierSide = overThePole ? PierSide::East : PierSide::West;
    return p;
}

AxisCounts MountGeometry::CountsFor(const HaDec& sky, PierSide side) const {
    const bool overThePole = settings_.type == MountType::GermanEquatorial && side == PierSide::East;
    AxisAngles angles = AnglesFor(sky, overThePole);
    if (settings_.type == MountType::Fork)
        angles.raHours = NormalizeHours12(sky.haHours);
    return {raZeroCounts_ + settings_.ra.direction * (angles.raHours - raZeroAxisHours_) *
                                settings_.ra.countsPerRevolution / 24.0,
            deZeroCounts_ + settings_.de.direction * (angles.deDeg - deZeroAxisDeg_) *
                                settings_.de.countsPerRevolution / 360.0};
}

bool MountGeometry::Reachable(const HaDec& sky, PierSide side) const {
    if (settings_.type == MountType::Fork)
        return true;
    if (side == PierSide::Unknown)
        return false;
    const double axis = AnglesFor(sky, side == PierSide::East).raHours;
    return axis >= -12.0 - settings_.meridianLimitHours && axis <= settings_.meridianLimitHours;
}

PierSide MountGeometry::SideForGoto(const HaDec& sky, PierSide current) const {
    if (settings_.type == MountType::Fork)
        return PierSide::Unknown;
    if (current != PierSide::Unknown && Reachable(sky, current))
        return current;
    return NormalizeHours12(sky.haHours) >= 0.0 ? PierSide::East : PierSide::West;
}

AxisCounts MountGeometry::CountsPerSecond(double haArcsecPerSecond, double decArcsecPerSecond,
                                          PierSide side) const {
    // Over the pole the DE axis angle is 180° - dec, so a rise in declination turns the axis the other way.
    const double deSign =
        settings_.type == MountType::GermanEquatorial && side == PierSide::East ? -1.0 : 1.0;
    return {settings_.ra.direction * haArcsecPerSecond * settings_.ra.countsPerRevolution /
                kArcsecPerRevolution,
            deSign * settings_.de.direction * decArcsecPerSecond * settings_.de.countsPerRevolution /
                kArcsecPerRevolution};
}

} // namespace mount
