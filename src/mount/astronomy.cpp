#include "astronomy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace mount {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kHourToRad = std::numbers::pi / 12.0;
constexpr double kArcsecToRad = kDegToRad / 3600.0;
constexpr double kSecondsPerDay = 86'400.0;
constexpr double kUnixEpochJulianDay = 2'440'587.5;
// TT - UTC for a date ERFA refuses (none a mount meets): the value since 2017.
constexpr double kFallbackTtMinusUtcSeconds = 69.184;

using Vector = std::array<double, 3>;

// A place exactly on a pole has no longitude. Taken a hair (36 microarcseconds) off it, its vector keeps the
// longitude through the conversions and back (to a tenth of an arcsecond), so a round trip gives back the
// right ascension or hour angle a mount at home reports.
constexpr double kNearestPoleDeg = 90.0 - 1e-8;
double OffThePole(double decDeg) {
    return std::clamp(decDeg, -kNearestPoleDeg, kNearestPoleDeg);
}

struct TwoPartDay {
    double day = 0.0;
    double fraction = 0.0;
};

TwoPartDay TtOfUtc(TwoPartDay utc) {
    TwoPartDay tai;
    TwoPartDay tt;
    if (eraUtctai(utc.day, utc.fraction, &tai.day, &tai.fraction) < 0 ||
        eraTaitt(tai.day, tai.fraction, &tt.day, &tt.fraction) != 0)
        return {utc.day, utc.fraction + kFallbackTtMinusUtcSeconds / kSecondsPerDay};
    return tt;
}

Vector ToVector(double longitudeRad, double latitudeRad) {
    Vector v;
    eraS2c(longitudeRad, latitudeRad, v.data());
    return v;
}

// An observed place as a vector in the frame that turns with the Earth: longitude -HA, so that the frame
// follows from the CIRS one by a turn about the pole by the local Earth rotation angle.
Vector ObservedVector(const HaDec& p) {
    return ToVector(-p.haHours * kHourToRad, p.decDeg * kDegToRad);
}

Equatorial EquatorialOf(const Vector& v) {
    double longitude = 0.0;
    double latitude = 0.0;
    eraC2s(const_cast<double*>(v.data()), &longitude, &latitude);
    return {NormalizeHours24(longitude / kHourToRad), latitude / kDegToRad};
}

Vector Normalized(const Vector& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Solves forward(x) = target for x, from a first guess: each step moves x by the miss taken back through
// `rotation`, the rotation the forward conversion nearly is (what is left of it, aberration, light
// deflection and refraction, is small or slowly varying, so the steps shrink fast). Working on vectors keeps
// every place sound near the poles of both frames.
template <typename Forward>
Vector Invert(Vector x, const Vector& target, const double (&rotation)[3][3], Forward forward) {
    for (int i = 0; i < 8; ++i) {
        const Vector got = forward(x);
        double miss[3] = {target[0] - got[0], target[1] - got[1], target[2] - got[2]};
        double back[3];
        eraTrxp(const_cast<double(*)[3]>(rotation), miss, back);
        x = Normalized({x[0] + back[0], x[1] + back[1], x[2] + back[2]});
        if (std::fabs(miss[0]) + std::fabs(miss[1]) + std::fabs(miss[2]) < 1e-15)
            break;
    }
    return x;
}

} // namespace

double NormalizeHours24(double hours) {
    double h = std::fmod(hours, 24.0);
    if (h < 0)
        h += 24.0;
    return h >= 24.0 ? 0.0 : h;
}

double NormalizeHours12(double hours) {
    double h = NormalizeHours24(hours + 12.0) - 12.0;
    return h;
}

double NormalizeDegrees180(double degrees) {
    double d = std::fmod(degrees + 180.0, 360.0);
    if (d < 0)
        d += 360.0;
    return d - 180.0;
}

double JulianDay(const UtcTime& utc) {
    double modifiedBase = 0.0;
    double modifiedDay = 0.0;
    eraCal2jd(utc.year, utc.month, utc.day, &modifiedBase, &modifiedDay);
    return modifiedBase + modifiedDay + (utc.hour * 3600.0 + utc.minute * 60.0 + utc.second) / kSecondsPerDay;
}

double JulianDayFromUnixSeconds(double seconds) {
    return kUnixEpochJulianDay + seconds / kSecondsPerDay;
}

double GreenwichMeanSiderealHours(double julianDay) {
    const TwoPartDay tt = TtOfUtc({julianDay, 0.0});
    return NormalizeHours24(eraGmst06(julianDay, 0.0, tt.day, tt.fraction) / kHourToRad);
}

double GreenwichApparentSiderealHours(double julianDay) {
    const TwoPartDay tt = TtOfUtc({julianDay, 0.0});
    return NormalizeHours24(eraGst06a(julianDay, 0.0, tt.day, tt.fraction) / kHourToRad);
}

