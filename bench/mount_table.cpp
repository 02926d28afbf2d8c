#include "mount_table.h"

#include "astronomy.h"
#include "mount_simulation.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {

using namespace mount;

constexpr double kCountsPerRevolution = 16'777'216.0;
constexpr double kArcsecPerCount = 1'296'000.0 / kCountsPerRevolution;

MountSettings ProfileSettings(MountType type) {
    MountSettings s;
    s.type = type;
    s.ra.scale = {kCountsPerRevolution, 1};
    s.de.scale = {kCountsPerRevolution, 1};
    s.ra.motion = {250'000.0, 100'000.0};
    s.de.motion = {250'000.0, 100'000.0};
    s.site = {0.0, 45.0, 0.0};
    return s;
}

std::string Line(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

MountSettings Calibrate(std::string& out) {
    MountSimulation sim(ProfileSettings(MountType::GermanEquatorial));
    sim.Run(0.6);
    const double start = sim.Now();
    if (auto why = sim.Core().StartCalibration())
        throw std::runtime_error(*why);
    sim.RunUntil([](const MountSimulation& s) { return s.Core().Status().mode != MountMode::Calibrating; },
                 600);
    if (!sim.Core().Settings().calibrated)
        throw std::runtime_error(sim.Core().Status().calibrationProgress);
    const MountSettings& c = sim.Core().Settings();
    out +=
        Line("Calibration (%.1f s simulated); the profile hides gain +10.0/-10.3, dead band 1, slow 0.5, lag "
             "80 ms, backlash 40\n",
             sim.Now() - start);
    for (int axis = 0; axis < 2; ++axis) {
        const AxisSettings& a = axis == 0 ? c.ra : c.de;
        out += Line(
            "  %s  gain %+.3f / %.3f  dead band %.0f / %.0f  slow %.3f  lag %.1f / %.1f ms  backlash %.1f / "
            "%.1f counts\n",
            axis == 0 ? "RA" : "DE", a.positive.gain, -a.negative.gain, a.positive.deadBand,
            a.negative.deadBand, a.positive.slowFactor, a.positive.lagSeconds * 1e3,
            a.negative.lagSeconds * 1e3, a.positive.backlashCounts, a.negative.backlashCounts);
    }
    return c;
}

// Where the sky is at `haHours`, `decDeg` now.
Equatorial StarAt(const MountSimulation& sim, double haHours, double decDeg) {
    const double jd = sim.JulianDay();
    const double lst = LocalSiderealHours(jd, sim.Core().Settings().site.longitudeDeg);
    return DateToJ2000({RaFromHourAngle(lst, haHours), decDeg}, jd);
}

struct Spread {
    double sum = 0, sumSquares = 0, max = 0;
    std::size_t n = 0;
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    // RMS and max about the mean: a constant offset is where the mount points, not how it tracks.
    void Finish() {
        for (double v : values)
            sum += v;
        const double mean = values.empty() ? 0 : sum / static_cast<double>(values.size());
        for (double v : values) {
            sumSquares += (v - mean) * (v - mean);
            max = std::max(max, std::fabs(v - mean));
        }
        n = values.size();
    }
    double Rms() const { return n ? std::sqrt(sumSquares / static_cast<double>(n)) : 0; }
};

std::string TrackingRow(const char* name, const MountSettings& settings, double lateFraction) {
    MountSimulation sim(settings);
    if (lateFraction > 0)
        sim.SetLateTicks(lateFraction, 0.010, 7);
    sim.Run(0.6);
    if (auto why = sim.Core().Sync(StarAt(sim, -1.0, 20.0), sim.JulianDay()))
        throw std::runtime_error(*why);
    // As at the telescope: a goto to the object, then tracking from there.
    if (auto why = sim.Core().Goto(StarAt(sim, -1.5, 25.0), sim.JulianDay()))
        throw std::runtime_error(*why);
    sim.RunUntil([](const MountSimulation& s) { return s.Core().Status().mode != MountMode::Slewing; }, 600);
    const double rate = kSiderealArcsecPerSecond / kArcsecPerCount;
    const double t0 = sim.Now();
    const double ra0 = sim.Plant().Axis(0).TrueCounts();
    const double de0 = sim.Plant().Axis(1).TrueCounts();
    Spread raSky, deSky;
    sim.SetObserver([&](const MountSimulation& s) {
        raSky.Add((s.Plant().Axis(0).TrueCounts() - ra0 - rate * (s.Now() - t0)) * kArcsecPerCount);
        deSky.Add((s.Plant().Axis(1).TrueCounts() - de0) * kArcsecPerCount);
    });
    sim.Run(600.0);
    raSky.Finish();
    deSky.Finish();
    const MountStatus& st = sim.Core().Status();
    if (st.mode != MountMode::Tracking)
        throw std::runtime_error(std::string(name) + ": " + st.fault);
    return Line("  %-34s %6.3f %6.3f   %6.3f %6.3f   %6.3f %6.3f   %6.3f %6.3f\n", name, st.raError.rmsArcsec,
                st.raError.maxArcsec, raSky.Rms(), raSky.max, st.deError.rmsArcsec, st.deError.maxArcsec,
                deSky.Rms(), deSky.max);
}

std::string GotoRow(const char* name, const MountSettings& settings, double fromHa, double fromDec,
                    double toHa, double toDec) {
    MountSimulation sim(settings);
    sim.Run(0.6);
    if (auto why = sim.Core().Sync(StarAt(sim, fromHa, fromDec), sim.JulianDay()))
        throw std::runtime_error(*why);
    const double ra0 = sim.Plant().Axis(0).TrueDegrees();
    const double de0 = sim.Plant().Axis(1).TrueDegrees();
    if (auto why = sim.Core().Goto(StarAt(sim, toHa, toDec), sim.JulianDay()))
        throw std::runtime_error(*why);
    sim.RunUntil([](const MountSimulation& s) { return s.Core().Status().mode != MountMode::Slewing; }, 600);
    const GotoReport& g = sim.Core().Status().lastGoto;
    const double trueRa = sim.Plant().Axis(0).TrueCounts() - g.targetCounts.ra;
    const double trueDe = sim.Plant().Axis(1).TrueCounts() - g.targetCounts.de;
    return Line("  %-34s %7.1f %7.1f   %5s  %+5.1f %+5.1f   %+5.1f %+5.1f   %6.2f   %s\n", name,
                sim.Plant().Axis(0).TrueDegrees() - ra0, sim.Plant().Axis(1).TrueDegrees() - de0,
                PierSideName(g.pierSide), g.errorCounts.ra, g.errorCounts.de, trueRa, trueDe, g.seconds,
                g.finished ? "settled" : "NOT SETTLED");
}

std::string GuideRow(const MountSettings& settings, double ms) {
    MountSimulation sim(settings);
    sim.Run(0.6);
    if (auto why = sim.Core().Sync(StarAt(sim, -1.0, 20.0), sim.JulianDay()))
        throw std::runtime_error(*why);
    sim.Core().SetGuideRate(0.5);
    sim.Core().SetTracking(true);
    sim.Run(5.0);
    const double rate = kSiderealArcsecPerSecond / kArcsecPerCount;
    const double t0 = sim.Now();
    const double ra0 = sim.Plant().Axis(0).TrueCounts();
    auto meanOffset = [&](double seconds) {
        double sum = 0;
        int n = 0;
        sim.SetObserver([&](const MountSimulation& s) {
            sum += s.Plant().Axis(0).TrueCounts() - ra0 - rate * (s.Now() - t0);
            ++n;
        });
        sim.Run(seconds);
        sim.SetObserver(nullptr);
        return sum / n;
    };
    const double before = meanOffset(1.0);
    if (auto why = sim.Core().Guide(Direction::West, ms))
        throw std::runtime_error(*why);
    sim.Run(5.0);
    const double moved = meanOffset(1.0) - before;
    const double expected = 0.5 * rate * ms / 1000.0;
    return Line("  West %5.0f ms at 0.5x sidereal          %8.2f %8.2f   %+6.2f %%\n", ms, moved, expected,
                (moved / expected - 1.0) * 100.0);
}

} // namespace

