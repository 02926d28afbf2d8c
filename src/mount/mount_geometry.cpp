/*
 * Converts axis counts to hour angle and declination and back, by way of axis angles that are
 * linear in the counts. SetHome and Sync each store one reference per axis, a count and the angle
 * it stands for. PointingAt, CountsFor and MeridianExcessHours measure from that reference, so one
 * of the two has to run before their results mean anything. Reachable and SideForGoto need only
 * the sky position, the mount type and the meridian limit.
 */
#include "mount_geometry.h"

#include "astronomy.h"

#include <algorithm>
#include <cmath>

namespace mount {

namespace {

constexpr double kArcsecPerRevolution = 1'296'000.0;

// The RA axis angle stays within 12 h of the counterweight-down angle -6 h.
double IntoRaAxisWindow(double hours) {
    // Shifting by 18 before wrapping moves the wrap point to -18 h: 7 h becomes 25, wraps to 1 and
    // comes out as -17 h, the same axis position.
    return NormalizeHours24(hours + 18.0) - 18.0;
}

// The DE axis angle stays within 180° of the pole's, `pole` (90°, or -90° on a southern site): [-90, 270) in
// the north, [-270, 90) in the south. Between the pole and the equator on the near side is the normal form,
// beyond the pole the form over the pole.
double IntoDeAxisWindow(double degrees, double pole) {
    // std::fmod keeps the sign of its first operand, hence the correction below. With the pole at
    // 90°, an angle of -100° gives -10, then 350, and comes out as 260°; 280° gives 370, then 10,
    // and comes out as -80°.
    double d = std::fmod(degrees - pole + 180.0, 360.0);
    if (d < 0)
        d += 360.0;
    return d + pole - 180.0;
}

bool OverThePole(double deAxisDeg, double pole) {
    // Exactly at the pole counts as the normal form, so a mount at home reads as not over the
    // pole.
    return pole > 0.0 ? deAxisDeg > pole : deAxisDeg < pole;
}

// The declination of a DE axis angle over the pole (180° - angle, brought into [-90, 90]).
double DecOverThePole(double deAxisDeg) {
    // In the north 140° gives 40° directly, while 260° gives -80° without a wrap; in the south
    // -120° gives 300 and wraps to -60°.
    const double dec = 180.0 - deAxisDeg;
    return dec > 90.0 ? dec - 360.0 : dec < -90.0 ? dec + 360.0 : dec;
}

struct AxisAngles {
    double raHours;
    double deDeg;
};

// The same sky position has two solutions. Hour angle 3 h and declination 40° in the north are RA
// 3 h, DE 40° in the normal form, and RA -9 h, DE 140° over the pole.
AxisAngles AnglesFor(const HaDec& sky, bool overThePole, double pole) {
    if (overThePole)
        return {IntoRaAxisWindow(sky.haHours - 12.0), IntoDeAxisWindow(180.0 - sky.decDeg, pole)};
    return {IntoRaAxisWindow(sky.haHours), IntoDeAxisWindow(sky.decDeg, pole)};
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

// The angle is not wrapped here: after more than a turn it runs past the window, and each caller
// wraps it as it needs.
double MountGeometry::RaAxisHours(double counts) const {
    return raZeroAxisHours_ +
           settings_.ra.direction * (counts - raZeroCounts_) * 24.0 / settings_.ra.countsPerRevolution;
}

double MountGeometry::DeAxisDeg(double counts) const {
    return deZeroAxisDeg_ +
           settings_.de.direction * (counts - deZeroCounts_) * 360.0 / settings_.de.countsPerRevolution;
}

void MountGeometry::SetHome(const AxisCounts& counts, bool southern) {
    raZeroCounts_ = counts.ra;
    raZeroAxisHours_ = settings_.type == MountType::Fork ? 0.0 : -6.0;
    deZeroCounts_ = counts.de;
    // Only SetHome sets the pole, and Sync, PointingAt and CountsFor all build their DE window
    // around it. On a southern site it must therefore run before Sync, which it would also undo if
    // called later.
    poleAxisDeg_ = southern ? -90.0 : 90.0;
    deZeroAxisDeg_ = poleAxisDeg_;
    homed_ = true;
    synced_ = false;
}

void MountGeometry::Sync(const AxisCounts& counts, const HaDec& sky, PierSide side) {
    const bool overThePole = settings_.type == MountType::GermanEquatorial && side == PierSide::East;
    const AxisAngles angles = AnglesFor(sky, overThePole, poleAxisDeg_);
    raZeroCounts_ = counts.ra;
    raZeroAxisHours_ = angles.raHours;
    deZeroCounts_ = counts.de;
    deZeroAxisDeg_ = angles.deDeg;
    synced_ = true;
}

Pointing MountGeometry::PointingAt(const AxisCounts& counts) const {
    const double de = IntoDeAxisWindow(DeAxisDeg(counts.de), poleAxisDeg_);
    // The RA angle can stay unwrapped, as NormalizeHours12 removes whole turns below. With the
    // default scale and a northern home at counts 0, a DE count of 1,200,000 is 50° past the pole:
    // axis 140°, declination 40°, side East, and the RA axis at -6 h reads as hour angle 6 h.
    const double ra = RaAxisHours(counts.ra);
    const bool overThePole = OverThePole(de, poleAxisDeg_);
    Pointing p;
    p.sky.decDeg = overThePole ? DecOverThePole(de) : de;
    p.sky.haHours = NormalizeHours12(overThePole ? ra + 12.0 : ra);
    if (settings_.type == MountType::GermanEquatorial)
        p.pierSide = overThePole ? PierSide::East : PierSide::West;
    return p;
}

AxisCounts MountGeometry::CountsFor(const HaDec& sky, PierSide side) const {
    const bool overThePole = settings_.type == MountType::GermanEquatorial && side == PierSide::East;
    AxisAngles angles = AnglesFor(sky, overThePole, poleAxisDeg_);
    if (settings_.type == MountType::Fork)
        angles.raHours = NormalizeHours12(sky.haHours);
    // Solves RaAxisHours and DeAxisDeg for the counts. Multiplying by the direction undoes it only
    // because it is +1 or -1. From a northern home at counts 0 with default scales, hour angle 3 h
    // and declination 40° on the East side need -3 h and +50°, which is -1,080,000 and 1,200,000
    // counts.
    return {raZeroCounts_ + settings_.ra.direction * (angles.raHours - raZeroAxisHours_) *
                                settings_.ra.countsPerRevolution / 24.0,
            deZeroCounts_ + settings_.de.direction * (angles.deDeg - deZeroAxisDeg_) *
                                settings_.de.countsPerRevolution / 360.0};
}

double MountGeometry::MeridianExcessHours(const AxisCounts& counts) const {
    if (settings_.type == MountType::Fork)
        return -12.0;
    const double axis = IntoRaAxisWindow(RaAxisHours(counts.ra));
    // The allowed range is -12 h to 0 h, widened by the limit at both ends, and the larger term
    // belongs to the nearer end. With a limit of 0.25 h, an axis at 0.5 h or at -12.5 h is 0.25 h
    // beyond, and one at -6 h gives -6.25.
    return std::max(axis - settings_.meridianLimitHours, -12.0 - settings_.meridianLimitHours - axis);
}

bool MountGeometry::Reachable(const HaDec& sky, PierSide side) const {
    if (settings_.type == MountType::Fork)
        return true;
    if (side == PierSide::Unknown)
        return false;
    const double axis = AnglesFor(sky, side == PierSide::East, poleAxisDeg_).raHours;
    // Must stay the same range as in MeridianExcessHours, ends included, or a goto could end where
    // the excess is already positive.
    return axis >= -12.0 - settings_.meridianLimitHours && axis <= settings_.meridianLimitHours;
}

PierSide MountGeometry::SideForGoto(const HaDec& sky, PierSide current) const {
    if (settings_.type == MountType::Fork)
        return PierSide::Unknown;
    if (current != PierSide::Unknown && Reachable(sky, current))
        return current;
    // With a limit of 0 or more this is the opposite side whenever the current one cannot reach
    // the target. At a limit of 0.25 h, hour angle 0.2 h keeps West, while 0.5 h goes to East,
    // where the axis stands at -11.5 h.
    return NormalizeHours12(sky.haHours) >= 0.0 ? PierSide::East : PierSide::West;
}

AxisCounts MountGeometry::CountsPerSecond(double haArcsecPerSecond, double decArcsecPerSecond,
                                          PierSide side) const {
    // Over the pole the DE axis angle is 180° - dec, so a rise in declination turns the axis the other way.
    const double deSign =
        settings_.type == MountType::GermanEquatorial && side == PierSide::East ? -1.0 : 1.0;
    // Rates need no reference counts, and the 12 h shift over the pole is constant, so the RA sign
    // is the same on both sides. At 8,640,000 counts per revolution, 15 arcseconds per second are
    // 100 counts per second.
    return {settings_.ra.direction * haArcsecPerSecond * settings_.ra.countsPerRevolution /
                kArcsecPerRevolution,
            deSign * settings_.de.direction * decArcsecPerSecond * settings_.de.countsPerRevolution /
                kArcsecPerRevolution};
}

} // namespace mount
