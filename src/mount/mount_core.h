#pragma once
// The whole behaviour of the mount as one deterministic object, stepped once per 10 ms tick on the caller's
// clock: no threads, nothing that blocks, no allocation per tick. Each tick takes the reports that came since
// the last one (24-bit positions, 32-bit status positions), checks them, runs the current mode and answers
// the whole-number outputs and the slow flag of this tick's command report; the loop sends a watchdog report
// and that command report every tick.
//
// Commands (Sync, Goto, Move, Guide, Park...) are called between ticks on the same thread; those that can be
// refused answer the reason as text and change nothing. A fault (a position jump the status disagrees with,
// positions stale while moving, a runaway axis, tracking or manual motion reaching a limit; a goto's path is
// not checked, only its target) stops both axes at once (outputs 0) and holds mode Fault until ClearFault.
// Motion back from beyond a limit is allowed; only motion that goes further out stops. On a German mount the
// RA axis's meridian limit of its side is one of them: tracking past it stops, a goto across it flips.
// Driving (tracking, goto, manual motion, park) needs calibrated settings and positions tied to the
// controller's 32-bit counters. The first such positions tie the counts to the sky through the home
// (Settings().homeAtStart: they are home), so a goto needs no sync; a sync corrects the pointing.
#include "astronomy.h"
#include "axis_position_tracker.h"
#include "calibrator.h"
#include "hid_os.h"
#include "mount_geometry.h"
#include "mount_settings.h"
#include "output_quantizer.h"
#include "slew_profile.h"
#include "tracking_controller.h"
#include "tracking_rates.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mount {

// One input report's payload (report ID taken off) and when it was read, on the tick's clock.
struct TimedReport {
    double receivedSeconds = 0.0;
    hid::THidData payload{};
};

enum class MountMode : std::uint8_t { Idle, Slewing, Tracking, Moving, Parking, Parked, Calibrating, Fault };
const char* MountModeName(MountMode mode);

// Manual motion and guide pulses: North/South in declination, East/West in hour angle (West is the way the
// sky turns, so a West pulse runs ahead of tracking).
enum class Direction : std::uint8_t { North, South, East, West };

// The manual rates, by index: the guide rate, 16× and 64× sidereal, and the slew speed.
inline constexpr int kManualRateCount = 4;

// Encoder error (target less reported position) of one axis since tracking began, in arcseconds of the axis:
// from the end of a goto, or 2 s after tracking starts from a standstill (once the play is taken up).
struct ErrorStatistics {
    std::uint64_t samples = 0;
    double rmsArcsec = 0.0;
    double maxArcsec = 0.0;
    double sumSquares = 0.0; // arcsec², for the RMS
};

// Every goto (or park) ends: settled on its target, or at the settle time limit with the error it reached.
struct GotoReport {
    bool finished = false;        // the last goto (or park) has ended
    bool reached = false;         // ... settled within its tolerance (else it missed by errorCounts)
    double toleranceCounts = 0.0; // 2 counts, or more where the encoder's noise makes 2 unreachable
    AxisCounts targetCounts;      // where it ended up aiming (the sky target moves on with time)
    AxisCounts errorCounts;       // target less position when it finished (the last readings' mean)
    double errorArcsec = 0.0;     // the larger of the two axes' errors, in arcseconds of the axis
    double seconds = 0.0;         // from the command to the target reached and settled
    PierSide pierSide = PierSide::Unknown;
};

struct MountStatus {
    MountMode mode = MountMode::Idle;
    std::string fault;           // empty unless mode is Fault
    bool positionsValid = false; // both axes have positions tied to the controller's 32-bit counters
    bool synced = false;         // the pointing is known: from the home, corrected by any sync

    bool tracking = false;
    TrackRate trackRate = TrackRate::Sidereal;
    // Hour-angle and declination rates while tracking: the rate chosen, plus what refraction adds when on.
    double raRateArcsecPerSecond = kSiderealArcsecPerSecond;
    double deRateArcsecPerSecond = 0.0;
    double guideRateSidereal = 0.5;