std::string RunMountTable() {
    std::string out = "Mount core on the simulated 'mount' profile, simulated time (1 count = 0.077\")\n\n";
    const MountSettings calibrated = Calibrate(out);

    out += "\nTracking at sidereal, 10 minutes      RA encoder     RA sky         DE encoder     DE sky\n"
           "  (arcsec)                            RMS    max     RMS    max     RMS    max     RMS    max\n";
    out += TrackingRow("calibrated", calibrated, 0.0);
    MountSettings high = calibrated;
    MountSettings low = calibrated;
    for (AxisSettings* a : {&high.ra, &high.de}) {
        a->positive.gain *= 1.1;
        a->negative.gain *= 1.1;
    }
    for (AxisSettings* a : {&low.ra, &low.de}) {
        a->positive.gain *= 0.9;
        a->negative.gain *= 0.9;
    }
    out += TrackingRow("gain 10 % above the calibrated", high, 0.0);
    out += TrackingRow("gain 10 % below the calibrated", low, 0.0);
    out += TrackingRow("1 % of ticks 10 ms late", calibrated, 0.01);

    out += "\nGoto (sync at the start, then goto)  RA axis DE axis  ends   encoder err   true err     time\n"
           "                                      (deg)   (deg)   side   RA    DE      RA    DE      (s)\n";
    out += GotoRow("30 deg: HA -1 h -> -3 h, dec 30", calibrated, -1.0, 30.0, -3.0, 30.0);
    out += GotoRow("90 deg: HA -1 h -> -7 h, dec 30", calibrated, -1.0, 30.0, -7.0, 30.0);
    out += GotoRow("180 deg: HA -6 h -> +6 h (flip)", calibrated, -6.0, 30.0, 6.0, 30.0);
    MountSettings fork = calibrated;
    fork.type = MountType::Fork;
    out += GotoRow("180 deg on a fork (no flip)", fork, -6.0, 30.0, 6.0, 30.0);

    out += "\nGuide pulses (RA, tracking)            moved  rate x t   difference\n"
           "                                      (counts) (counts)\n";
    for (double ms : {100.0, 500.0, 2000.0})
        out += GuideRow(calibrated, ms);
    return out;
}

} // namespace bench