double LocalSiderealHours(double julianDay, double eastLongitudeDeg) {
    return NormalizeHours24(GreenwichApparentSiderealHours(julianDay) + eastLongitudeDeg / 15.0);
}

double HourAngleHours(double localSiderealHours, double raHours) {
    return NormalizeHours12(localSiderealHours - raHours);
}

double RaFromHourAngle(double localSiderealHours, double hourAngleHours) {
    return NormalizeHours24(localSiderealHours - hourAngleHours);
}

Equatorial J2000ToDate(const Equatorial& j2000, double julianDay) {
    SkyFrame frame({}, 0.0);
    return frame.Apparent(j2000, julianDay);
}

Equatorial DateToJ2000(const Equatorial& ofDate, double julianDay) {
    SkyFrame frame({}, 0.0);
    return frame.J2000OfApparent(ofDate, julianDay);
}

HaDec J2000ToObserved(const Equatorial& j2000, double julianDay, const Observer& observer) {
    SkyFrame frame(observer, 0.0);
    return frame.Observed(j2000, julianDay);
}

Equatorial ObservedToJ2000(const HaDec& observed, double julianDay, const Observer& observer) {
    SkyFrame frame(observer, 0.0);
    return frame.J2000Of(observed, julianDay);
}

// ---- SkyFrame ---------------------------------------------------------------------------------------------

SkyFrame::SkyFrame(const Observer& observer, double refreshSeconds)
    : observer_(observer), refreshSeconds_(refreshSeconds) {}

void SkyFrame::SetObserver(const Observer& observer) {
    if (observer == observer_)
        return;
    observer_ = observer;
    prepared_ = false;
}

void SkyFrame::Prepare(double julianDay, double secondsAfter) {
    // The moment the star-independent parameters are made for: the exact one, or the start of its interval
    // of refreshSeconds (counted from J2000), so that what the core computes does not hang on its history.
    double day = julianDay;
    double seconds = secondsAfter;
    if (refreshSeconds_ > 0.0) {
        const double sinceJ2000 = (julianDay - kJ2000) * kSecondsPerDay + secondsAfter;
        day = kJ2000;
        seconds = std::floor(sinceJ2000 / refreshSeconds_) * refreshSeconds_;
    }
    if (!prepared_ || day != preparedDay_ || seconds != preparedSeconds_) {
        const TwoPartDay utc{day, seconds / kSecondsPerDay};
        const TwoPartDay tt = TtOfUtc(utc);
        eraApci13(tt.day, tt.fraction, &icrsToCirs_, &equationOfOrigins_);
        const Atmosphere& air = observer_.air;
        const EarthOrientation& earth = observer_.earth;
        // No pressure, no refraction: ERFA's refraction constants are then zero.
        eraApio13(utc.day, utc.fraction, earth.ut1MinusUtcSeconds, observer_.eastLongitudeDeg * kDegToRad,
                  observer_.latitudeDeg * kDegToRad, observer_.elevationM, earth.poleXArcsec * kArcsecToRad,
                  earth.poleYArcsec * kArcsecToRad, air.refraction ? air.pressureHpa : 0.0, air.temperatureC,
                  air.relativeHumidity, air.wavelengthMicrons, &cirsToObserved_);
        cirsToApparent_ = cirsToObserved_;
        cirsToApparent_.refa = cirsToApparent_.refb = 0.0;
        cirsToApparent_.diurab = 0.0;
        if (!air.refraction)
            cirsToObserved_ = cirsToApparent_;
        prepared_ = true;
        preparedDay_ = day;
        preparedSeconds_ = seconds;
    }
    // The Earth's rotation at the exact moment.
    const double ut1Seconds = secondsAfter + observer_.earth.ut1MinusUtcSeconds;
    eraAper13(julianDay, ut1Seconds / kSecondsPerDay, &cirsToObserved_);
    eraAper13(julianDay, ut1Seconds / kSecondsPerDay, &cirsToApparent_);
}

HaDec SkyFrame::ObservedWith(const eraASTROM& observedFrame, const Equatorial& j2000) {
    double ri = 0.0;
    double di = 0.0;
    eraAtciq(j2000.raHours * kHourToRad, j2000.decDeg * kDegToRad, 0.0, 0.0, 0.0, 0.0, &icrsToCirs_, &ri,
             &di);
    double azimuth = 0.0;
    double zenithDistance = 0.0;
    double ha = 0.0;
    double dec = 0.0;
    double ra = 0.0;
    eraAtioq(ri, di, const_cast<eraASTROM*>(&observedFrame), &azimuth, &zenithDistance, &ha, &dec, &ra);
    return {NormalizeHours12(ha / kHourToRad), dec / kDegToRad};
}

HaDec SkyFrame::Observed(const Equatorial& j2000, double julianDay, double secondsAfter) {
    Prepare(julianDay, secondsAfter);
    return ObservedWith(cirsToObserved_, {j2000.raHours, OffThePole(j2000.decDeg)});
}