    std::int64_t raCounts = 0; // continuous counts at the last report
    std::int64_t deCounts = 0;
    // Where the mount points (valid once synced): the J2000 place, its apparent place of the date
    // (unrefracted, as INDI's JNow), and the hour angle and declination the axes stand at (refracted when
    // that is on).
    Equatorial j2000;
    Equatorial ofDate;
    HaDec haDec;
    PierSide pierSide = PierSide::Unknown;

    bool hasTarget = false;
    Equatorial targetJ2000;
    GotoReport lastGoto;

    ErrorStatistics raError; // since tracking began
    ErrorStatistics deError;

    std::string calibrationProgress;
    std::optional<CalibrationResult> calibration; // the last one that finished

    CommandOutputs outputs; // of the last tick

    // Ticks that came so late (the computer stalled) that the controller's watchdog had stopped the motors:
    // the mount went on from where the axes stood. How many, and what the last one was and what was done.
    std::uint32_t interruptions = 0;
    std::string lastInterruption;
};

class MountCore {
public:
    explicit MountCore(const MountSettings& settings);

    // One tick at `nowSeconds` (the caller's clock) and `julianDayUtc` (the same moment as a Julian day).
    // `reports` are those read since the last tick, oldest first.
    CommandOutputs Tick(double nowSeconds, double julianDayUtc, std::span<const TimedReport> reports);

    // The mount points at `j2000` now, at the last tick's moment (the one clock the pointing runs on); on a
    // German mount on `side`, or when not given on the side its axes show from the home.
    std::optional<std::string> Sync(const Equatorial& j2000, std::optional<PierSide> side = std::nullopt);
    // The mount points at `observed`, an hour angle and declination of the axes' sky (refracted when that is
    // on): a relation kept from an earlier run, which a standing mount keeps at any time. It needs no clock
    // and no sky, so it holds at the pole too, where the hour angle (the RA axis's) has no place in J2000.
    std::optional<std::string> SyncHere(const HaDec& observed, std::optional<PierSide> side = std::nullopt);
    // Slews to `j2000` (flipping across the meridian limit on a German mount), settles within 2 counts
    // (within the noise on a noisier encoder) taking up backlash from the same side every time, then tracks.
    // A goto that cannot settle ends at the settle time limit anyway: Status().lastGoto says how far off it
    // is. Given while the mount slews or moves by hand (a goto or park likewise), it takes each axis from the
    // speed it has, within the acceleration limit.
    std::optional<std::string> Goto(const Equatorial& j2000);
    std::optional<std::string> SetTracking(bool on);
    // The RA rate (a custom one in arcsec/s of hour angle when `rate` is Custom) and a custom DE rate.
    std::optional<std::string> SetTrackRate(TrackRate rate, double customRaArcsecPerSecond = 0.0,
                                            double customDeArcsecPerSecond = 0.0);
    // Manual motion at rate 0..3 while `held`; releasing decelerates back to tracking (or to a stop).
    std::optional<std::string> Move(Direction direction, int rateIndex, bool held);
    // A guide pulse: the guide rate added to tracking in `direction` for `milliseconds`. Pulses on the two
    // axes run at the same time; a new pulse on an axis replaces the one running there.
    std::optional<std::string> Guide(Direction direction, double milliseconds);
    // 0.1 to 0.9 × sidereal.
    std::optional<std::string> SetGuideRate(double siderealFraction);
    // Decelerates within the limits, then stops (outputs 0), mode Idle, tracking off.
    void Abort();
    // Slews to the stored park counts, then parked: tracking off, outputs 0, Settings().parked set.
    std::optional<std::string> Park();
    std::optional<std::string> Unpark();
    // Slews to the home (see SetHomeHere) and stands there: tracking off, then Idle. A slew like a goto's,
    // mode Slewing; Status().lastGoto tells how it ended.
    std::optional<std::string> GoHome();
    // Stores the position now as the park position (in Settings()).
    std::optional<std::string> SetParkHere();
    // The mount stands at home now (counterweight down, at the pole): stores the counts as the home (in
    // Settings()) and ties the pointing to them afresh, forgetting any sync.
    std::optional<std::string> SetHomeHere();
    // The mount stands at `site` now (longitude east positive, -180 to 180 or 0 to 360): the sidereal time,
    // the horizon and the pole follow it at once, whatever the mount is doing. The counts keep their axis
    // angles (a sync made at the old site keeps its hour angle and declination); a goto under way is planned
    // afresh for the new hour angle of its target.
    std::optional<std::string> SetSite(const SiteSettings& site);
    // Measures the axes (mode Calibrating); the figures go into Settings() when done.
    std::optional<std::string> StartCalibration();
    // Back to Idle after a fault; positions start afresh from the next reports.
    void ClearFault();

