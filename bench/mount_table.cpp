/*
 * Builds the text table that sets the mount core's own figures beside the true axis positions of
 * simulated mounts. RunMountTable first calibrates on the built-in profile and gives each
 * tracking, goto and guide row a fresh simulation with those settings. It then takes every profile
 * file through one continuous FamilySession, where each phase starts from the state the one before
 * left. The session notes a fault, clears it and carries on, so later phases still get their rows.
 * An exception ends the built-in part or a single profile's part and is printed in its place.
 */
#include "mount_table.h"

#include "astronomy.h"
#include "mount_simulation.h"
#include "sim_profile_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

namespace bench {

namespace {

using namespace mount;

constexpr double kCountsPerRevolution = 16'777'216.0;
// 1,296,000 / 16,777,216 is about 0.0772 arcsec per count. The built-in rows use this fixed scale;
// the family rows take theirs from each profile's axis.
constexpr double kArcsecPerCount = 1'296'000.0 / kCountsPerRevolution;

MountSettings ProfileSettings(MountType type) {
    return SettingsForProfile(sim::MountSimProfile(), type);
}

// Text beyond 511 characters is cut off. The values go through C varargs, so a std::string has to
// be passed as c_str() and each value must fit its format.
std::string Line(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Measures the mount instead of copying the profile's figures, and answers the settings the core
// holds afterwards; the other built-in rows run on these. A refused or unsuccessful calibration
// throws, which ends the built-in part.
MountSettings Calibrate(std::string& out) {
    MountSimulation sim(ProfileSettings(MountType::GermanEquatorial));
    sim.Run(0.6);
    const double start = sim.Now();
    if (auto why = sim.Core().StartCalibration())
        throw std::runtime_error(*why);
    // Stops when the mode leaves Calibrating or after 600 simulated seconds. Neither means
    // success, so the calibrated flag is tested next.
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
        // Gains are kept per direction without a sign; the minus here is for display, to match the
        // +10.0/-10.3 in the title line.
        out += Line(
            "  %s  gain %+.3f / %.3f  dead band %.0f / %.0f  slow %.3f  lag %.1f / %.1f ms  backlash %.1f / "
            "%.1f counts\n",
            axis == 0 ? "RA" : "DE", a.positive.gain, -a.negative.gain, a.positive.deadBand,
            a.negative.deadBand, a.positive.slowFactor, a.positive.lagSeconds * 1e3,
            a.negative.lagSeconds * 1e3, a.positive.backlashCounts, a.negative.backlashCounts);
    }
    // Copied on return, because `c` refers into the simulation that ends with this function.
    return c;
}

// Where the sky is at `haHours`, `decDeg` now.
Equatorial StarAt(const MountSimulation& sim, double haHours, double decDeg) {
    // Valid for the simulation's present moment only, so call it right before Sync or Goto. The
    // sky turns about 15 arcmin a minute, and a star computed a minute ago already stands that
    // much further west.
    const double jd = sim.JulianDay();
    const double lst = LocalSiderealHours(jd, sim.Core().Settings().site.longitudeDeg);
    return DateToJ2000({RaFromHourAngle(lst, haHours), decDeg}, jd);
}

// Add all values, call Finish once, then read Rms and max; a second Finish would add to the sums
// again. The values 1, 2 and 6 have the mean 3 and lie -2, -1 and +3 from it, so max is 3 and the
// RMS is sqrt(14 / 3), about 2.16.
struct Spread {
    double sum = 0, sumSquares = 0, max = 0;
    std::size_t n = 0;
    // Kept whole because the distances need the mean, which is known only after the last value.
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
    // `n` is 0 until Finish has run on at least one value, and the test avoids dividing by it.
    double Rms() const { return n ? std::sqrt(sumSquares / static_cast<double>(n)) : 0; }
};

// Gives two views of the same ten minutes: the error statistics the core keeps from the encoder,
// and the true axis position against an ideal line. Each pair of columns is RMS, then max.
std::string TrackingRow(const char* name, const MountSettings& settings, double lateFraction) {
    MountSimulation sim(settings);
    if (lateFraction > 0)
        sim.SetLateTicks(lateFraction, 0.010, 7);
    sim.Run(0.6);
    if (auto why = sim.Core().Sync(StarAt(sim, -1.0, 20.0)))
        throw std::runtime_error(*why);
    // As at the telescope: a goto to the object, then tracking from there.
    if (auto why = sim.Core().Goto(StarAt(sim, -1.5, 25.0)))
        throw std::runtime_error(*why);
    sim.RunUntil([](const MountSimulation& s) { return s.Core().Status().mode != MountMode::Slewing; }, 600);
    // Sidereal speed in counts per second: about 15.04 / 0.0772, or 195.
    const double rate = kSiderealArcsecPerSecond / kArcsecPerCount;
    // The ideal line starts where the goto ended, so a leftover goto error does not count as a
    // tracking error.
    const double t0 = sim.Now();
    const double ra0 = sim.Plant().Axis(0).TrueCounts();
    const double de0 = sim.Plant().Axis(1).TrueCounts();
    Spread raSky, deSky;
    // Set only after the slew, so none of its motion gets into the figures. RA is held against a
    // moving line: 10 s after t0 it should be about 1,950 counts further on, and only the
    // difference is kept. DE should stand still.
    sim.SetObserver([&](const MountSimulation& s) {
        raSky.Add((s.Plant().Axis(0).TrueCounts() - ra0 - rate * (s.Now() - t0)) * kArcsecPerCount);
        deSky.Add((s.Plant().Axis(1).TrueCounts() - de0) * kArcsecPerCount);
    });
    sim.Run(600.0);
    raSky.Finish();
    deSky.Finish();
    const MountStatus& st = sim.Core().Status();
    // Catches a fault during the ten minutes as well as a goto that never got as far as tracking.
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
    if (auto why = sim.Core().Sync(StarAt(sim, fromHa, fromDec)))
        throw std::runtime_error(*why);
    // Read after the sync and before the goto, so the degree columns show how far each axis really
    // turned, including a flip.
    const double ra0 = sim.Plant().Axis(0).TrueDegrees();
    const double de0 = sim.Plant().Axis(1).TrueDegrees();
    if (auto why = sim.Core().Goto(StarAt(sim, toHa, toDec)))
        throw std::runtime_error(*why);
    sim.RunUntil([](const MountSimulation& s) { return s.Core().Status().mode != MountMode::Slewing; }, 600);
    const GotoReport& g = sim.Core().Status().lastGoto;
    const double trueRa = sim.Plant().Axis(0).TrueCounts() - g.targetCounts.ra;
    const double trueDe = sim.Plant().Axis(1).TrueCounts() - g.targetCounts.de;
    return Line("  %-34s %7.1f %7.1f   %5s  %+5.1f %+5.1f   %+5.1f %+5.1f   %6.2f   %s\n", name,
                sim.Plant().Axis(0).TrueDegrees() - ra0, sim.Plant().Axis(1).TrueDegrees() - de0,
                PierSideName(g.pierSide), g.errorCounts.ra, g.errorCounts.de, trueRa, trueDe, g.seconds,
                g.reached ? "settled" : "NOT SETTLED");
}

// Takes the mean RA position over one second before the pulse and again after it, both less the
// sidereal line. What remains between the two is the move the pulse made.
std::string GuideRow(const MountSettings& settings, double ms) {
    MountSimulation sim(settings);
    sim.Run(0.6);
    if (auto why = sim.Core().Sync(StarAt(sim, -1.0, 20.0)))
        throw std::runtime_error(*why);
    sim.Core().SetGuideRate(0.5);
    sim.Core().SetTracking(true);
    sim.Run(5.0);
    const double rate = kSiderealArcsecPerSecond / kArcsecPerCount;
    const double t0 = sim.Now();
    const double ra0 = sim.Plant().Axis(0).TrueCounts();
    // Both calls share `ra0` and `t0`, so the line runs on unbroken between them. Averaging over a
    // second keeps tracking ripple from hiding a move of a few counts.
    auto meanOffset = [&](double seconds) {
        double sum = 0;
        int n = 0;
        sim.SetObserver([&](const MountSimulation& s) {
            sum += s.Plant().Axis(0).TrueCounts() - ra0 - rate * (s.Now() - t0);
            ++n;
        });
        sim.Run(seconds);
        // The observer refers to `sum` and `n`, which end with this call.
        sim.SetObserver(nullptr);
        return sum / n;
    };
    const double before = meanOffset(1.0);
    if (auto why = sim.Core().Guide(Direction::West, ms))
        throw std::runtime_error(*why);
    // The longest pulse is 2 s, so this covers it and leaves time to settle before the second
    // mean.
    sim.Run(5.0);
    const double moved = meanOffset(1.0) - before;
    // At about 195 counts/s, 500 ms at half rate should move the axis some 49 counts.
    const double expected = 0.5 * rate * ms / 1000.0;
    return Line("  West %5.0f ms at 0.5x sidereal          %8.2f %8.2f   %+6.2f %%\n", ms, moved, expected,
                (moved / expected - 1.0) * 100.0);
}

// ---- the family of simulated mounts ----------------------------------------------------------------------

constexpr double kFamilyTrackingSeconds = 1800.0;
// PulseCell works out its expected move from this and never sets the rate in the core, so the two
// have to stay equal.
constexpr double kGuideRate = 0.5; // × sidereal, the core's default
// The goto of every session: about 30° on RA and 20° on DE.
constexpr double kSyncHa = -1.0, kSyncDec = 20.0, kGotoHa = -3.0, kGotoDec = 40.0;
// A calibration takes well under a minute on every profile; one still running after this never ends.
constexpr double kCalibrationBoundSeconds = 300.0;
// Past the slew profile, a goto gets this long to settle and report before it counts as never ending.
constexpr double kGotoSpareSeconds = 60.0;

// One revolution per sidereal day: 16,777,216 counts over about 86,164 s are some 195 counts/s.
double SiderealCounts(const sim::AxisProfile& axis) {
    return axis.countsPerRevolution / sim::SiderealDaySeconds;
}

double ArcsecPerCountOf(const sim::AxisProfile& axis) {
    return sim::ArcsecPerRevolution / axis.countsPerRevolution;
}

// The speed full output reaches both ways: the motor's top speed, or the weaker direction's gain.
double TopDegPerSecond(const sim::AxisProfile& axis) {
    // With the weaker gain at 10, full output gives 327,670 counts/s, or 7.03 deg/s at 16,777,216
    // counts per revolution, unless the motor's top speed is lower.
    const double counts = std::min(axis.topSpeed, 32'767.0 * std::min(axis.gainPositive, axis.gainNegative));
    return counts * 360.0 / axis.countsPerRevolution;
}

// A reversal shows play only where there is some and the encoder sits behind it.
bool PlayVisible(const sim::AxisProfile& axis) {
    return axis.encoder == sim::EncoderSide::Axis && axis.backlashCounts > 0;
}

// As a user sets the mount up: no slew limits of their own, so the core takes them from the measured top
// speed.
MountSettings FamilySettings(const sim::SimProfile& profile) {
    MountSettings s = SettingsForProfile(profile);
    s.ra.slew = {};
    s.de.slew = {};
    return s;
}

// The profile's own figures as the calibration: what the other phases run on when the calibration failed.
MountSettings TrueFigures(const sim::SimProfile& profile) {
    MountSettings s = FamilySettings(profile);
    const MountSettings truth = CalibratedFromProfile(profile);
    // Only the calibration parts are copied over, so the empty slew limits from FamilySettings
    // remain. The measured figures have to come along, since the core derives its limits from the
    // top speed in them.
    for (auto [to, from] : {std::pair{&s.ra, &truth.ra}, std::pair{&s.de, &truth.de}}) {
        to->positive = from->positive;
        to->negative = from->negative;
        to->measured = from->measured;
    }
    s.timing = truth.timing;
    s.calibrated = true;
    return s;
}

std::string Describe(const sim::SimProfile& p) {
    const sim::AxisProfile& ra = p.axes[0];
    // The units are the output that sidereal speed takes: 195 counts/s at a gain of 10 is 19.5
    // units. A small number here means the dead band weighs heavily in tracking.
    return Line(
        "  RA: 1 count = %.3f\", sidereal %.1f counts/s = %.1f / %.1f units (+/-), top %.2f deg/s, encoder "
        "on the %s\n",
        ArcsecPerCountOf(ra), SiderealCounts(ra), SiderealCounts(ra) / ra.gainPositive,
        SiderealCounts(ra) / ra.gainNegative, TopDegPerSecond(ra),
        ra.encoder == sim::EncoderSide::Motor ? "motor" : "axis");
}

// One calibrated figure per axis and direction, measured against what the encoder could see of the profile.
struct CalibrationFigure {
    const char* label;
    // A printf format for one double, used for the found and the true value alike so both are
    // rounded the same way.
    const char* format;
    // Plain function pointers, so the lambdas in the table below cannot capture anything.
    double (*measured)(const DirectionCalibration&);
    // The direction matters for the gain alone; the other figures are the same both ways in the
    // profile.
    double (*truth)(const sim::AxisProfile&, bool positive);
};

// CalibrationRows prints one line per entry, in this order, so a new figure needs only a new entry
// here.
constexpr CalibrationFigure kCalibrationFigures[] = {
    {"gain (counts/s per unit)", "%.3f", [](const DirectionCalibration& c) { return c.gain; },
     [](const sim::AxisProfile& a, bool positive) { return positive ? a.gainPositive : a.gainNegative; }},
    {"dead band (units)", "%.2f", [](const DirectionCalibration& c) { return c.deadBand; },
     [](const sim::AxisProfile& a, bool) { return a.deadBand; }},
    {"slow factor", "%.3f", [](const DirectionCalibration& c) { return c.slowFactor; },
     [](const sim::AxisProfile& a, bool) { return a.slowFactor; }},
    {"lag (ms)", "%.1f", [](const DirectionCalibration& c) { return c.lagSeconds * 1e3; },
     [](const sim::AxisProfile& a, bool) { return a.lagSeconds * 1e3; }},
    // A motor-side encoder sees no play: 0 is what it should find.
    {"backlash (counts)", "%.1f", [](const DirectionCalibration& c) { return c.backlashCounts; },
     [](const sim::AxisProfile& a, bool) { return PlayVisible(a) ? a.backlashCounts : 0.0; }},
};

std::string Figure(const char* format, double value) {
    return Line(format, value);
}

// Calibrates; answers whether the core took the figures.
bool CalibrationRows(FamilySession& session, const sim::SimProfile& p, std::string& out) {
    // This reference lasts until Restart replaces the simulation, so a phase must not restart the
    // session while it holds one.
    MountSimulation& sim = session.Sim();
    const double start = sim.Now();
    // Advance clears a fault before it returns, so the mode no longer shows it. Each phase
    // compares the number of faults before and after instead.
    const std::size_t faultsBefore = session.Faults().size();
    if (auto why = sim.Core().StartCalibration()) {
        out += "  Calibration refused: " + *why + "\n";
        return false;
    }
    const bool ended = session.Advance("calibration", kCalibrationBoundSeconds, [](const auto& s) {
        return s.Core().Status().mode != MountMode::Calibrating;
    });
    const MountStatus& st = sim.Core().Status();
    // `ended` alone is not enough: after a fault the recovered core is no longer calibrating, so
    // Advance can still answer true. The fault count tells that case from a real end.
    if (!ended || session.Faults().size() != faultsBefore || !sim.Core().Settings().calibrated ||
        !st.calibration) {
        out += "  Calibration FAILED after " + Figure("%.1f s", sim.Now() - start) + ": " +
               (ended ? st.calibrationProgress : std::string("it never ended")) + "\n";
        if (sim.Core().Status().mode == MountMode::Calibrating)
            sim.Core().Abort();
        return false;
    }
    const std::string title = Line("Calibration %.1f s, found / true", sim.Now() - start);
    out += Line("  %-34s%-18s%-18s%-18s%s\n", title.c_str(), "RA +", "RA -", "DE +", "DE -");
    const CalibrationResult& c = *st.calibration;
    for (const CalibrationFigure& f : kCalibrationFigures) {
        std::string row = Line("    %-32s", f.label);
        // The order RA +, RA -, DE +, DE - has to match the headings above.
        for (std::size_t axis = 0; axis < 2; ++axis) {
            for (const bool positive : {true, false}) {
                const DirectionCalibration& measured = positive ? c.positive[axis] : c.negative[axis];
                const std::string cell = Figure(f.format, f.measured(measured)) + " / " +
                                         Figure(f.format, f.truth(p.axes[axis], positive));
                row += Line("%-18s", cell.c_str());
            }
        }
        // Drops the padding after the last cell: "ab  " has its last visible character at index 1,
        // so two characters are kept.
        out += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
    }
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const AxisMeasurements& m = c.measured[axis];
        const sim::AxisProfile& a = p.axes[axis];
        out += Line("    %s: noise %.0f / %d counts, top speed %.2f / %.2f deg/s, play seen %s / %s\n",
                    axis == 0 ? "RA" : "DE", m.noiseCounts, a.noiseCounts, m.topSpeedDegPerSecond,
                    TopDegPerSecond(a), m.backlashSeen ? "yes" : "no", PlayVisible(a) ? "yes" : "no");
    }
    out += Line("    reports every %.1f / %.1f ms, jitter %.1f / %.1f ms\n", c.timing.intervalSeconds * 1e3,
                1e3 / sim::MountController::DefaultReportsPerSecond, c.timing.jitterSeconds * 1e3,
                p.reportJitterMs);
    return true;
}

void GotoRows(FamilySession& session, std::string& out) {
    MountSimulation& sim = session.Sim();
    // Recovery from a fault in this phase must not switch tracking on.
    session.KeepTracking(false);
    if (auto why = sim.Core().Sync(StarAt(sim, kSyncHa, kSyncDec))) {
        out += "  Sync refused: " + *why + "\n";
        return;
    }
    const std::array<double, 2> from{sim.Plant().Axis(0).TrueDegrees(), sim.Plant().Axis(1).TrueDegrees()};
    const std::size_t faultsBefore = session.Faults().size();
    if (auto why = sim.Core().Goto(StarAt(sim, kGotoHa, kGotoDec))) {
        out += "  Goto refused: " + *why + "\n";
        return;
    }
    // The time limit follows the slower axis: 35° at top speed, a little more than the goto needs,
    // plus two ramps' worth of time and the spare. At 3.5 deg/s and 1.75 deg/s² that is 10 + 4 +
    // 60 = 74 s.
    double bound = kGotoSpareSeconds;
    std::array<double, 2> slewDegPerSecond{};
    for (std::size_t i = 0; i < 2; ++i) {
        const AxisSettings& a = i == 0 ? sim.Core().Settings().ra : sim.Core().Settings().de;
        const MotionLimits limits = SlewLimitsInCounts(a);
        slewDegPerSecond[i] = limits.maxSpeed * 360.0 / a.scale.countsPerRevolution;
        const double counts = 35.0 / 360.0 * a.scale.countsPerRevolution;
        bound = std::max(bound, counts / limits.maxSpeed + 2.0 * limits.maxSpeed / limits.acceleration +
                                    kGotoSpareSeconds);
    }
    const bool ended = session.Advance(
        "goto", bound, [](const auto& s) { return s.Core().Status().mode != MountMode::Slewing; });
    const double trueRa = sim.Plant().Axis(0).TrueCounts();
    const double trueDe = sim.Plant().Axis(1).TrueCounts();
    // Put together before any abort, so the angles show where the goto had come to by itself.
    const std::string moved =
        Line("  Goto HA %+.0f h dec %.0f -> HA %+.0f h dec %.0f (RA %+.1f deg, DE %+.1f deg): ", kSyncHa,
             kSyncDec, kGotoHa, kGotoDec, sim.Plant().Axis(0).TrueDegrees() - from[0],
             sim.Plant().Axis(1).TrueDegrees() - from[1]);
    // Tested before `ended`, which can be true after a recovered fault although the goto never
    // finished.
    if (session.Faults().size() != faultsBefore) {
        out += moved + "FAULT (below)\n";
        return;
    }
    if (!ended) {
        out += moved + Line("NEVER ENDED within %.0f s; aborted\n", bound);
        sim.Core().Abort();
        // Waits for the mode to leave Slewing, so that TrackingRows does not start in the middle
        // of the stop.
        session.Advance("goto abort", 60.0,
                        [](const auto& s) { return s.Core().Status().mode != MountMode::Slewing; });
        return;
    }
    const GotoReport& g = sim.Core().Status().lastGoto;
    out +=
        moved + Line("%.1f s at %.2f / %.2f deg/s, %s within %.1f counts\n", g.seconds, slewDegPerSecond[0],
                     slewDegPerSecond[1], g.reached ? "reached" : "MISSED", g.toleranceCounts);
    // Both errors as the core gives its own: target less position.
    out += Line("    error, counts: encoder RA %+.1f DE %+.1f; true RA %+.1f DE %+.1f\n", g.errorCounts.ra,
                g.errorCounts.de, g.targetCounts.ra - trueRa, g.targetCounts.de - trueDe);
}

void TrackingRows(FamilySession& session, const sim::SimProfile& p, std::string& out) {
    MountSimulation& sim = session.Sim();
    // Stays on through the guide pulses too: after a fault Recover takes up tracking again, so a
    // fault costs some seconds and not the rest of the half hour.
    session.KeepTracking(true);
    // A completed goto leaves the core tracking. The call is for the cases where the goto was
    // refused, faulted or was aborted.
    if (sim.Core().Status().mode != MountMode::Tracking) {
        if (auto why = sim.Core().SetTracking(true)) {
            out += "  Tracking refused: " + *why + "\n";
            return;
        }
    }
    // After a fault the figures start again once tracking has (a second's standstill, then the core's own
    // 2 s of starting), as the core's encoder figures do.
    AxisTrace ra, de;
    std::size_t faultsSeen = session.Faults().size();
    double from = sim.Now();
    sim.SetObserver([&](const MountSimulation& s) {
        if (session.Faults().size() != faultsSeen) {
            faultsSeen = session.Faults().size();
            ra.Clear();
            de.Clear();
            // Recover notes the fault before its second of standstill, so the observer sees it at
            // the start of that second and the 3 s cover both waits.
            from = s.Now() + 3.0;
        }
        if (s.Now() < from || s.Core().Status().mode != MountMode::Tracking)
            return;
        ra.Add(s.Now(), s.Plant().Axis(0).TrueCounts());
        de.Add(s.Now(), s.Plant().Axis(1).TrueCounts());
    });
    session.Advance("tracking", kFamilyTrackingSeconds);
    // The observer refers to locals of this function and must be gone before they are.
    sim.SetObserver(nullptr);
    const MountStatus& st = sim.Core().Status();
    const Deviation raSky = ra.AboutLine(SiderealCounts(p.axes[0]));
    const Deviation deSky = de.AboutLine(0.0);
    const double raArcsec = ArcsecPerCountOf(p.axes[0]);
    const double deArcsec = ArcsecPerCountOf(p.axes[1]);
    // The second of slack allows for the first and last samples lying just inside the phase. A
    // trace that was cleared by a fault and spans 1,200 s reads "ONLY the last 20.0 min".
    const std::string span = ra.Seconds() >= kFamilyTrackingSeconds - 1.0
                                 ? std::string("30 min")
                                 : Line("ONLY the last %.1f min", ra.Seconds() / 60.0);
    out += Line(
        "  Tracking %s, arcsec RMS / max: RA encoder %.3f / %.3f, sky %.3f / %.3f; DE encoder %.3f / %.3f, "
        "sky %.3f / %.3f\n",
        span.c_str(), st.raError.rmsArcsec, st.raError.maxArcsec, raSky.rms * raArcsec, raSky.max * raArcsec,
        st.deError.rmsArcsec, st.deError.maxArcsec, deSky.rms * deArcsec, deSky.max * deArcsec);
}

// The means of the true and the reported position of `axis` over `seconds` of ticks, less `line` counts/s
// from `t0`.
std::array<double, 2> MeansOver(FamilySession& session, double seconds, std::size_t axis, double line,
                                double t0) {
    std::array<double, 2> sum{};
    int n = 0;
    session.Sim().SetObserver([&](const MountSimulation& s) {
        const MountStatus& st = s.Core().Status();
        // The caller passes the same `t0` before and after a pulse, so the difference of the two
        // means holds the pulse and not the tracking between them.
        const double along = line * (s.Now() - t0);
        sum[0] += s.Plant().Axis(axis).TrueCounts() - along;
        sum[1] += static_cast<double>(axis == 0 ? st.raCounts : st.deCounts) - along;
        ++n;
    });
    session.Advance("guiding", seconds);
    session.Sim().SetObserver(nullptr);
    return {n ? sum[0] / n : 0.0, n ? sum[1] / n : 0.0};
}

// One pulse: the true move (the mean over a second, 5 s after the pulse, less the same before it, against the
// sidereal line on RA) against guide rate × duration, in %.
std::string PulseCell(FamilySession& session, const sim::SimProfile& p, Direction direction, double ms) {
    MountSimulation& sim = session.Sim();
    const std::size_t axis = direction == Direction::North || direction == Direction::South ? 1 : 0;
    const std::size_t faultsBefore = session.Faults().size();
    // SetTracking answers a text when it refuses, so a true value here is the refusal.
    if (sim.Core().Status().mode != MountMode::Tracking && sim.Core().SetTracking(true))
        return "refused";
    // The way RA tracks, from the axis itself: the sidereal line's sign.
    const double ra0 = sim.Plant().Axis(0).TrueCounts();
    session.Advance("guiding", 3.0);
    // In the 3 s before this, an axis at 195 counts/s moves about 585 counts, enough to show its
    // direction clearly.
    const double raRate = (sim.Plant().Axis(0).TrueCounts() >= ra0 ? 1.0 : -1.0) * SiderealCounts(p.axes[0]);
    const double line = axis == 0 ? raRate : 0.0;
    const double t0 = sim.Now();
    const std::array<double, 2> before = MeansOver(session, 1.0, axis, line, t0);
    if (sim.Core().Guide(direction, ms))
        return "refused";
    session.Advance("guiding", 5.0);
    const std::array<double, 2> after = MeansOver(session, 1.0, axis, line, t0);
    if (session.Faults().size() != faultsBefore)
        return "FAULT";
    // For 200 ms at half of 195 counts/s this is 19.5 counts, so one count of error already makes
    // about 5 %.
    const double size = kGuideRate * SiderealCounts(p.axes[axis]) * ms / 1000.0;
    // A West pulse runs ahead of tracking; which way North turns the DE axis the encoder shows.
    const double sign = axis == 0 ? (raRate > 0 ? 1.0 : -1.0) : (after[1] >= before[1] ? 1.0 : -1.0);
    // Dividing by the signed size makes a move in the right direction positive: 98 counts where
    // 100 were due print as -2.0 %.
    return Figure("%+.1f %%", ((after[0] - before[0]) / (sign * size) - 1.0) * 100.0);
}

void GuideRows(FamilySession& session, const sim::SimProfile& p, std::string& out) {
    out += "  Guide pulses, true move against rate x duration:";
    for (const auto& [direction, name] :
         {std::pair{Direction::West, " RA West"}, std::pair{Direction::North, "; DE North"}}) {
        out += name;
        for (const double ms : {200.0, 1000.0})
            out += Line("%s %.0f ms %s", ms == 200.0 ? "" : ",", ms,
                        PulseCell(session, p, direction, ms).c_str());
    }
    out += "\n";
}

void FaultRows(const FamilySession& session, std::string& out) {
    const auto& faults = session.Faults();
    out += Line("  Faults: %zu\n", faults.size());
    // Equal texts are merged and come out in alphabetical order, not in the order they happened.
    // With six different texts, four are listed and the last line counts the other 2.
    std::map<std::string, int> counted;
    for (const std::string& f : faults)
        ++counted[f];
    int shown = 0;
    for (const auto& [text, n] : counted) {
        if (++shown > 4) {
            out += Line("    ... and %zu other texts\n", counted.size() - 4);
            break;
        }
        out += Line("    %dx %s\n", n, text.c_str());
    }
}

std::string FamilyRows(const FamilyProfile& f) {
    std::string out = "\n" + f.name + ": " + f.description + "\n";
    // A file that did not parse has no profile; its row gives the parser's error and no session is
    // started.
    if (!f.profile)
        return out + "  DOES NOT READ: " + f.error + "\n";
    const sim::SimProfile& p = *f.profile;
    out += Describe(p);
    FamilySession session(p, FamilySettings(p));
    session.Advance("start", 0.6);
    if (!CalibrationRows(session, p, out)) {
        out += "  (the phases below run on the profile's own figures)\n";
        // The new simulation drops whatever the failed calibration left behind. The faults noted
        // so far stay in the session, so FaultRows still lists them.
        session.Restart(TrueFigures(p));
    }
    // The order matters: the goto phase makes the sync, and the tracking phase turns on the
    // resumption after faults that the guide pulses rely on.
    GotoRows(session, out);
    TrackingRows(session, p, out);
    GuideRows(session, p, out);
    FaultRows(session, out);
    return out;
}

} // namespace

std::filesystem::path ProfileFamilyDirectory() {
    return ZK_BENCH_PROFILES;
}

std::vector<FamilyProfile> LoadProfileFamily(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty family instead of an
    // exception, and RunMountTable prints a line for that.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().extension() == ".profile")
            paths.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the table's order the same from run to run.
    std::sort(paths.begin(), paths.end());
    std::vector<FamilyProfile> family;
    for (const auto& path : paths) {
        FamilyProfile f;
        f.name = path.stem().string();
        std::ifstream in(path);
        std::string first;
        std::getline(in, first);
        // The description is the first line without its leading marks: "# Heavy fork" gives "Heavy
        // fork", and a line of only "#" gives an empty text.
        if (first.starts_with("#"))
            f.description = first.substr(first.find_first_not_of("# ") == std::string::npos
                                             ? first.size()
                                             : first.find_first_not_of("# "));
        // Reading the first line of a very short file can leave the stream failed or at its end.
        // The state is cleared so the parser can read from the top again.
        in.clear();
        in.seekg(0);
        sim::SimProfileResult read = sim::ParseSimProfile(in, f.name);
        f.profile = std::move(read.profile);
        f.error = std::move(read.error);
        family.push_back(std::move(f));
    }
    return family;
}

Deviation AxisTrace::AboutLine(double countsPerSecond) const {
    if (samples_.empty())
        return {};
    // The caller gives the speed without a direction, and the first and last samples decide the
    // sign. For a speed of 0 it makes no difference.
    const double rate = (samples_.back().counts >= samples_.front().counts ? 1.0 : -1.0) * countsPerSecond;
    const double t0 = samples_.front().t;
    // At 200 counts/s, the counts 0, 201 and 399 at 0, 1 and 2 s are 0, +1 and -1 off the line,
    // which gives a max of 1 and an RMS of 0.82.
    const auto off = [&](const Sample& s) { return s.counts - rate * (s.t - t0); };
    double sum = 0;
    for (const Sample& s : samples_)
        sum += off(s);
    const double mean = sum / static_cast<double>(samples_.size());
    Deviation d;
    for (const Sample& s : samples_) {
        const double v = off(s) - mean;
        d.rms += v * v;
        d.max = std::max(d.max, std::fabs(v));
    }
    // Until here `d.rms` held the sum of the squares.
    d.rms = std::sqrt(d.rms / static_cast<double>(samples_.size()));
    return d;
}

FamilySession::FamilySession(const sim::SimProfile& profile, const MountSettings& settings)
    : profile_(profile), sim_(std::make_unique<MountSimulation>(settings, profile_)) {}

// Destroys the old simulation, so references into it and its observer are gone. Tracking is not
// resumed after faults until a phase asks for it again.
void FamilySession::Restart(const MountSettings& settings) {
    sim_ = std::make_unique<MountSimulation>(settings, profile_);
    keepTracking_ = false;
    Advance("start", 0.6);
}

// Answers true only when `done` was given and came to hold; a phase that simply runs out its time
// gets false. Faults on the way are recovered and the phase goes on towards the same end time.
bool FamilySession::Advance(const char* phase, double seconds,
                            const std::function<bool(const MountSimulation&)>& done) {
    const double end = sim_->Now() + seconds;
    // Time adds up in ticks, so a rounding remainder can be left at the end. Anything under half a
    // tick counts as finished.
    while (end - sim_->Now() > MountSimulation::kTickSeconds / 2) {
        const bool held = sim_->RunUntil(
            [&](const MountSimulation& s) {
                // An empty std::function throws when called, hence the test before it.
                return s.Core().Status().mode == MountMode::Fault || (done && done(s));
            },
            end - sim_->Now());
        if (sim_->Core().Status().mode != MountMode::Fault)
            return held && done;
        // The standstill in Recover counts as phase time, so a fault just before the end can carry
        // the phase up to a second past it.
        Recover(phase);
    }
    return false;
}

void FamilySession::Recover(const char* phase) {
    // A copy, because clearing the fault and running on change the core's status while the old
    // fault text and position are still needed.
    const MountStatus stopped = sim_->Core().Status();
    faults_.push_back(std::string(phase) + ": " + stopped.fault);
    MountCore& core = sim_->Core();
    core.ClearFault();
    sim_->Run(1.0);
    // It stopped where it pointed: that is where it points now.
    if (stopped.synced) {
        // A mount that stands still keeps its hour angle while the right ascension it points at
        // moves on. The star is therefore computed anew for the present time from the old hour
        // angle. A refusal is noted as a further fault and does not throw.
        if (auto why = core.Sync(StarAt(*sim_, stopped.haDec.haHours, stopped.haDec.decDeg)))
            faults_.push_back(std::string(phase) + ": the sync after the fault was refused: " + *why);
    }
    if (keepTracking_) {
        if (auto why = core.SetTracking(true))
            faults_.push_back(std::string(phase) + ": tracking after the fault was refused: " + *why);
    }
}

namespace {

// The rows of the built-in `mount` profile; a failed run throws.
void BuiltInProfileRows(std::string& out) {
    const MountSettings calibrated = Calibrate(out);

    out += "\nTracking at sidereal, 10 minutes      RA encoder     RA sky         DE encoder     DE sky\n"
           "  (arcsec)                            RMS    max     RMS    max     RMS    max     RMS    max\n";
    out += TrackingRow("calibrated", calibrated, 0.0);
    MountSettings high = calibrated;
    MountSettings low = calibrated;
    // Only the figure the core works with is changed; the simulated mount keeps its true gain. The
    // rows show what a wrong calibration costs.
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
    // An hour is 15°: from -1 h to -3 h is 30°, to -7 h is 90°, and from -6 h to +6 h is 180°.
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
}

} // namespace

std::string RunMountTable() {
    std::string out = "Mount core on the simulated 'mount' profile, simulated time (1 count = 0.077\")\n\n";
    try {
        // The rows are added to `out` as they are made, so those finished before a failure stay in
        // the table.
        BuiltInProfileRows(out);
    } catch (const std::exception& e) {
        out += std::string("\nFAILED: ") + e.what() + "\n";
    }
    out +=
        "\n\nThe family of simulated mounts (bench/profiles), one session each: calibration, sync, a goto, "
        "30 min of sidereal tracking,\nguide pulses at 0.5x sidereal. The sky figures are the true axis "
        "angle "
        "about its mean, against the sidereal line on RA.\n";
    const std::vector<FamilyProfile> family = LoadProfileFamily(ProfileFamilyDirectory());
    if (family.empty())
        out += "  NO PROFILE FILES in " + ProfileFamilyDirectory().string() + "\n";
    for (const FamilyProfile& f : family) {
        try {
            // FamilyRows builds its own text, so a failure drops that profile's unfinished rows,
            // and the loop goes on with the next profile.
            out += FamilyRows(f);
        } catch (const std::exception& e) {
            out += "\n" + f.name + ": FAILED: " + e.what() + "\n";
        }
    }
    return out;
}

} // namespace bench