Equatorial SkyFrame::J2000Of(const HaDec& observedPlace, double julianDay, double secondsAfter) {
    Prepare(julianDay, secondsAfter);
    const HaDec observed{observedPlace.haHours, OffThePole(observedPlace.decDeg)};
    // ERFA's own reverse first (its refraction is undone by a simpler model than the forward one), then
    // made exact against the forward conversion.
    double ri = 0.0;
    double di = 0.0;
    eraAtoiq("H", observed.haHours * kHourToRad, observed.decDeg * kDegToRad, &cirsToObserved_, &ri, &di);
    double rc = 0.0;
    double dc = 0.0;
    eraAticq(ri, di, &icrsToCirs_, &rc, &dc);
    double rotation[3][3];
    eraCr(icrsToCirs_.bpn, rotation);
    eraRz(cirsToObserved_.eral, rotation);
    const Vector place = Invert(ToVector(rc, dc), ObservedVector(observed), rotation, [&](const Vector& x) {
        return ObservedVector(ObservedWith(cirsToObserved_, EquatorialOf(x)));
    });
    return EquatorialOf(place);
}

Equatorial SkyFrame::Apparent(const Equatorial& j2000, double julianDay) {
    Prepare(julianDay, 0.0);
    double ri = 0.0;
    double di = 0.0;
    eraAtciq(j2000.raHours * kHourToRad, OffThePole(j2000.decDeg) * kDegToRad, 0.0, 0.0, 0.0, 0.0,
             &icrsToCirs_, &ri, &di);
    // The right ascension from the equinox instead of the CIO.
    return {NormalizeHours24(eraAnp(ri - equationOfOrigins_) / kHourToRad), di / kDegToRad};
}

Equatorial SkyFrame::J2000OfApparent(const Equatorial& ofDate, double julianDay) {
    Prepare(julianDay, 0.0);
    const double ri = ofDate.raHours * kHourToRad + equationOfOrigins_;
    const double di = OffThePole(ofDate.decDeg) * kDegToRad;
    double rc = 0.0;
    double dc = 0.0;
    eraAticq(ri, di, &icrsToCirs_, &rc, &dc);
    const Vector place = Invert(ToVector(rc, dc), ToVector(ri, di), icrsToCirs_.bpn, [&](const Vector& x) {
        const Equatorial j2000 = EquatorialOf(x);
        double r = 0.0;
        double d = 0.0;
        eraAtciq(j2000.raHours * kHourToRad, j2000.decDeg * kDegToRad, 0.0, 0.0, 0.0, 0.0, &icrsToCirs_, &r,
                 &d);
        return ToVector(r, d);
    });
    return EquatorialOf(place);
}

HaDecRate SkyFrame::ObservedRate(const Equatorial& j2000, double julianDay, double halfSpanSeconds) {
    // The star-independent parameters of the middle moment serve both ends: only the Earth's rotation
    // differs between them, as it does in the sky.
    Prepare(julianDay, 0.0);
    eraAper13(julianDay, (observer_.earth.ut1MinusUtcSeconds - halfSpanSeconds) / kSecondsPerDay,
              &cirsToObserved_);
    const HaDec before = ObservedWith(cirsToObserved_, j2000);
    eraAper13(julianDay, (observer_.earth.ut1MinusUtcSeconds + halfSpanSeconds) / kSecondsPerDay,
              &cirsToObserved_);
    const HaDec after = ObservedWith(cirsToObserved_, j2000);
    Prepare(julianDay, 0.0);
    const double span = 2.0 * halfSpanSeconds;
    return {NormalizeHours12(after.haHours - before.haHours) * 54'000.0 / span,
            (after.decDeg - before.decDeg) * 3600.0 / span};
}

HaDecRate SkyFrame::RefractionRate(const Equatorial& j2000, double julianDay, double halfSpanSeconds) {
    if (!observer_.air.refraction)
        return {};
    const HaDecRate refracted = ObservedRate(j2000, julianDay, halfSpanSeconds);
    Prepare(julianDay, 0.0);
    const double ut1 = observer_.earth.ut1MinusUtcSeconds;
    eraAper13(julianDay, (ut1 - halfSpanSeconds) / kSecondsPerDay, &cirsToApparent_);
    const HaDec before = ObservedWith(cirsToApparent_, j2000);
    eraAper13(julianDay, (ut1 + halfSpanSeconds) / kSecondsPerDay, &cirsToApparent_);
    const HaDec after = ObservedWith(cirsToApparent_, j2000);
    Prepare(julianDay, 0.0);
    const double span = 2.0 * halfSpanSeconds;
    return {refracted.haArcsecPerSecond - NormalizeHours12(after.haHours - before.haHours) * 54'000.0 / span,
            refracted.decArcsecPerSecond - (after.decDeg - before.decDeg) * 3600.0 / span};
}

} // namespace mount