    const MountStatus& Status() const { return status_; }
    // The last tick's moment as a Julian day (UTC): the clock sync, goto and the reported places run on.
    double JulianDay() const { return julianDay_; }
    // The settings as calibration and park left them, for the caller to save.
    const MountSettings& Settings() const { return settings_; }

private:
    // A park and a slew home stand on parkTarget_ at the end; a goto follows the sky.
    enum class SlewKind : std::uint8_t { Goto, Park, Home };
    // One report's position and what the outputs were expected to make of it, for the runaway check.
    struct MotionSample {
        double t = 0.0;
        double counts = 0.0;
        double modelCounts = 0.0;
        double modelSpeed = 0.0;
    };
    static constexpr std::size_t kMotionHistory = 64;

    // Position reports silent this long in motion stop the motors until they come again; silent this long
    // they are lost (the controller or its link is gone, or the computer cannot keep up), a fault.
    static constexpr double kReportsSilentSeconds = 0.2;
    static constexpr double kReportsLostSeconds = 2.0;

    struct Axis {
        AxisPositionTracker tracker{PositionTrackerSettings{.staleAfterSeconds = kReportsLostSeconds}};
        TrackingController controller{TrackingSettings{}};
        SlewProfile slew;
        double slewFrameRate = 0.0; // counts/s the slew's frame moves at (the target's own speed)
        bool newReport = false;
        double reportTime = 0.0;
        // The loop's target while tracking or moving, and the speed the axis is expected to have reached
        // (the wanted rate through the calibrated lag), which the target advances at.
        double target = 0.0;
        double targetRate = 0.0;
        double trackRate = 0.0; // counts/s of the tracking rate
        double manualRate = 0.0;
        double manualWanted = 0.0;
        double guideRate = 0.0;
        double guideFrom = 0.0;
        double guideUntil = 0.0;
        // The commanded outputs through the calibrated gain and lag: where the axis should be.
        double commandedSpeed = 0.0;
        double modelSpeed = 0.0;
        double modelCounts = 0.0;
        std::array<MotionSample, kMotionHistory> history{};
        std::size_t historyCount = 0;
        int runawayReports = 0;
        // Where the motor stands in the gears' play, from 0 (against its negative side) to the calibrated
        // play (against its positive side), as the commanded outputs move it; unknown until it first moves.
        bool playKnown = false;
        double playPosition = 0.0;
        int settledReports = 0;
        double lastErrorCounts = 0.0;
        double meanErrorCounts = 0.0; // over the last few reports, for settling
        bool holding = false;         // standing on its target: the loop leaves it alone
        MotionLimits slewLimits;
    };

