#include "mount_core.h"

#include "mount_limits.h"
#include "number_ranges.h"
#include "report_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mount {

namespace {

constexpr double kArcsecPerRevolution = 1'296'000.0;
constexpr const char* kAxisNames[] = {"RA", "DE"};

// A goto has ended when both axes stayed this close to the target for kSettledReports position reports in a
// row (100 ms), each report's error the mean of the last few (the encoder's noise averaged down); one that
// cannot settle ends after kSettleTimeoutSeconds anyway, with its error as it is.
constexpr double kSettledCounts = 2.0;
constexpr int kSettledReports = 5;
constexpr double kSettleTimeoutSeconds = 15.0;
// Every goto arrives from the same side: moving the way the sky turns on RA and northward in the DE axis's
// count, from at least this far back, so the play is always taken up the same way when it stops.
constexpr double kApproachCounts = 2000.0;

// The runaway check compares what an axis moved over a window of reports with what its outputs, through the
// calibrated gain and lag, should have moved it: a short window (100 ms) catches a fast runaway at once, a
// long one (1 s) a slow one at tracking speeds, where the short window's slack would hide it. The slack
// takes the encoder's noise, the calibrated backlash (the axis lags the motor by up to the play after a
// reversal), a calibrated gain a quarter off and a lag a few tens of milliseconds off; a fault needs
// kRunawayReports reports in a row beyond it.
constexpr std::size_t kRunawayWindows[] = {5, 50};
constexpr double kRunawaySlackCounts = 6.0;
constexpr double kRunawayGainMargin = 0.25;
constexpr double kRunawayLagSlackSeconds = 0.03;
constexpr int kRunawayReports = 3;
// Before a calibration the lag is not known: the model assumes a typical one and the check allows for
// almost any.
constexpr double kUncalibratedLagSeconds = 0.1;
constexpr double kUncalibratedLagSlackSeconds = 0.15;

// Manual rates as multiples of sidereal (index 0 is the guide rate, index 3 the slew speed).
constexpr double kManualSidereal[] = {0.0, 16.0, 64.0, 0.0};
// The slew speed by hand stays below the slew limit, so the loop keeps a margin to correct with.
constexpr double kManualTopFraction = 0.9;
// A released move has ended once the target's speed is within this of the tracking rate.
constexpr double kStoppedCountsPerSecond = 0.5;

// The play is crossed at this speed, once the wanted speed passes the second figure; what is left of it
// below the third is left to the loop.
constexpr double kTakeUpCountsPerSecond = 1000.0;
constexpr double kTakeUpFromCountsPerSecond = 1.0;
constexpr double kPlayCrossedCounts = 0.5;
constexpr double kPlayMarginFraction = 0.05;

// Tracking error statistics leave out this long after tracking starts from a standstill.
constexpr double kStartingSeconds = 2.0;

// How far an axis meant to stand still may be off its target before the loop corrects it: this, or a count
// beyond the encoder's noise, judged on the mean of the last few readings.
constexpr double kHoldCounts = 2.0;
constexpr std::size_t kHoldReports = 4;

// The controller stops both motors when no watchdog report came for this long: a tick that late found them
// stopped. Such an interruption (the computer stalled) is ridden through, as long as they come no oftener
// than kMostInterruptions in kInterruptionWindowSeconds: beyond that the mount cannot follow the sky or its
// slew, and stops.
constexpr double kWatchdogSeconds = 0.1;
constexpr std::size_t kMostInterruptions = 20;
constexpr double kInterruptionWindowSeconds = 60.0;

constexpr double kGentleLagSeconds = 0.1;

// How long a stopped axis's readings may take to settle before the stop is taken as done anyway.
constexpr double kRestWaitSeconds = 3.0;

// Within this of the pole the DE axis shows no pier side a sync could keep.
constexpr double kPoleSideDeg = 1.0;
// How often the tracking rates take up refraction's changing part afresh (refraction on): the place tracked
// climbs or sinks through the air, and near the horizon the rate refraction adds changes within minutes.
constexpr double kRefractionRateSeconds = 1.0;

std::string Format(const char* format, double value) {
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

const char* MountModeName(MountMode mode) {
    switch (mode) {
    case MountMode::Idle:
        return "idle";
    case MountMode::Slewing:
        return "slewing";
    case MountMode::Tracking:
        return "tracking";
    case MountMode::Moving:
        return "moving";
    case MountMode::Parking:
        return "parking";
    case MountMode::Parked:
        return "parked";
    case MountMode::Calibrating:
        return "calibrating";
    case MountMode::Fault:
        return "fault";
    }
    return "unknown";
}

MountCore::MountCore(const MountSettings& settings) : settings_(settings) {
    settings_.limits.latitudeDeg = settings_.site.latitudeDeg;
    // The texts a tick may copy get their room now, not on a tick.
    status_.calibrationProgress.reserve(512);
    status_.lastInterruption.reserve(256);
    Configure();
    if (settings_.parked)
        status_.mode = MountMode::Parked;
}

void MountCore::Configure() {
    // The counts stay tied to the sky through a calibration: the controller's counters run on.
    geometry_.SetSettings(GeometryOf(settings_));
    sky_.SetObserver(ObserverOf(settings_));
    for (std::size_t i = 0; i < 2; ++i) {
        const AxisSettings& a = i == 0 ? settings_.ra : settings_.de;
        TrackingSettings t;
        t.gain = {a.positive.gain, a.negative.gain};
        // Outputs beyond what reaches the top speed move the axis no faster.
        const double top = a.measured.topSpeedDegPerSecond * a.scale.countsPerRevolution / 360.0;
        const double gain = std::min(a.positive.gain, a.negative.gain);
        t.maxOutputUnits = top > 0.0 && gain > 0.0 ? std::min(32'767.0, top / gain) : 32'767.0;
        // The loop corrects no faster than the axis can follow: a slow gear's long lag takes gentler gains
        // (the defaults suit lags up to kGentleLagSeconds).
        const double lag =
            settings_.calibrated ? std::max(a.positive.lagSeconds, a.negative.lagSeconds) : 0.0;
        if (lag > kGentleLagSeconds) {
            t.proportionalPerSecond *= kGentleLagSeconds / lag;
            t.integralPerSecond2 *= (kGentleLagSeconds / lag) * (kGentleLagSeconds / lag);
        }
        axes_[i].controller = TrackingController(t);
        axes_[i].tracker.SetNoiseCounts(a.measured.noiseCounts);
        axes_[i].slewLimits = SlewLimitsInCounts(a);
    }
    QuantizerSettings q;
    q.slowFactor = settings_.ra.positive.slowFactor;
    quantizer_ = OutputQuantizer(q);
}

// ---- small queries ---------------------------------------------------------------------------------------

bool MountCore::InMotion() const {
    switch (status_.mode) {
    case MountMode::Slewing:
    case MountMode::Tracking:
    case MountMode::Moving:
    case MountMode::Parking:
    case MountMode::Calibrating:
        return true;
    default:
        return false;
    }
}

bool MountCore::PositionsValid() const {
    return ticked_ && axes_[0].tracker.IsAnchored() && axes_[1].tracker.IsAnchored();
}

std::optional<std::string> MountCore::RefuseMotion(bool needsSync) const {
    switch (status_.mode) {
    case MountMode::Fault:
        return "the mount is stopped by a fault (" + status_.fault + "): clear it first";
    case MountMode::Parked:
        return std::string("the mount is parked: unpark it first");
    case MountMode::Calibrating:
        return std::string("the mount is calibrating: wait for it or abort");
    case MountMode::Parking:
        return std::string("the mount is parking: wait for it or abort");
    default:
        break;
    }
    if (!PositionsValid())
        return std::string("no position from the controller yet");
    if (!settings_.calibrated)
        return std::string("the mount is not calibrated: calibrate it first");
    if (needsSync && !geometry_.KnowsPointing())
        return std::string("the mount does not know where it points: sync it on a star first");
    return std::nullopt;
}

double MountCore::AxisLag(std::size_t axis) const {
    if (!settings_.calibrated)
        return kUncalibratedLagSeconds;
    const AxisSettings& a = axis == 0 ? settings_.ra : settings_.de;
    return std::max(0.001, 0.5 * (a.positive.lagSeconds + a.negative.lagSeconds));
}

double MountCore::AxisBacklash(std::size_t axis) const {
    const AxisSettings& a = axis == 0 ? settings_.ra : settings_.de;
    return std::max(a.positive.backlashCounts, a.negative.backlashCounts);
}

double MountCore::AxisNoise(std::size_t axis) const {
    return (axis == 0 ? settings_.ra : settings_.de).measured.noiseCounts;
}

double MountCore::HoldBand(std::size_t axis) const {
    return std::max(kHoldCounts, AxisNoise(axis) + 1.0);
}

double MountCore::TopSpeedCounts(std::size_t axis) const {
    const AxisSettings& a = axis == 0 ? settings_.ra : settings_.de;
    return a.measured.topSpeedDegPerSecond * a.scale.countsPerRevolution / 360.0;
}

bool MountCore::HoldsStill(std::size_t axis, double target, double enter, double leave) {
    Axis& a = axes_[axis];
    // Judged on where the axis comes to rest (the mean of the last readings, and what the motor's lag still
    // carries it). It enters the hold closer to the target than it leaves it: a slow gear's coasting would
    // otherwise push it just out of the band and back through the play, again and again.
    const double rest = a.tracker.SmoothedAt(now_, 0.0, kHoldReports) + a.modelSpeed * AxisLag(axis);
    const double off = std::fabs(target - rest);
    a.holding = off <= (a.holding ? leave : enter);
    return a.holding;
}

double MountCore::SettleTolerance(std::size_t axis) const {
    // The mean of kHoldReports readings scatters by about half the noise's reach.
    return std::max(kSettledCounts, 0.75 * AxisNoise(axis));
}

std::size_t MountCore::SmoothingReports(std::size_t axis) const {
    // An encoder that reads within a count is followed reading by reading; a noisier one on the mean of the
    // last few, so the loop does not chase single counts.
    return AxisNoise(axis) > 1.0 ? kHoldReports : 1;
}

double MountCore::AxisGain(std::size_t axis, double output) const {
    const AxisSettings& a = axis == 0 ? settings_.ra : settings_.de;
    return output >= 0 ? a.positive.gain : a.negative.gain;
}

double MountCore::ArcsecPerCount(std::size_t axis) const {
    const AxisSettings& a = axis == 0 ? settings_.ra : settings_.de;
    return kArcsecPerRevolution / a.scale.countsPerRevolution;
}

HaDec MountCore::ObservedAt(const Equatorial& j2000, double t) {
    return sky_.Observed(j2000, julianDay_, t - now_);
}

PierSide MountCore::CurrentSide() const {
    if (!geometry_.KnowsPointing())
        return PierSide::Unknown;
    return geometry_.PointingAt(CountsNow()).pierSide;
}

AxisCounts MountCore::CountsNow() const {
    return {static_cast<double>(axes_[0].tracker.Count()), static_cast<double>(axes_[1].tracker.Count())};
}

LimitSettings MountCore::Limits() const {
    LimitSettings limits = settings_.limits;
    limits.latitudeDeg = settings_.site.latitudeDeg;
    return limits;
}

// ---- the tick --------------------------------------------------------------------------------------------

CommandOutputs MountCore::Tick(double nowSeconds, double julianDayUtc, std::span<const TimedReport> reports) {
    const double dt = ticked_ ? std::max(0.0, nowSeconds - now_) : 0.0;
    ticked_ = true;
    now_ = nowSeconds;
    julianDay_ = julianDayUtc;

    const bool interrupted = dt >= kWatchdogSeconds && InMotion();
    if (interrupted) {
        // The motors ran on the last outputs until the controller's watchdog stopped them.
        AdvanceModels(kWatchdogSeconds);
        for (Axis& a : axes_)
            a.commandedSpeed = 0.0;
        AdvanceModels(dt - kWatchdogSeconds);
    } else {
        AdvanceModels(dt);
    }
    ReadReports(reports);
    if (interrupted && status_.mode != MountMode::Fault)
        Interrupted(Holdup::LateTick, dt);
    if (!geometry_.KnowsPointing() && PositionsValid())
        TakeHome();
    if (status_.mode != MountMode::Fault)
        WatchReports();
    // The runaway check compares windows of motion under one set of figures: it starts afresh whenever
    // motion starts and after a calibration has changed the figures.
    if (!InMotion() || !wasInMotion_) {
        for (Axis& a : axes_) {
            a.historyCount = 0;
            a.runawayReports = 0;
        }
    }
    wasInMotion_ = InMotion();
    for (std::size_t i = 0; i < 2 && InMotion(); ++i) {
        if (axes_[i].newReport)
            CheckRunaway(i);
    }

    std::array<double, 2> wanted{0.0, 0.0};
    CommandOutputs out;
    bool quantize = false;
    // Blind, the loop waits with the motors stopped; what it drives resumes when the reports come again.
    switch (reportsSilent_ ? MountMode::Idle : status_.mode) {
    case MountMode::Calibrating:
        out = calibrator_.Tick(now_);
        if (status_.calibrationProgress != calibrator_.Progress()) // new text only when a step begins
            status_.calibrationProgress = calibrator_.Progress();
        if (calibrator_.State() == CalibrationState::Done) {
            calibrator_.Apply(settings_);
            settings_.calibratedAt = UtcOfJulianDay(julianDay_);
            status_.calibration = calibrator_.Result();
            Configure();
        }
        if (calibrator_.State() != CalibrationState::Running) {
            FullStop();
            status_.mode = MountMode::Idle;
            wasInMotion_ = false;
            out = {};
        }
        break;
    case MountMode::Slewing:
    case MountMode::Parking:
        wanted = StepSlew(dt);
        quantize = status_.mode == MountMode::Slewing || status_.mode == MountMode::Parking ||
                   status_.mode == MountMode::Tracking;
        break;
    case MountMode::Tracking:
    case MountMode::Moving:
        wanted = StepTracking(dt);
        quantize = status_.mode == MountMode::Tracking || status_.mode == MountMode::Moving;
        break;
    default:
        break;
    }
    if (quantize) {
        for (std::size_t i = 0; i < 2; ++i)
            wanted[i] += TakeUpPlay(i, wanted[i], dt);
        out = quantizer_.Next(wanted[0], wanted[1]);
    }

    // Motion by hand or with the sky that reaches a limit stops there; motion back from beyond one goes on.
    if ((status_.mode == MountMode::Tracking || status_.mode == MountMode::Moving) && !reportsSilent_ &&
        geometry_.KnowsPointing()) {
        if (CheckLimits())
            out = {};
    }
    if (status_.mode == MountMode::Fault || !InMotion())
        out = {};

    for (std::size_t i = 0; i < 2; ++i) {
        const double output = (i == 0 ? out.ra : out.de);
        const AxisSettings& a = i == 0 ? settings_.ra : settings_.de;
        const DirectionCalibration& c = output >= 0 ? a.positive : a.negative;
        const double moving = std::fabs(output) > c.deadBand ? output : 0.0;
        const double speed = AxisGain(i, moving) * moving * (out.slow ? c.slowFactor : 1.0);
        // The motor gives no more than its measured top speed, whatever the output asks.
        const double top = TopSpeedCounts(i);
        axes_[i].commandedSpeed = top > 0.0 ? std::clamp(speed, -top, top) : speed;
    }
    UpdatePointing();
    if (settings_.air.refraction && status_.tracking && now_ - refractionRateAt_ >= kRefractionRateSeconds)
        SetTrackRates();
    status_.outputs = out;
    return out;
}

double MountCore::TakeUpPlay(std::size_t axis, double wantedUnits, double dt) {
    Axis& a = axes_[axis];
    const double speed = wantedUnits * AxisGain(axis, wantedUnits);
    const int side = speed > kTakeUpFromCountsPerSecond ? 1 : speed < -kTakeUpFromCountsPerSecond ? -1 : 0;
    const double play = AxisBacklash(axis);
    if (side == 0 || play <= 0.0 || dt <= 0.0)
        return 0.0;
    if (!a.playKnown) {
        // Where the motor stands in the play is not known before it first moves: from there on, it is.
        a.playKnown = true;
        a.playPosition = side > 0 ? play : 0.0;
        return 0.0;
    }
    // What is left to cross before the axis moves this way (the axis encoder sees nothing meanwhile): cross
    // it at once, not at the creeping speed a small correction asks for, and stop short by what the motor's
    // lag still carries it once the extra speed ends.
    // The last part of the play, as far as the calibration may be off, is left to the loop's own speed, so
    // the motor meets the axis gently.
    const double remaining = side > 0 ? play - a.playPosition : a.playPosition;
    const double coasting = std::max(0.0, side * (a.modelSpeed - speed)) * AxisLag(axis);
    const double margin = kPlayMarginFraction * play + AxisNoise(axis);
    const double counts = std::min(remaining - coasting - margin, kTakeUpCountsPerSecond * dt);
    if (counts <= kPlayCrossedCounts)
        return 0.0;
    const double extra = side * counts / dt;
    return extra / AxisGain(axis, extra);
}

void MountCore::AdvanceModels(double dt) {
    for (std::size_t i = 0; i < 2; ++i) {
        Axis& a = axes_[i];
        const double tau = AxisLag(i);
        const double decay = std::exp(-dt / tau);
        const double moved = a.commandedSpeed * dt + (a.modelSpeed - a.commandedSpeed) * tau * (1.0 - decay);
        a.modelCounts += moved;
        a.modelSpeed = a.commandedSpeed + (a.modelSpeed - a.commandedSpeed) * decay;
        if (a.playKnown)
            a.playPosition = std::clamp(a.playPosition + moved, 0.0, AxisBacklash(i));
    }
}

void MountCore::ReadReports(std::span<const TimedReport> reports) {
    for (Axis& a : axes_)
        a.newReport = false;
    for (const TimedReport& report : reports) {
        if (status_.mode == MountMode::Fault)
            return;
        const hid::THidData& p = report.payload;
        std::array<PositionFault, 2> faults{PositionFault::None, PositionFault::None};
        if (p[0] == hal::KIND_POSITION) {
            const hal::Positions positions = hal::DecodePositionReport(p);
            faults[0] = axes_[0].tracker.OnPositionReport(report.receivedSeconds, positions.ra);
            faults[1] = axes_[1].tracker.OnPositionReport(report.receivedSeconds, positions.de);
            for (Axis& a : axes_) {
                a.newReport = true;
                a.reportTime = report.receivedSeconds;
            }
            if (status_.mode == MountMode::Calibrating)
                calibrator_.OnPositions(report.receivedSeconds, static_cast<double>(axes_[0].tracker.Count()),
                                        static_cast<double>(axes_[1].tracker.Count()));
        } else if (p[0] == hal::KIND_STATUS) {
            const hal::StatusFields fields = hal::DecodeStatusReport(p);
            if (const auto* ra = std::get_if<hal::RaHighRes>(&fields))
                faults[0] = axes_[0].tracker.OnStatusPosition(ra->position);
            else if (const auto* de = std::get_if<hal::DeHighRes>(&fields))
                faults[1] = axes_[1].tracker.OnStatusPosition(de->position);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (faults[i] != PositionFault::None) {
                EnterFault(std::string(kAxisNames[i]) +
                           " axis: " + std::string(PositionFaultText(faults[i])));
                return;
            }
        }
    }
    status_.positionsValid = PositionsValid();
    status_.raCounts = axes_[0].tracker.Count();
    status_.deCounts = axes_[1].tracker.Count();
}

void MountCore::CheckRunaway(std::size_t axis) {
    Axis& a = axes_[axis];
    // Where the model stood when the report was read (it runs on at its speed up to this tick).
    const double modelAtReport = a.modelCounts - a.modelSpeed * (now_ - a.reportTime);
    const MotionSample sample{a.reportTime, static_cast<double>(a.tracker.Count()), modelAtReport,
                              a.modelSpeed};
    const std::size_t slot = a.historyCount % kMotionHistory;
    a.history[slot] = sample;
    ++a.historyCount;
    const double lagSlack = settings_.calibrated ? kRunawayLagSlackSeconds : kUncalibratedLagSlackSeconds;
    bool beyond = false;
    double moved = 0.0;
    double expected = 0.0;
    double seconds = 0.0;
    for (const std::size_t window : kRunawayWindows) {
        if (a.historyCount <= window || beyond)
            continue;
        const MotionSample& old = a.history[(a.historyCount - 1 - window) % kMotionHistory];
        moved = sample.counts - old.counts;
        expected = sample.modelCounts - old.modelCounts;
        seconds = sample.t - old.t;
        const double slack = kRunawaySlackCounts + 2.0 * AxisNoise(axis) + AxisBacklash(axis) +
                             lagSlack * (std::fabs(sample.modelSpeed) + std::fabs(old.modelSpeed));
        const bool against = (expected > 0 && moved < -slack) || (expected < 0 && moved > slack);
        // Without calibrated gains (while calibrating for the first time) only the direction says anything.
        const bool tooFast = settings_.calibrated &&
                             std::fabs(moved) > (1.0 + kRunawayGainMargin) * std::fabs(expected) + slack;
        beyond = against || tooFast;
    }
    if (!beyond) {
        a.runawayReports = 0;
        return;
    }
    if (++a.runawayReports < kRunawayReports)
        return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s axis runaway: moved %.0f counts in %.0f ms where its outputs move it %.0f",
                  kAxisNames[axis], moved, seconds * 1000.0, expected);
    EnterFault(text);
}

bool MountCore::CheckLimits() {
    // Where the axes head: their target's speed a second on, free of the encoder's noise.
    constexpr double kAheadSeconds = 1.0;
    const AxisCounts here = CountsNow();
    const AxisCounts ahead{here.ra + axes_[0].targetRate * kAheadSeconds,
                           here.de + axes_[1].targetRate * kAheadSeconds};
    const double meridian = geometry_.MeridianExcessHours(here);
    if (meridian > 0.0 && geometry_.MeridianExcessHours(ahead) > meridian) {
        char text[200];
        std::snprintf(
            text, sizeof text,
            "stopped at a limit: the RA axis is %.2f h past the meridian on the %s side of the pier, "
            "beyond the limit %.2f h",
            meridian + settings_.meridianLimitHours, PierSideName(CurrentSide()),
            settings_.meridianLimitHours);
        EnterFault(text);
        return true;
    }
    const LimitSettings limits = Limits();
    const HaDec sky = geometry_.PointingAt(here).sky;
    const LimitExcess now = ExcessBeyondLimits(limits, sky);
    const LimitExcess next = ExcessBeyondLimits(limits, geometry_.PointingAt(ahead).sky);
    for (std::size_t i = 0; i < kLimitKinds; ++i) {
        if (now[i] > 0.0 && next[i] > now[i]) {
            EnterFault("stopped at a limit: " + DescribeLimit(limits, sky, static_cast<LimitKind>(i)));
            return true;
        }
    }
    return false;
}

void MountCore::TakeHome() {
    const AxisCounts home =
        settings_.homeAtStart
            ? CountsNow()
            : AxisCounts{
                  static_cast<double>(UnwrapCounter(settings_.homeRaCounts, axes_[0].tracker.Count())),
                  static_cast<double>(UnwrapCounter(settings_.homeDeCounts, axes_[1].tracker.Count()))};
    homeCounts_ = home;
    geometry_.SetHome(home, settings_.site.latitudeDeg < 0.0);
    SetTrackRates();
}

std::optional<std::string> MountCore::SetHomeHere() {
    if (status_.mode == MountMode::Fault)
        return "the mount is stopped by a fault (" + status_.fault + "): clear it first";
    if (!PositionsValid())
        return std::string("no position from the controller yet");
    if (status_.mode != MountMode::Idle && status_.mode != MountMode::Parked)
        return std::string("the mount is moving: stop it first");
    settings_.homeAtStart = false;
    settings_.homeRaCounts = CounterValue(axes_[0].tracker.Count());
    settings_.homeDeCounts = CounterValue(axes_[1].tracker.Count());
    TakeHome();
    UpdatePointing();
    return std::nullopt;
}

std::optional<std::string> MountCore::SetSite(const SiteSettings& site) {
    if (!(site.latitudeDeg >= -90.0 && site.latitudeDeg <= 90.0))
        return Format("the site's latitude is -90 to 90°, not %.4f", site.latitudeDeg);
    if (!(site.longitudeDeg >= -180.0 && site.longitudeDeg <= 360.0))
        return Format("the site's longitude is -180 to 360°, not %.4f", site.longitudeDeg);
    if (!std::isfinite(site.elevationM))
        return std::string("the site's elevation is not a number");
    const bool otherHemisphere = (site.latitudeDeg < 0.0) != (settings_.site.latitudeDeg < 0.0);
    settings_.site = site;
    settings_.site.longitudeDeg = site.longitudeDeg > 180.0 ? site.longitudeDeg - 360.0 : site.longitudeDeg;
    settings_.limits.latitudeDeg = site.latitudeDeg;
    // The observed place (sidereal time, refraction) is the new site's from now on.
    sky_.SetObserver(ObserverOf(settings_));
    // The counts keep their axis angles: a sync holds the hour angle and declination it tied to them, and
    // only the right ascension there moves with the longitude. A mount that knows its pointing from the
    // home alone is at the other pole on the other hemisphere: the home is taken again at its counts.
    if (otherHemisphere && geometry_.KnowsPointing() && !geometry_.IsSynced()) {
        geometry_.SetHome(homeCounts_, settings_.site.latitudeDeg < 0.0);
        SetTrackRates();
    }
    // A goto aims at a place of the sky, whose hour angle the longitude changes: planned afresh from where
    // the axes are. A park aims at counts, which stay.
    if (status_.mode == MountMode::Slewing && !slewAborting_)
        RestartSlew();
    UpdatePointing();
    return std::nullopt;
}

void MountCore::UpdatePointing() {
    status_.synced = geometry_.KnowsPointing();
    if (!status_.synced || !PositionsValid())
        return;
    const Pointing p = geometry_.PointingAt(CountsNow());
    status_.haDec = p.sky;
    status_.pierSide = p.pierSide;
    status_.j2000 = sky_.J2000Of(p.sky, julianDay_);
    status_.ofDate = sky_.Apparent(status_.j2000, julianDay_);
}

void MountCore::WatchReports() {
    if (!InMotion())
        reportsSilent_ = false;
    double silence = 0.0;
    for (std::size_t i = 0; i < 2; ++i) {
        const PositionFault fault = axes_[i].tracker.CheckStale(now_, InMotion());
        if (fault != PositionFault::None) {
            EnterFault(std::string(kAxisNames[i]) + " axis: " + std::string(PositionFaultText(fault)));
            return;
        }
        silence = std::max(silence, axes_[i].tracker.SilenceAt(now_));
    }
    if (!reportsSilent_ && silence >= kReportsSilentSeconds) {
        reportsSilent_ = true;
        reportsSilentSince_ = now_ - silence;
    } else if (reportsSilent_ && silence < kReportsSilentSeconds) {
        reportsSilent_ = false;
        Interrupted(Holdup::SilentReports, now_ - reportsSilentSince_);
    }
}

void MountCore::Interrupted(Holdup holdup, double seconds) {
    ++status_.interruptions;
    interruptedAt_[interruptionCount_++ % interruptedAt_.size()] = now_;
    std::size_t recent = 0;
    for (std::size_t i = 0; i < std::min(interruptionCount_, interruptedAt_.size()); ++i)
        recent += now_ - interruptedAt_[i] <= kInterruptionWindowSeconds ? 1 : 0;
    char held[128];
    if (holdup == Holdup::LateTick)
        std::snprintf(held, sizeof held,
                      "a tick came %.3f s late, so the controller's watchdog had stopped the motors",
                      seconds);
    else
        std::snprintf(held, sizeof held,
                      "the position reports stopped for %.3f s, so the motors were stopped until they came "
                      "again",
                      seconds);
    char text[384];
    if (recent > kMostInterruptions) {
        std::snprintf(text, sizeof text,
                      "the computer stalls too often for the mount to follow: %zu interruptions in %.0f s "
                      "(the last: %s)",
                      recent, kInterruptionWindowSeconds, held);
        EnterFault(text);
        return;
    }
    // A guide pulse still running when the stall began: its target ran on through the stall (the part of
    // the pulse the stall covered is in this tick's step), so the axis catches it up with tracking.
    bool pulseCut = false;
    for (const Axis& a : axes_)
        pulseCut = pulseCut || (a.guideRate != 0.0 && a.guideUntil > now_ - seconds);
    // The outputs start again from the axes as they stand: the windows of the runaway check and the loop's
    // integral belong to the motion before.
    quantizer_.Reset();
    for (Axis& a : axes_) {
        a.tracker.RestartStaleClock(now_);
        a.controller.Reset();
        a.historyCount = 0;
        a.runawayReports = 0;
        a.manualRate = 0.0;
        a.holding = false;
    }
    const char* what = "tracking goes on";
    switch (status_.mode) {
    case MountMode::Calibrating:
        calibrator_.Interrupted(now_);
        status_.calibrationProgress = calibrator_.Progress();
        what = "the calibration measures its step again";
        break;
    case MountMode::Slewing:
    case MountMode::Parking:
        if (slewAborting_) {
            // The axes coast on through their lag: the stop starts again from the speed they have, and the
            // mount stands when it ends.
            RestartSlew();
            slewAborting_ = true;
            for (Axis& a : axes_)
                a.slew.Abort(now_ - slewStart_);
            what = "the aborted slew stops again from the speed the axes have";
        } else if (!settling_) {
            RestartSlew();
            what = "the slew starts again from where the axes stand";
        } else {
            what = "the settling goes on";
        }
        break;
    case MountMode::Moving:
        what = "the motion goes on";
        statisticsFrom_ = now_ + kStartingSeconds;
        break;
    default:
        statisticsFrom_ = now_ + kStartingSeconds;
        break;
    }
    const bool tracks = status_.mode == MountMode::Tracking || status_.mode == MountMode::Moving;
    std::snprintf(text, sizeof text, "the computer stalled: %s; %s%s (interruption %u)", held, what,
                  pulseCut && tracks ? ", and the guide pulse it cut is caught up in full" : "",
                  static_cast<unsigned>(status_.interruptions));
    status_.lastInterruption.assign(text);
}

void MountCore::RestartSlew() {
    const double commandTime = commandTime_;
    // The watchdog stopped the motors: the axes coast down through their lag, as the model has them, from
    // where they were read.
    const AxesMotion coasting{CountsNow(), {axes_[0].modelSpeed, axes_[1].modelSpeed}};
    if (slewKind_ != SlewKind::Goto) {
        BeginSlew(slewKind_, parkTarget_, {}, CurrentSide(), coasting);
    } else {
        const AxisCounts target = geometry_.CountsFor(ObservedAt(gotoJ2000_, now_), gotoSide_);
        const AxisCounts later = geometry_.CountsFor(ObservedAt(gotoJ2000_, now_ + 1.0), gotoSide_);
        BeginSlew(SlewKind::Goto, target, {later.ra - target.ra, later.de - target.de}, gotoSide_, coasting);
    }
    commandTime_ = commandTime;
}

bool MountCore::AxesAtRest() const {
    for (std::size_t i = 0; i < 2; ++i) {
        // Two readings' noise apart at most, and the count's own rounding.
        if (!axes_[i].tracker.AtRest(2.0 * AxisNoise(i) + 1.0))
            return false;
    }
    return true;
}

void MountCore::FullStop() {
    quantizer_.Reset();
    for (Axis& a : axes_) {
        a.controller.Reset();
        a.manualRate = a.manualWanted = 0.0;
        a.guideRate = 0.0;
        a.targetRate = 0.0;
        a.settledReports = 0;
        a.holding = false;
    }
    status_.outputs = {};
}

void MountCore::EnterFault(std::string text) {
    if (status_.mode == MountMode::Calibrating) {
        calibrator_.Abort();
        status_.calibrationProgress = calibrator_.Progress();
    }
    FullStop();
    status_.mode = MountMode::Fault;
    status_.tracking = false;
    SetTrackRates(); // no tracking rate left under the next manual motion
    status_.fault = std::move(text);
}

void MountCore::ClearFault() {
    if (status_.mode != MountMode::Fault)
        return;
    for (Axis& a : axes_) {
        a.tracker.Reset();
        a.historyCount = 0;
        a.runawayReports = 0;
        a.commandedSpeed = a.modelSpeed = 0.0;
    }
    FullStop();
    status_.fault.clear();
    status_.mode = MountMode::Idle;
    status_.positionsValid = false;
}

// ---- tracking, manual motion and guiding -----------------------------------------------------------------

void MountCore::FollowRefraction() {
    refractionRateAt_ = now_;
    refractionRate_ = {};
    if (!settings_.air.refraction || !status_.tracking || !geometry_.KnowsPointing() || !PositionsValid())
        return;
    // The rate of the observed place where the mount points less that of the unrefracted one, taken over a
    // few seconds: the chosen rate (sidereal, solar, ...) is of the unrefracted sky.
    const Equatorial here = sky_.J2000Of(geometry_.PointingAt(CountsNow()).sky, julianDay_);
    refractionRate_ = sky_.RefractionRate(here, julianDay_);
}

void MountCore::SetTrackRates() {
    FollowRefraction();
    const double ra =
        RateArcsecPerSecond(status_.trackRate, customRaArcsecPerSecond_) + refractionRate_.haArcsecPerSecond;
    const double de = (status_.trackRate == TrackRate::Custom ? customDeArcsecPerSecond_ : 0.0) +
                      refractionRate_.decArcsecPerSecond;
    status_.raRateArcsecPerSecond = ra;
    status_.deRateArcsecPerSecond = de;
    PierSide side = CurrentSide();
    if (side == PierSide::Unknown && settings_.type == MountType::GermanEquatorial)
        side = PierSide::West;
    const AxisCounts rates = geometry_.CountsPerSecond(ra, de, side);
    axes_[0].trackRate = status_.tracking ? rates.ra : 0.0;
    axes_[1].trackRate = status_.tracking ? rates.de : 0.0;
}

void MountCore::BeginTracking() {
    // From a standstill: the target starts where the axis is and speeds up as the axis will.
    for (Axis& a : axes_) {
        a.target = static_cast<double>(a.tracker.Count());
        a.targetRate = 0.0;
        a.controller.Reset();
    }
    status_.raError = {};
    status_.deError = {};
    // Out of a standstill the play is taken up and the loop catches up first: the statistics are of
    // tracking, not of starting.
    statisticsFrom_ = now_ + kStartingSeconds;
}

std::array<double, 2> MountCore::StepTracking(double dt) {
    std::array<double, 2> wanted{};
    bool stillMoving = false;
    for (std::size_t i = 0; i < 2; ++i) {
        Axis& a = axes_[i];
        const double accel = a.slewLimits.acceleration;
        const double step = accel * dt;
        a.manualRate = std::clamp(a.manualWanted, a.manualRate - step, a.manualRate + step);
        // The part of this tick the guide pulse covers, so a pulse moves exactly rate × duration.
        const double from = now_ - dt;
        const double covered = std::max(0.0, std::min(now_, a.guideUntil) - std::max(from, a.guideFrom));
        const double guide = dt > 0 ? a.guideRate * covered / dt : 0.0;
        const double rate = a.trackRate + a.manualRate + guide;
        // The target runs at the speed the axis reaches through its lag, so a change of rate asks nothing
        // the axis cannot do; the feed-forward asks for the rate itself.
        const double tau = AxisLag(i);
        const double decay = std::exp(-dt / tau);
        a.target += rate * dt + (a.targetRate - rate) * tau * (1.0 - decay);
        a.targetRate = rate + (a.targetRate - rate) * decay;
        const std::size_t smoothing = SmoothingReports(i);
        const double estimate = smoothing > 1 ? a.tracker.SmoothedAt(now_, a.targetRate, smoothing)
                                              : a.tracker.EstimateAt(now_, a.targetRate);
        const bool standing =
            std::fabs(rate) < kStoppedCountsPerSecond && std::fabs(a.targetRate) < kStoppedCountsPerSecond;
        // Entered at half the band, so a short guide pulse ends where it should; left at twice the band.
        if (standing && HoldsStill(i, a.target, 0.5 * HoldBand(i), 2.0 * HoldBand(i))) {
            // An axis meant to stand still stays put within the encoder's noise: chasing single counts
            // only winds the integral up until it pushes through the play and back (a limit cycle).
            a.controller.Reset();
            wanted[i] = 0.0;
        } else {
            a.holding = false;
            wanted[i] = a.controller.Follow(dt, a.target, rate, estimate);
            // An axis running one way turns back only for an error larger than the play and the noise: for a
            // smaller one it waits for the target to come (a slow rate on a coarse encoder would otherwise
            // cross the play to and fro for single counts).
            const bool against = (wanted[i] > 0.0 && rate < 0.0) || (wanted[i] < 0.0 && rate > 0.0);
            if (against && std::fabs(a.target - estimate) <= HoldBand(i) + AxisBacklash(i))
                wanted[i] = 0.0;
        }
        if (a.manualWanted != 0.0 || std::fabs(a.manualRate) > 0.0 ||
            std::fabs(a.targetRate - a.trackRate) > kStoppedCountsPerSecond)
            stillMoving = true;
    }
    RecordErrors();
    if (status_.mode == MountMode::Moving && !stillMoving) {
        if (status_.tracking) {
            status_.mode = MountMode::Tracking;
            status_.raError = {};
            status_.deError = {};
            statisticsFrom_ = now_;
        } else {
            FullStop();
            status_.mode = MountMode::Idle;
            return {};
        }
    }
    return wanted;
}

void MountCore::RecordErrors() {
    for (std::size_t i = 0; i < 2; ++i) {
        Axis& a = axes_[i];
        if (!a.newReport)
            continue;
        const double targetAtReport = a.target - a.targetRate * (now_ - a.reportTime);
        a.lastErrorCounts = targetAtReport - static_cast<double>(a.tracker.Count());
        if (status_.mode != MountMode::Tracking || now_ < statisticsFrom_)
            continue;
        ErrorStatistics& s = i == 0 ? status_.raError : status_.deError;
        const double arcsec = a.lastErrorCounts * ArcsecPerCount(i);
        ++s.samples;
        s.sumSquares += arcsec * arcsec;
        s.rmsArcsec = std::sqrt(s.sumSquares / static_cast<double>(s.samples));
        s.maxArcsec = std::max(s.maxArcsec, std::fabs(arcsec));
    }
}

std::optional<std::string> MountCore::SetTracking(bool on) {
    if (!on) {
        status_.tracking = false;
        SetTrackRates();
        if (status_.mode == MountMode::Tracking) {
            FullStop();
            status_.mode = MountMode::Idle;
        }
        return std::nullopt;
    }
    if (auto why = RefuseMotion(false))
        return why;
    status_.tracking = true;
    SetTrackRates();
    if (status_.mode == MountMode::Idle) {
        BeginTracking();
        status_.mode = MountMode::Tracking;
    }
    return std::nullopt;
}

std::optional<std::string> MountCore::SetTrackRate(TrackRate rate, double customRaArcsecPerSecond,
                                                   double customDeArcsecPerSecond) {
    if (rate == TrackRate::Custom) {
        if (auto why = params::OutOfRange("the custom RA rate", customRaArcsecPerSecond,
                                          params::ranges::kCustomRate))
            return why;
        if (auto why = params::OutOfRange("the custom DE rate", customDeArcsecPerSecond,
                                          params::ranges::kCustomRate))
            return why;
    }
    status_.trackRate = rate;
    customRaArcsecPerSecond_ = rate == TrackRate::Custom ? customRaArcsecPerSecond : 0.0;
    customDeArcsecPerSecond_ = rate == TrackRate::Custom ? customDeArcsecPerSecond : 0.0;
    SetTrackRates();
    return std::nullopt;
}

std::optional<std::string> MountCore::Move(Direction direction, int rateIndex, bool held) {
    const std::size_t axis = direction == Direction::North || direction == Direction::South ? 1 : 0;
    if (!held) {
        axes_[axis].manualWanted = 0.0;
        return std::nullopt;
    }
    if (rateIndex < 0 || rateIndex >= kManualRateCount)
        return Format("the manual rate is 0 to %.0f", kManualRateCount - 1);
    if (auto why = RefuseMotion(false))
        return why;
    if (status_.mode == MountMode::Slewing)
        return std::string("the mount is slewing: wait for it or abort");
    double arcsec = 0.0;
    if (rateIndex == 0)
        arcsec = status_.guideRateSidereal * kSiderealArcsecPerSecond;
    else if (rateIndex == kManualRateCount - 1)
        arcsec = kManualTopFraction * axes_[axis].slewLimits.maxSpeed * ArcsecPerCount(axis);
    else
        arcsec = kManualSidereal[rateIndex] * kSiderealArcsecPerSecond;
    const double sign = direction == Direction::North || direction == Direction::West ? 1.0 : -1.0;
    PierSide side = CurrentSide();
    if (side == PierSide::Unknown && settings_.type == MountType::GermanEquatorial)
        side = PierSide::West;
    const AxisCounts rates = axis == 0 ? geometry_.CountsPerSecond(sign * arcsec, 0.0, side)
                                       : geometry_.CountsPerSecond(0.0, sign * arcsec, side);
    axes_[axis].manualWanted = axis == 0 ? rates.ra : rates.de;
    if (status_.mode == MountMode::Idle)
        BeginTracking();
    status_.mode = MountMode::Moving;
    return std::nullopt;
}

std::optional<std::string> MountCore::SetGuideRate(double siderealFraction) {
    if (auto why = params::OutOfRange("the guide rate", siderealFraction, params::ranges::kGuideRate))
        return why;
    status_.guideRateSidereal = siderealFraction;
    return std::nullopt;
}

std::optional<std::string> MountCore::Guide(Direction direction, double milliseconds) {
    if (auto why = params::OutOfRange("a guide pulse", milliseconds, params::ranges::kGuidePulse))
        return why;
    if (auto why = RefuseMotion(false))
        return why;
    if (!status_.tracking || (status_.mode != MountMode::Tracking && status_.mode != MountMode::Moving))
        return std::string("guiding needs the mount tracking");
    const std::size_t axis = direction == Direction::North || direction == Direction::South ? 1 : 0;
    const double sign = direction == Direction::North || direction == Direction::West ? 1.0 : -1.0;
    const double arcsec = sign * status_.guideRateSidereal * kSiderealArcsecPerSecond;
    const AxisCounts rates = axis == 0 ? geometry_.CountsPerSecond(arcsec, 0.0, CurrentSide())
                                       : geometry_.CountsPerSecond(0.0, arcsec, CurrentSide());
    Axis& a = axes_[axis];
    a.guideRate = axis == 0 ? rates.ra : rates.de;
    a.guideFrom = now_;
    a.guideUntil = now_ + milliseconds / 1000.0;
    return std::nullopt;
}

// ---- slews: goto and park --------------------------------------------------------------------------------

MountCore::AxesMotion MountCore::MotionNow() const {
    if (!InMotion())
        return {CountsNow(), {}};
    return {{axes_[0].target, axes_[1].target}, {axes_[0].targetRate, axes_[1].targetRate}};
}

void MountCore::BeginSlew(SlewKind kind, const AxisCounts& target, const AxisCounts& targetRate,
                          PierSide side, const AxesMotion& from) {
    slewKind_ = kind;
    slewAborting_ = false;
    abortEndedAt_.reset();
    settling_ = false;
    slewStart_ = now_;
    commandTime_ = now_;
    const double raApproach = geometry_.CountsPerSecond(kSiderealArcsecPerSecond, 0.0,
                                                        side == PierSide::Unknown ? PierSide::West : side)
                                          .ra >= 0
                                  ? 1.0
                                  : -1.0;
    const std::array<double, 2> end{target.ra, target.de};
    const std::array<double, 2> rate{targetRate.ra, targetRate.de};
    const std::array<double, 2> start{from.position.ra, from.position.de};
    const std::array<double, 2> speed{from.speed.ra, from.speed.de};
    for (std::size_t i = 0; i < 2; ++i) {
        Axis& a = axes_[i];
        const int approach = i == 0 ? static_cast<int>(raApproach) : 1;
        // The profile runs in a frame that moves with the target, so the axis arrives at the target's own
        // speed (tracking speed for a star) instead of stopping and falling behind it. It starts at the speed
        // the axis has, so a new target during a slew or manual motion slows the axis within the limit
        // instead of stopping it at once.
        MotionLimits limits = a.slewLimits;
        limits.maxSpeed = std::max(1.0, limits.maxSpeed - std::fabs(rate[i]));
        a.slew = SlewProfile(start[i], end[i], limits, approach, kApproachCounts, speed[i] - rate[i]);
        a.slewFrameRate = rate[i];
        a.controller.Reset();
        a.settledReports = 0;
        a.manualRate = a.manualWanted = a.guideRate = 0.0;
    }
    status_.mode = kind == SlewKind::Park ? MountMode::Parking : MountMode::Slewing;
    status_.lastGoto = {};
}

std::optional<std::string> MountCore::Goto(const Equatorial& j2000) {
    if (auto why = RefuseMotion(true))
        return why;
    if (!(j2000.decDeg >= -90.0 && j2000.decDeg <= 90.0))
        return Format("declination %.2f° is not a place in the sky", j2000.decDeg);
    const Equatorial place{NormalizeHours24(j2000.raHours), j2000.decDeg};
    const HaDec now = ObservedAt(place, now_);
    if (auto why = OutsideLimits(Limits(), now))
        return "the target is outside the limits: " + *why;
    const PierSide side = geometry_.SideForGoto(now, CurrentSide());
    gotoJ2000_ = place;
    gotoSide_ = side;
    const AxisCounts target = geometry_.CountsFor(now, side);
    const AxisCounts later = geometry_.CountsFor(ObservedAt(place, now_ + 1.0), side);
    BeginSlew(SlewKind::Goto, target, {later.ra - target.ra, later.de - target.de}, side, MotionNow());
    status_.tracking = true;
    status_.hasTarget = true;
    status_.targetJ2000 = j2000;
    return std::nullopt;
}

std::optional<std::string> MountCore::Park() {
    if (status_.mode == MountMode::Parked)
        return std::string("the mount is parked already");
    if (auto why = RefuseMotion(false))
        return why;
    const AxesMotion from = MotionNow();
    status_.tracking = false;
    SetTrackRates();
    parkTarget_ = {static_cast<double>(UnwrapCounter(settings_.parkRaCounts, axes_[0].tracker.Count())),
                   static_cast<double>(UnwrapCounter(settings_.parkDeCounts, axes_[1].tracker.Count()))};
    BeginSlew(SlewKind::Park, parkTarget_, {}, CurrentSide(), from);
    return std::nullopt;
}

std::optional<std::string> MountCore::GoHome() {
    if (auto why = RefuseMotion(false))
        return why;
    const AxesMotion from = MotionNow();
    status_.tracking = false;
    status_.hasTarget = false;
    SetTrackRates();
    // The home as the mount knows it now, a sync's correction included: the pole, with the counterweight
    // down on a German mount (RA axis at -6 h on the normal side), the RA axis at hour angle 0 on a fork.
    const double pole = settings_.site.latitudeDeg < 0.0 ? -90.0 : 90.0;
    const bool fork = settings_.type == MountType::Fork;
    parkTarget_ = geometry_.CountsFor({fork ? 0.0 : -6.0, pole}, fork ? PierSide::Unknown : PierSide::West);
    BeginSlew(SlewKind::Home, parkTarget_, {}, CurrentSide(), from);
    return std::nullopt;
}

std::optional<std::string> MountCore::Unpark() {
    if (status_.mode != MountMode::Parked)
        return std::string("the mount is not parked");
    settings_.parked = false;
    status_.mode = MountMode::Idle;
    return std::nullopt;
}

std::optional<std::string> MountCore::SetParkHere() {
    if (status_.mode == MountMode::Fault)
        return "the mount is stopped by a fault (" + status_.fault + "): clear it first";
    if (!PositionsValid())
        return std::string("no position from the controller yet");
    if (status_.mode == MountMode::Slewing || status_.mode == MountMode::Parking ||
        status_.mode == MountMode::Moving || status_.mode == MountMode::Calibrating)
        return std::string("the mount is moving: stop it first");
    settings_.parkRaCounts = CounterValue(axes_[0].tracker.Count());
    settings_.parkDeCounts = CounterValue(axes_[1].tracker.Count());
    return std::nullopt;
}

std::array<double, 2> MountCore::StepSlew(double dt) {
    const double t = now_ - slewStart_;
    std::array<double, 2> wanted{};
    if (!settling_) {
        bool done = true;
        for (std::size_t i = 0; i < 2; ++i) {
            Axis& a = axes_[i];
            // The acceleration feed-forward makes up for the lag: the axis reaches the profile's speed when
            // the profile does.
            constexpr double h = 0.002;
            const double accel = (a.slew.VelocityAt(t + h) - a.slew.VelocityAt(std::max(0.0, t - h))) /
                                 (t + h - std::max(0.0, t - h));
            const double velocity = a.slew.VelocityAt(t) + a.slewFrameRate;
            const double position = a.slew.PositionAt(t) + a.slewFrameRate * t;
            const double estimate = a.tracker.EstimateAt(now_, a.modelSpeed);
            // Proportional only while the profile runs: an integral of the following error while speeding up
            // would still be unwinding long after the axis has arrived.
            a.controller.Reset();
            wanted[i] = a.controller.Follow(dt, position, velocity + AxisLag(i) * accel, estimate);
            a.target = position;
            a.targetRate = velocity;
            done = done && a.slew.IsDone(t);
        }
        if (!done)
            return wanted;
        if (slewAborting_) {
            // The profile has stopped, the axes coast out through their lag and play: the mount is idle
            // when their readings stand (or after kRestWaitSeconds, should the readings never settle).
            FullStop();
            if (!abortEndedAt_)
                abortEndedAt_ = now_;
            if (AxesAtRest() || now_ - *abortEndedAt_ >= kRestWaitSeconds) {
                status_.mode = MountMode::Idle;
                status_.tracking = false;
            }
            return {};
        }
        settling_ = true;
        settleStart_ = now_;
        for (Axis& a : axes_) {
            a.settledReports = 0;
            a.lastErrorCounts = a.target - static_cast<double>(a.tracker.Count());
            a.meanErrorCounts = a.lastErrorCounts;
        }
    }
    // Settling on the target: a goto's moves on with the sky, a park's stands.
    for (std::size_t i = 0; i < 2; ++i) {
        Axis& a = axes_[i];
        double target = i == 0 ? parkTarget_.ra : parkTarget_.de;
        double rate = 0.0;
        if (slewKind_ == SlewKind::Goto) {
            const AxisCounts here = geometry_.CountsFor(ObservedAt(gotoJ2000_, now_), gotoSide_);
            const AxisCounts ahead = geometry_.CountsFor(ObservedAt(gotoJ2000_, now_ + 1.0), gotoSide_);
            target = i == 0 ? here.ra : here.de;
            rate = i == 0 ? ahead.ra - here.ra : ahead.de - here.de;
        }
        a.target = target;
        a.targetRate = rate;
        const std::size_t smoothing = SmoothingReports(i);
        const double estimate =
            smoothing > 1 ? a.tracker.SmoothedAt(now_, rate, smoothing) : a.tracker.EstimateAt(now_, rate);
        // Settling holds within the settle tolerance, not the wider band of a standing axis.
        if (std::fabs(rate) < kStoppedCountsPerSecond &&
            HoldsStill(i, target, 0.5 * SettleTolerance(i), SettleTolerance(i))) {
            a.controller.Reset(); // as in tracking: no hunting through the play around a standing target
            wanted[i] = 0.0;
        } else {
            a.holding = false;
            wanted[i] = a.controller.Follow(dt, target, rate, estimate);
        }
        if (a.newReport) {
            a.lastErrorCounts =
                target - rate * (now_ - a.reportTime) - static_cast<double>(a.tracker.Count());
            // The mean of the last readings, each against where the target was when it came.
            a.meanErrorCounts = target - a.tracker.SmoothedAt(now_, rate, kHoldReports);
            a.settledReports = std::fabs(a.meanErrorCounts) <= SettleTolerance(i) ? a.settledReports + 1 : 0;
        }
    }
    const bool settled =
        axes_[0].settledReports >= kSettledReports && axes_[1].settledReports >= kSettledReports;
    if (settled || now_ - settleStart_ > kSettleTimeoutSeconds) {
        FinishSlew();
        if (status_.mode != MountMode::Slewing && status_.mode != MountMode::Tracking)
            return {};
    }
    return wanted;
}

void MountCore::FinishSlew() {
    GotoReport& r = status_.lastGoto;
    r.finished = true;
    r.toleranceCounts = std::max(SettleTolerance(0), SettleTolerance(1));
    r.reached = std::fabs(axes_[0].meanErrorCounts) <= SettleTolerance(0) &&
                std::fabs(axes_[1].meanErrorCounts) <= SettleTolerance(1);
    r.targetCounts = {axes_[0].target, axes_[1].target};
    r.errorCounts = {axes_[0].meanErrorCounts, axes_[1].meanErrorCounts};
    r.errorArcsec = std::max(std::fabs(r.errorCounts.ra) * ArcsecPerCount(0),
                             std::fabs(r.errorCounts.de) * ArcsecPerCount(1));
    r.seconds = now_ - commandTime_;
    r.pierSide = slewKind_ == SlewKind::Goto ? gotoSide_ : CurrentSide();
    settling_ = false;
    if (slewKind_ == SlewKind::Park) {
        FullStop();
        status_.mode = MountMode::Parked;
        status_.tracking = false;
        settings_.parked = true;
        return;
    }
    if (!status_.tracking) {
        FullStop();
        status_.mode = MountMode::Idle;
        return;
    }
    // Tracking goes on from the target, at the speed the axes already have.
    status_.mode = MountMode::Tracking;
    SetTrackRates();
    status_.raError = {};
    status_.deError = {};
    statisticsFrom_ = now_;
}

void MountCore::Abort() {
    switch (status_.mode) {
    case MountMode::Slewing:
    case MountMode::Parking:
        status_.tracking = false;
        if (settling_) {
            FullStop();
            status_.mode = MountMode::Idle;
            settling_ = false;
            return;
        }
        slewAborting_ = true;
        for (Axis& a : axes_)
            a.slew.Abort(now_ - slewStart_);
        return;
    case MountMode::Moving:
        status_.tracking = false;
        SetTrackRates();
        // A guide pulse ends with the motion it runs under: only the manual rate ramps down.
        for (Axis& a : axes_) {
            a.manualWanted = 0.0;
            a.guideRate = 0.0;
            a.guideUntil = std::min(a.guideUntil, now_);
        }
        return;
    case MountMode::Tracking:
        status_.tracking = false;
        SetTrackRates();
        FullStop();
        status_.mode = MountMode::Idle;
        return;
    case MountMode::Calibrating:
        calibrator_.Abort();
        status_.calibrationProgress = calibrator_.Progress();
        FullStop();
        status_.mode = MountMode::Idle;
        return;
    default:
        return;
    }
}

// ---- sync and calibration --------------------------------------------------------------------------------

std::optional<std::string> MountCore::RefuseSync() const {
    if (status_.mode == MountMode::Fault)
        return "the mount is stopped by a fault (" + status_.fault + "): clear it first";
    if (!PositionsValid())
        return std::string("no position from the controller yet");
    if (status_.mode == MountMode::Slewing || status_.mode == MountMode::Parking ||
        status_.mode == MountMode::Calibrating)
        return std::string("the mount is moving: wait for it or abort");
    return std::nullopt;
}

std::optional<std::string> MountCore::Sync(const Equatorial& j2000, std::optional<PierSide> side) {
    if (auto why = RefuseSync())
        return why;
    if (!(j2000.decDeg >= -90.0 && j2000.decDeg <= 90.0))
        return Format("declination %.2f° is not a place in the sky", j2000.decDeg);
    // The moment is the last tick's, on the clock the pointing runs on: a caller's clock that stepped since
    // the loop began must not turn the sync.
    return SyncHere(ObservedAt({NormalizeHours24(j2000.raHours), j2000.decDeg}, now_), side);
}

std::optional<std::string> MountCore::SyncHere(const HaDec& observed, std::optional<PierSide> side) {
    if (auto why = RefuseSync())
        return why;
    if (!(observed.decDeg >= -90.0 && observed.decDeg <= 90.0))
        return Format("declination %.2f° is not a place in the sky", observed.decDeg);
    const HaDec sky{NormalizeHours12(observed.haHours), observed.decDeg};
    // The side is the one the axes show from the home: a sync corrects the pointing, not the side. A side
    // given is one the caller knows (where the last run left a controller that stayed powered, whose counts
    // at start were not home).
    // At the pole (at home) the two sides are the same place and a count of noise on the DE axis decides
    // which one the axes show: there the side is the normal one (West) where the place synced on lies within
    // its reach, else the other.
    PierSide chosen = PierSide::Unknown;
    if (settings_.type == MountType::GermanEquatorial) {
        const bool atPole = geometry_.KnowsPointing() &&
                            std::fabs(geometry_.PointingAt(CountsNow()).sky.decDeg) >= 90.0 - kPoleSideDeg;
        if (side && *side != PierSide::Unknown)
            chosen = *side;
        else if (CurrentSide() != PierSide::Unknown && !atPole)
            chosen = CurrentSide();
        else if (atPole)
            chosen = geometry_.SideForGoto(sky, PierSide::West);
        else
            chosen = geometry_.SideForGoto(sky, PierSide::Unknown);
    }
    geometry_.Sync(CountsNow(), sky, chosen);
    SetTrackRates();
    UpdatePointing();
    return std::nullopt;
}

std::optional<std::string> MountCore::StartCalibration() {
    if (status_.mode == MountMode::Fault)
        return "the mount is stopped by a fault (" + status_.fault + "): clear it first";
    if (status_.mode == MountMode::Parked)
        return std::string("the mount is parked: unpark it first");
    if (!PositionsValid())
        return std::string("no position from the controller yet");
    if (status_.mode != MountMode::Idle)
        return std::string("the mount is moving: stop it first");
    calibrator_.Start(now_, {settings_.ra.scale.countsPerRevolution, settings_.de.scale.countsPerRevolution});
    status_.calibrationProgress = calibrator_.Progress();
    status_.mode = MountMode::Calibrating;
    return std::nullopt;
}

} // namespace mount