    bool InMotion() const;
    bool PositionsValid() const;
    std::optional<std::string> RefuseMotion(bool needsSync) const;
    std::optional<std::string> RefuseSync() const;
    double AxisLag(std::size_t axis) const;
    double AxisGain(std::size_t axis, double output) const;
    double AxisBacklash(std::size_t axis) const;
    double AxisNoise(std::size_t axis) const;
    double HoldBand(std::size_t axis) const;
    double TopSpeedCounts(std::size_t axis) const; // 0 until measured
    bool HoldsStill(std::size_t axis, double target, double enter, double leave);
    double SettleTolerance(std::size_t axis) const;
    std::size_t SmoothingReports(std::size_t axis) const;
    double ArcsecPerCount(std::size_t axis) const;
    // Where the axes point for a J2000 place at time `t` (the observed place: refracted when that is on).
    HaDec ObservedAt(const Equatorial& j2000, double t);
    PierSide CurrentSide() const;
    AxisCounts CountsNow() const;
    LimitSettings Limits() const;

    void Configure();
    // What held the loop up: a tick that came late, or position reports that stopped for a while.
    enum class Holdup { LateTick, SilentReports };
    void Interrupted(Holdup holdup, double seconds);
    void WatchReports();
    void RestartSlew();
    void FullStop();
    bool AxesAtRest() const;
    void EnterFault(std::string text);
    void ReadReports(std::span<const TimedReport> reports);
    void AdvanceModels(double dt);
    void CheckRunaway(std::size_t axis);
    double TakeUpPlay(std::size_t axis, double wantedUnits, double dt);
    void SetTrackRates();
    void FollowRefraction();
    void BeginTracking();
    // Where each axis is and how fast it goes, for a slew to start from.
    struct AxesMotion {
        AxisCounts position;
        AxisCounts speed; // counts/s
    };
    // The profiles start from `from`, at the speed each axis has.
    void BeginSlew(SlewKind kind, const AxisCounts& target, const AxisCounts& targetRate, PierSide side,
                   const AxesMotion& from);
    // In motion, where the running slew, tracking or manual motion leads each axis now and at what speed (the
    // loop follows that; a new slew taking it up leaves the loop nothing to catch up); standing, the
    // readings.
    AxesMotion MotionNow() const;
    std::array<double, 2> StepTracking(double dt);
    std::array<double, 2> StepSlew(double dt);
    void FinishSlew();
    void RecordErrors();
    void UpdatePointing();
    bool CheckLimits(); // true when it stopped the mount
    void TakeHome();

    MountSettings settings_;
    MountStatus status_;
    MountGeometry geometry_;
    SkyFrame sky_;
    OutputQuantizer quantizer_;
    Calibrator calibrator_;
    std::array<Axis, 2> axes_;
    AxisCounts homeCounts_; // where the home tied the counts, for a site on the other hemisphere
    bool ticked_ = false;
    bool wasInMotion_ = false;
    double now_ = 0.0;
    double julianDay_ = 0.0;
    double statisticsFrom_ = 0.0; // tracking error statistics from this time on
    double customRaArcsecPerSecond_ = 0.0;
    double customDeArcsecPerSecond_ = 0.0;
    // What refraction adds to the tracking rates at the place tracked, and when it was last worked out.
    HaDecRate refractionRate_;
    double refractionRateAt_ = 0.0;
    // When the last interruptions came, for the rate the mount can ride through.
    std::array<double, 32> interruptedAt_{};
    std::size_t interruptionCount_ = 0;
    // The position reports stopped in motion (their reader or the controller held up): the motors stand,
    // as the loop cannot see them, until the reports come again.
    bool reportsSilent_ = false;
    double reportsSilentSince_ = 0.0;

    SlewKind slewKind_ = SlewKind::Goto;
    bool slewAborting_ = false;
    // When an aborted slew's profile ended: the mount is idle once the axes stand.
    std::optional<double> abortEndedAt_;
    bool settling_ = false;
    double slewStart_ = 0.0;
    double settleStart_ = 0.0;
    double commandTime_ = 0.0;
    Equatorial gotoJ2000_;
    PierSide gotoSide_ = PierSide::Unknown;
    AxisCounts parkTarget_;
};

} // namespace mount
