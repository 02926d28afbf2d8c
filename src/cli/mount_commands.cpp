// calibrate, sync, goto, track, park, unpark and home: each opens the controller, reads its section of the
// configuration (mount_section.h; the simulated mount's with its profile's figures unless it was calibrated),
// runs the mount loop on its own thread and follows it from here, printing through a LineOutput (the loop
// never prints), then stops the mount, ends the loop with its full stop and saves what changed from this
// thread.

#include "command_support.h"
#include "commands.h"
#include "device_catalog.h"
#include "in_out_error.h"
#include "mount_loop.h"
#include "mount_section.h"
#include "mount_settings.h"
#include "mount_simulation.h"
#include "params.h"
#include "report_text.h"
#include "saved_pointing.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace cli {

namespace {

using Clock = hid::ReportClock;
using mount::LoopEnd;
using mount::LoopSnapshot;
using mount::MountCore;
using mount::MountLoop;
using mount::MountMode;

// How many lines may wait in the LineOutput before more are dropped. A calibration table is posted
// as one line and takes one place.
constexpr std::size_t MountLineBacklog = 256;
// How far the counts may be from where the last run left them for its sync to hold (arcseconds).
constexpr double ResumeToleranceArcsec = 60.0;
// How long a stopped mount is given to come to rest before its place is read for the next run.
constexpr double SettleSeconds = 0.5;
constexpr std::chrono::seconds PositionsWait{5};

// Text beyond 255 characters is cut off. The values pass through C varargs, so each must match its
// specifier: a std::string goes in as c_str(), a result of std::lround as %ld.
std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// "05:35:17.3" for hours, "-05:23:28" for degrees.
std::string Sexagesimal(double value, int secondDecimals) {
    // The sign is taken off first because the whole part of -0.5 is 0 and would lose it: -0.5
    // gives -00:30:00.
    const char* sign = value < 0 ? "-" : "";
    const double scale = std::pow(10.0, secondDecimals);
    // Rounding comes before the split, so the seconds cannot print as 60: 5.99999999 with one
    // decimal is 21599.999964 seconds, rounds to 21600.0 and gives 06:00:00.0 instead of
    // 05:59:60.0.
    const double total = std::round(std::fabs(value) * 3600.0 * scale) / scale;
    const int whole = static_cast<int>(total / 3600.0);
    const int minutes = static_cast<int>((total - whole * 3600.0) / 60.0);
    const double seconds = total - whole * 3600.0 - minutes * 60.0;
    // The width of the seconds covers two whole digits, the point and the decimals: 3 + 1 = 4 for
    // 17.3. Without decimals no point is printed and the width is 2.
    return Format("%s%02d:%02d:%0*.*f", sign, whole, minutes, secondDecimals > 0 ? 3 + secondDecimals : 2,
                  secondDecimals, seconds);
}

// Sexagesimal writes a sign only for negative values, so the plus of a declination is added here.
std::string Place(const mount::Equatorial& j2000) {
    return "RA " + Sexagesimal(j2000.raHours, 1) + " Dec " + (j2000.decDeg >= 0 ? "+" : "") +
           Sexagesimal(j2000.decDeg, 0);
}

std::string Counts(const mount::MountStatus& status) {
    return "ra=" + std::to_string(status.raCounts) + " de=" + std::to_string(status.deCounts);
}

// The place on the sky appears only once the mount is synced, because counts alone do not tell
// where it points.
std::string PositionLine(std::chrono::nanoseconds sinceStart, const LoopSnapshot& snapshot) {
    const mount::MountStatus& s = snapshot.status;
    std::string line = Seconds(sinceStart) + " position " + Counts(s);
    if (s.synced)
        line += ' ' + Place(s.j2000);
    return line + ' ' + mount::MountModeName(s.mode);
}

// The mount's settings and where the last run left it, with --site taken in and stored, from the controller's
// section of the configuration.
struct MountConfig {
    std::string section;
    mount::MountSettings settings;
    mount::SavedPointing pointing;
};

// An exception becomes a message and false, so the caller decides what it means: LoadConfig gives
// up, while RunMountCommand lets it turn only a successful status into an error.
bool Save(const MountConfig& config, Context& context) {
    try {
        mount::SavedPointingToParams(config.pointing, config.section);
        mount::SaveMountSettings(config.settings, config.section);
        return true;
    } catch (const std::exception& error) {
        context.err << "zenitrak-cli: the configuration cannot be saved: " << error.what() << "\n";
        return false;
    }
}

// Empty means the command must not go on, and the reason is already on context.err: an exception
// while reading, a setting that stops the mount, or a site that could not be saved. Lesser
// problems are printed and the configuration is still returned.
std::optional<MountConfig> LoadConfig(const Options& options, const hid::DeviceInfo& device,
                                      Context& context) {
    const mount::MountSettings defaults;
    // Selects the section: a simulated mount is known by its profile's name, a real one by its
    // controller's serial number.
    const mount::MountIdentity identity = context.simulated
                                              ? mount::MountIdentity{true, context.simulated->name}
                                              : mount::MountIdentity{false, device.serial};
    MountConfig config;
    std::vector<mount::SettingProblem> problems;
    try {
        config.section = mount::ChooseMountSection(identity);
        mount::RegisterMountParams(defaults, config.section);
        mount::RegisterSavedPointingParams(config.section);
        config.settings = mount::LoadMountSettings(defaults, &problems, config.section);
        // The simulated mount's encoders and, until the user calibrates it, its figures are its profile's.
        if (context.simulated)
            config.settings = mount::SimulatedMountSettings(*context.simulated, config.settings);
        config.pointing = mount::SavedPointingFromParams();
    } catch (const std::exception& error) {
        context.err << "zenitrak-cli: configuration: " << error.what() << "\n";
        return std::nullopt;
    }
    // A site given here stands for the one in the file.
    if (options.site)
        std::erase_if(problems, [](const mount::SettingProblem& problem) {
            // These two go before the problems are printed and tested, so a bad site in the file
            // cannot block the very command that replaces it.
            return problem.key == "MountSiteLongitude" || problem.key == "MountSiteLatitude";
        });
    for (const mount::SettingProblem& problem : problems)
        context.err << "zenitrak-cli: configuration: " << problem.message << "\n";
    // Nothing is saved either: the file keeps what the user has to correct.
    if (mount::StopsTheMount(problems)) {
        context.err << "zenitrak-cli: configuration: correct [" << config.section << "] in "
                    << params::CONFIGPATH << params::CONFIGFILE << " first\n";
        return std::nullopt;
    }
    if (options.site) {
        config.settings.site.longitudeDeg = options.site->longitudeDeg;
        config.settings.site.latitudeDeg = options.site->latitudeDeg;
        // The latitude is held twice, in the site and in the limits; both must change together or
        // the limits would be worked out for another place.
        config.settings.limits.latitudeDeg = options.site->latitudeDeg;
        // Saved before the controller is connected, so the site stays stored even when the command
        // fails later. The pointing just read is written back with it unchanged.
        if (!Save(config, context))
            return std::nullopt;
    }
    return config;
}

// What the loop's end means for the exit status, told on `err`; `status` stands when it ended as asked.
int EndStatus(const mount::LoopState& loop, Context& context, int status) {
    // Running and Stopped keep the status the command returned; each other end replaces it.
    switch (loop.end) {
    case LoopEnd::Running:
    case LoopEnd::Stopped:
        break;
    case LoopEnd::Signal:
        status = SignalStatus(loop.signal);
        break;
    case LoopEnd::DeviceLost:
        context.err << "zenitrak-cli: the device is gone\n";
        status = EXIT_LOST;
        break;
    case LoopEnd::WriteFailed:
        context.err << "zenitrak-cli: Unable to write to the USB device.\n";
        status = EXIT_LOST;
        break;
    case LoopEnd::Fault:
        context.err << "zenitrak-cli: mount fault: " << loop.reason << "\n";
        status = EXIT_LOST;
        break;
    case LoopEnd::Exception:
        context.err << "zenitrak-cli: the mount loop failed: " << loop.reason << "\n";
        status = EXIT_LOST;
        break;
    }
    if (!loop.fullStopSent) {
        context.err << "zenitrak-cli: the full stop could not be sent; the controller's watchdog stops the "
                       "motors within 100 ms\n";
        // After a signal the status set above stands, even though the full stop failed.
        if (loop.end != LoopEnd::Signal)
            status = EXIT_LOST;
    }
    return status;
}

// Runs `command` on the loop and waits for its answer; none when the loop ended first.
template <typename Command>
auto Ask(MountLoop& loop, Command command) -> std::optional<std::invoke_result_t<Command&, MountCore&>> {
    // get() blocks this thread until the loop has answered. Most commands here return an optional
    // refusal, so the result has two layers: an empty outer value means the loop ended first, an
    // empty inner one means the mount accepted, and an inner text is the reason it refused. Only
    // LoopEndedError is caught; other exceptions reach the caller.
    try {
        return loop.Call(std::move(command)).get();
    } catch (const mount::LoopEndedError&) {
        return std::nullopt;
    }
}

// Follows the loop until `done` holds or it ends, with a position line once a second.
// A stall of the computer the mount rode through is told once, as a warning.
void TellInterruptions(const LoopSnapshot& snapshot, std::uint32_t& told, LineOutput& lines) {
    // told is the count last reported. If it is 1 and the snapshot says 3, one warning is posted,
    // with the text of the latest interruption, and told becomes 3.
    if (snapshot.status.interruptions == told)
        return;
    told = snapshot.status.interruptions;
    lines.Post("warning: " + snapshot.status.lastInterruption);
}

// Returns the snapshot that met done or the one that showed the loop's end, so callers must test
// Running before they trust the rest. The wait wakes for three things, done, a line that is due
// and a new interruption, and the code after it sorts out which one it was.
LoopSnapshot Follow(MountLoop& loop, LineOutput& lines, Clock::time_point start,
                    const std::function<bool(const LoopSnapshot&)>& done) {
    Clock::time_point nextLine = start + std::chrono::seconds(1);
    // Starts from the current count, so interruptions from before this call are not printed again.
    std::uint32_t told = loop.AfterCommands().status.interruptions;
    for (;;) {
        const LoopSnapshot snapshot = loop.WaitFor([&](const LoopSnapshot& s) {
            return done(s) || Clock::now() >= nextLine || s.status.interruptions != told;
        });
        TellInterruptions(snapshot, told, lines);
        // done is asked again because the wait may have ended for a line or an interruption. It
        // comes before the position line, so no such line follows the final state.
        if (snapshot.loop.end != LoopEnd::Running || done(snapshot))
            return snapshot;
        // Woken by an interruption alone: the next position line is not due yet.
        if (Clock::now() < nextLine)
            continue;
        lines.Post(PositionLine(Clock::now() - start, snapshot));
        // Advances from the planned time, not from now, so small delays do not add up and the
        // lines stay on whole seconds after start.
        nextLine += std::chrono::seconds(1);
    }
}

bool Running(const LoopSnapshot& snapshot) {
    return snapshot.loop.end == LoopEnd::Running;
}

// A refusal is the user's to read; the mount did not move for it.
int Refused(const std::string& why, Context& context) {
    context.err << "zenitrak-cli: refused: " << why << "\n";
    return EXIT_ERROR;
}

// Sync again on what the last run left, when the counts say the mount has not moved since.
void Resume(MountLoop& loop, const MountConfig& config, const LoopSnapshot& snapshot, LineOutput& lines) {
    // Nothing here fails the command: without a usable pointing it goes on with the mount
    // unsynced, and the core may then refuse what needs a sync.
    if (!config.pointing.valid)
        return;
    // A revolution has 360 * 3600 = 1,296,000 arcseconds. With 12,960,000 counts per revolution
    // that is 10 counts per arcsecond, and the tolerance of 60 arcseconds becomes 600 counts. The
    // RA scale gives the one tolerance passed on for both axes.
    const double countsPerArcsec = config.settings.ra.scale.countsPerRevolution / 1'296'000.0;
    const auto target =
        mount::ResumeTarget(config.pointing, snapshot.status.raCounts, snapshot.status.deCounts,
                            ResumeToleranceArcsec * countsPerArcsec);
    if (!target) {
        lines.Post("the mount is not where the last run left it (" + Counts(snapshot.status) +
                   "): sync it again");
        return;
    }
    // An Unknown side is handed over as no side at all, so that it is not taken for a side the
    // user or the last run had settled.
    const auto side = config.pointing.side;
    const auto refusal = Ask(loop, [target = *target, side](MountCore& core) {
        return core.SyncHere(target, side == mount::PierSide::Unknown ? std::nullopt
                                                                      : std::optional<mount::PierSide>(side));
    });
    // Posted only when the loop answered and the answer holds no refusal. A refused sync prints
    // nothing here.
    if (refusal && !*refusal)
        lines.Post("synced as the last run left it: " + Place(loop.AfterCommands().status.j2000));
}

// Stops what moves and lets the mount come to rest on the loop's clock, so its place can be kept.
void Settle(MountLoop& loop) {
    // Tracking counts as moving and is aborted too; an idle or parked mount gets no command. Call
    // this only while the loop runs, and before its stop is requested, since the abort and the
    // waiting both need the loop.
    const LoopSnapshot now = loop.AfterCommands();
    if (now.status.mode != MountMode::Idle && now.status.mode != MountMode::Parked) {
        Ask(loop, [](MountCore& core) {
            core.Abort();
            return true;
        });
        loop.AfterCommands();
    }
    const LoopSnapshot stopped = loop.WaitFor([](const LoopSnapshot& s) {
        return s.status.mode == MountMode::Idle || s.status.mode == MountMode::Parked;
    });
    // The Julian day counts in days, so half a second is 0.5 / 86,400, about 0.0000058. Measuring
    // from the snapshot that first shows the mount stopped keeps the pause on the loop's time, not
    // on this thread's clock.
    const double restedAt = stopped.julianDay + SettleSeconds / 86'400.0;
    loop.WaitFor([&](const LoopSnapshot& s) { return s.julianDay >= restedAt; });
}

// Four rows, two directions for each of the two axes, then the report timing and one line of
// measurements per axis. Axis 0 is RA and axis 1 is Dec in both arrays. Lags and intervals are
// held in seconds and printed in milliseconds: 0.035 prints as 35.0.
std::string CalibrationTable(const mount::CalibrationResult& result) {
    std::string text = "axis  dir  gain counts/s/unit  dead band  slow factor  lag ms  backlash counts\n";
    for (std::size_t axis = 0; axis < 2; ++axis)
        for (const bool positive : {true, false}) {
            const mount::DirectionCalibration& c = positive ? result.positive[axis] : result.negative[axis];
            text += Format("%-4s  %-3s  %19.3f  %9.2f  %11.3f  %6.1f  %15.1f\n", axis == 0 ? "RA" : "Dec",
                           positive ? "+" : "-", c.gain, c.deadBand, c.slowFactor, c.lagSeconds * 1000.0,
                           c.backlashCounts);
        }
    text += Format("position reports every %.1f ms, jitter %.1f ms\n", result.timing.intervalSeconds * 1000.0,
                   result.timing.jitterSeconds * 1000.0);
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const mount::AxisMeasurements& m = result.measured[axis];
        text += Format("%-4s  noise %.0f counts, top speed %.2f deg/s", axis == 0 ? "RA" : "Dec",
                       m.noiseCounts, m.topSpeedDegPerSecond);
        text += m.backlashSeen
                    ? "\n"
                    : "; no play seen: with the encoder on the motor, backlash and periodic error are "
                      "not visible to this encoder\n";
    }
    // LineOutput ends each posted text with a line break, so the table's own last one is taken off
    // to avoid a blank line.
    text.pop_back();
    return text;
}

int Calibrate(MountLoop& loop, const std::string& section, LineOutput& lines, Context& context) {
    const auto refusal = Ask(loop, [](MountCore& core) { return core.StartCalibration(); });
    // The loop ended before it answered. EXIT_OK is only a placeholder that the commands share for
    // this case: RunMountCommand passes it to EndStatus, which replaces it according to how the
    // loop ended.
    if (!refusal)
        return EXIT_OK;
    if (*refusal)
        return Refused(**refusal, context);
    const Clock::time_point start = Clock::now();
    lines.Post("calibrating both axes with short moves: the encoders at rest first, then each direction");
    // The wait below ends on any mode but Calibrating, so it must not begin with a snapshot older
    // than the accepted start, or it would be over at once.
    loop.AfterCommands();
    std::string progress;
    std::uint32_t told = loop.AfterCommands().status.interruptions;
    const LoopSnapshot end = loop.WaitFor([&](const LoopSnapshot& s) {
        TellInterruptions(s, told, lines);
        // The predicate does the printing itself while the wait goes on: a step is posted when its
        // text differs from the last one posted, so repeated snapshots of one step give one line.
        if (s.status.mode == MountMode::Calibrating && s.status.calibrationProgress != progress) {
            progress = s.status.calibrationProgress;
            lines.Post(Seconds(Clock::now() - start) + ' ' + progress);
        }
        return s.status.mode != MountMode::Calibrating;
    });
    if (!Running(end))
        return EXIT_OK;
    // Leaving the Calibrating mode does not mean success. Only a result in the status does;
    // without one, the progress text holds the reason for the failure.
    if (!end.status.calibration) {
        context.err << "zenitrak-cli: the calibration failed: " << end.status.calibrationProgress << "\n";
        return EXIT_ERROR;
    }
    lines.Post("calibrated in " + Seconds(Clock::now() - start) + " s:");
    lines.Post(CalibrationTable(*end.status.calibration));
    lines.Post("stored in the configuration's [" + section + "] section");
    return EXIT_OK;
}

// raHours and decDeg must both be set: they are dereferenced without a test, here and in Goto.
int Sync(MountLoop& loop, const Options& options, LineOutput& lines, Context& context) {
    const mount::Equatorial target{*options.raHours, *options.decDeg};
    const auto refusal = Ask(loop, [&](MountCore& core) { return core.Sync(target); });
    if (!refusal)
        return EXIT_OK;
    if (*refusal)
        return Refused(**refusal, context);
    const LoopSnapshot synced = loop.AfterCommands();
    if (!Running(synced))
        return EXIT_OK;
    lines.Post("synced: " + Counts(synced.status) + " is " + Place(target) + " (J2000), pier side " +
               mount::PierSideName(synced.status.pierSide));
    return EXIT_OK;
}

int Goto(MountLoop& loop, const Options& options, LineOutput& lines, Context& context) {
    const mount::Equatorial target{*options.raHours, *options.decDeg};
    const Clock::time_point start = Clock::now();
    const auto refusal = Ask(loop, [&](MountCore& core) { return core.Goto(target); });
    if (!refusal)
        return EXIT_OK;
    if (*refusal)
        return Refused(**refusal, context);
    lines.Post("goto " + Place(target) + " (J2000): slewing from " + Counts(loop.AfterCommands().status));
    // Leaving Slewing is not enough by itself. Either the goto's report is finished, whatever mode
    // follows, or the mount fell back to Idle without finishing, as after an abort; the code below
    // tells the two apart.
    const LoopSnapshot end = Follow(loop, lines, start, [](const LoopSnapshot& s) {
        return s.status.mode != MountMode::Slewing &&
               (s.status.lastGoto.finished || s.status.mode == MountMode::Idle);
    });
    if (!Running(end))
        return EXIT_OK;
    const mount::GotoReport& report = end.status.lastGoto;
    if (!report.finished) {
        context.err << "zenitrak-cli: the goto ended before its target (mount "
                    << mount::MountModeName(end.status.mode) << ")\n";
        return EXIT_ERROR;
    }
    // Finished but not reached: the mount came to the end of the goto without settling inside the
    // tolerance. Unlike the case above, the report's error figures are valid here, so they are
    // printed.
    if (!report.reached) {
        context.err << Format(
            "zenitrak-cli: the goto missed its target: it did not settle within %.0f counts "
            "in time; error ra %ld de %ld counts (%.2f arcsec), tracking from there\n",
            report.toleranceCounts, std::lround(report.errorCounts.ra), std::lround(report.errorCounts.de),
            report.errorArcsec);
        return EXIT_ERROR;
    }
    lines.Post(Format("goto done in %.3f s: error ra %ld de %ld counts (%.2f arcsec), pier side %s",
                      report.seconds, std::lround(report.errorCounts.ra), std::lround(report.errorCounts.de),
                      report.errorArcsec, mount::PierSideName(report.pierSide)));
    lines.Post("now at " + Counts(end.status) + ' ' + Place(end.status.j2000));
    return EXIT_OK;
}

int Track(MountLoop& loop, const Options& options, LineOutput& lines, Context& context) {
    // A rate name that is none of the three tested ends up as Sidereal.
    const mount::TrackRate rate = options.rate.name == RateName::Solar    ? mount::TrackRate::Solar
                                  : options.rate.name == RateName::Lunar  ? mount::TrackRate::Lunar
                                  : options.rate.name == RateName::Custom ? mount::TrackRate::Custom
                                                                          : mount::TrackRate::Sidereal;
    const double custom = options.rate.arcsecPerSecond;
    // The refusal, or the rate the core took.
    using Answer = std::pair<std::optional<std::string>, double>;
    // Rate and tracking are set in one command, so the loop cannot run another between them.
    // Tracking is switched on only if the rate was accepted, and the rate is read back in the same
    // call, so the line printed below shows what the core holds and not what was asked for.
    const auto answer = Ask(loop, [&](MountCore& core) {
        auto why = core.SetTrackRate(rate, custom);
        if (!why)
            why = core.SetTracking(true);
        return Answer{why, core.Status().raRateArcsecPerSecond};
    });
    if (!answer)
        return EXIT_OK;
    if (answer->first)
        return Refused(*answer->first, context);
    const Clock::time_point start = Clock::now();
    // The time runs from the accepted start, not from the launch of the program. options.seconds
    // must be set.
    const Clock::time_point end = start + *options.seconds;
    lines.Post(
        Format("tracking at %.4f arcsec/s for %s s", answer->second, Seconds(*options.seconds).c_str()));
    // Only the clock or the end of the loop stops this. For 3 seconds the position lines normally
    // come at 1 and 2: at 3 the end is tested first and wins over the line.
    const LoopSnapshot last =
        Follow(loop, lines, start, [&](const LoopSnapshot&) { return Clock::now() >= end; });
    if (!Running(last))
        return EXIT_OK;
    const mount::MountStatus& s = last.status;
    lines.Post(
        Format("tracking error over %llu samples: ra rms %.3f max %.3f arcsec, de rms %.3f max %.3f arcsec",
               static_cast<unsigned long long>(s.raError.samples), s.raError.rmsArcsec, s.raError.maxArcsec,
               s.deError.rmsArcsec, s.deError.maxArcsec));
    if (s.interruptions > 0)
        lines.Post(Format("the computer stalled %u times; the mount rode through each",
                          static_cast<unsigned>(s.interruptions)));
    return EXIT_OK;
}

int Park(MountLoop& loop, LineOutput& lines, Context& context) {
    // Taken before the command is sent, so the time printed at the end covers the whole park.
    const Clock::time_point start = Clock::now();
    const auto refusal = Ask(loop, [](MountCore& core) { return core.Park(); });
    if (!refusal)
        return EXIT_OK;
    if (*refusal)
        return Refused(**refusal, context);
    lines.Post("parking from " + Counts(loop.AfterCommands().status));
    // Parked is success and Idle means the move broke off; both must end the wait, or a park that
    // was broken off would be followed for ever.
    const LoopSnapshot end = Follow(loop, lines, start, [](const LoopSnapshot& s) {
        return s.status.mode == MountMode::Parked || s.status.mode == MountMode::Idle;
    });
    if (!Running(end))
        return EXIT_OK;
    if (end.status.mode != MountMode::Parked) {
        context.err << "zenitrak-cli: the park ended before the park position\n";
        return EXIT_ERROR;
    }
    lines.Post("parked at " + Counts(end.status) + " in " + Seconds(Clock::now() - start) +
               " s; it stays parked until unpark");
    return EXIT_OK;
}

int Unpark(MountLoop& loop, LineOutput& lines, Context& context) {
    const auto refusal = Ask(loop, [](MountCore& core) { return core.Unpark(); });
    if (!refusal)
        return EXIT_OK;
    if (*refusal)
        return Refused(**refusal, context);
    // Counts are read after the command was accepted, so they belong to the mount in its new
    // state.
    lines.Post("unparked at " + Counts(loop.AfterCommands().status));
    return EXIT_OK;
}

// The mount stands at home now: its counts are kept as the home.
int Home(MountLoop& loop, LineOutput& lines, Context& context) {
    const auto refusal = Ask(loop, [](MountCore& core) { return core.SetHomeHere(); });
    if (!refusal)
        return EXIT_OK;
    if (*refusal)
        return Refused(**refusal, context);
    lines.Post("home stored at " + Counts(loop.AfterCommands().status) +
               ": counterweight down, the tube at the pole");
    return EXIT_OK;
}

int RunOnLoop(const Options& options, const MountConfig& config, MountLoop& loop, LineOutput& lines,
              Context& context) {
    // Commands that do not use the mount loop fall to the default and give EXIT_USAGE, so a new
    // mount command needs its case here.
    switch (options.command) {
    case Command::Calibrate:
        return Calibrate(loop, config.section, lines, context);
    case Command::Sync:
        return Sync(loop, options, lines, context);
    case Command::Goto:
        return Goto(loop, options, lines, context);
    case Command::Track:
        return Track(loop, options, lines, context);
    case Command::Park:
        return Park(loop, lines, context);
    case Command::Unpark:
        return Unpark(loop, lines, context);
    case Command::Home:
        return Home(loop, lines, context);
    default:
        break;
    }
    return EXIT_USAGE;
}

} // namespace

// Choice, vendor check, configuration and connection come first, and each can end the command
// before the loop exists. Then the loop lives in a block of its own: wait for positions, resume
// the old sync, run the command, settle, read the settings back, stop. Only after that block are
// the configuration saved and the exit status worked out, so no file is written by this thread
// while the mount is being driven.
int RunMountCommand(const Options& options, Context& context) {
    const Chosen chosen = Choose(options, context);
    if (!chosen.device)
        return chosen.status;
    // Watchdog and motor reports mean something else to another vendor's device.
    if (!hid::IsController(*chosen.device, context.vendorParam)) {
        context.err << "zenitrak-cli: " << EscapeText(hid::EntryText(*chosen.device))
                    << " is not a controller\n";
        return EXIT_NO_DEVICE;
    }
    // Read before Connect, so a configuration that stops the mount ends the command before any
    // report is sent.
    std::optional<MountConfig> config = LoadConfig(options, *chosen.device, context);
    if (!config)
        return EXIT_ERROR;
    // Must outlive the loop, whose send function holds it by reference; the inner block below
    // makes sure that the loop is destroyed first.
    const auto link = Connect(*chosen.device, context);
    if (!link)
        return EXIT_ERROR;

    // Printed by a thread of its own: neither the loop nor this thread waits on the output.
    LineOutput lines(context.out, MountLineBacklog);
    if (options.site)
        lines.Post(
            Format("site %.4f E, %.4f N stored", options.site->longitudeDeg, options.site->latitudeDeg));
    // Which figures a simulated mount runs on: its profile's, or a calibration of the user's.
    if (context.simulated && options.command != Command::Calibrate)
        lines.Post("simulated mount (" + context.simulated->name +
                   "), calibration: " + mount::CalibrationText(config->settings, true));
    int status = EXIT_OK;
    // Copies of the loop's last state, taken out of the block because the loop is gone when the
    // saving and the exit status need them.
    mount::LoopState ended;
    mount::MountStatus last;
    {
        MountLoop loop(config->settings, context.inbox,
                       [&link](const hid::THidData& report) { return link->Send(report); });
        // A controller sends its positions every 20 ms; one that stays silent this long sends none.
        const Clock::time_point giveUp = Clock::now() + PositionsWait;
        const LoopSnapshot first = loop.WaitFor(
            [&](const LoopSnapshot& s) { return s.status.positionsValid || Clock::now() >= giveUp; });
        // A loop that ended during this wait matches neither branch: status stays EXIT_OK here and
        // EndStatus sets it from the loop's end. Only a running loop without positions is reported
        // as a silent controller.
        if (Running(first) && !first.status.positionsValid) {
            context.err << "zenitrak-cli: no position from the controller within " << Seconds(PositionsWait)
                        << " s\n";
            status = EXIT_LOST;
        } else if (Running(first)) {
            // Comes before the command, so that a goto or a track can build on the sync of the
            // last run without a new one.
            Resume(loop, *config, first, lines);
            status = RunOnLoop(options, *config, loop, lines, context);
            // Asked again because the command may have returned on account of the loop's end.
            // Settling also comes before the settings are read and the stop is requested, so the
            // final counts are those of a resting mount. If the loop has ended, Ask gives nothing
            // and the settings stay as they were loaded.
            if (Running(loop.Snapshot()))
                Settle(loop);
            // Calibration, park, unpark and home change the settings; the rest leave them as they were read.
            if (const auto settings = Ask(loop, [](MountCore& core) { return core.Settings(); }))
                config->settings = *settings;
        }
        // The predicate below never holds, so that wait returns only once the loop has ended. Its
        // snapshot is the first that can tell how the loop ended and whether the full stop was
        // sent.
        loop.RequestStop();
        const LoopSnapshot final = loop.WaitFor([](const LoopSnapshot&) { return false; });
        ended = final.loop;
        last = final.status;
    }
    // A normal run prints "stopped: done; full stop sent". For a signal, its number follows the
    // name of the end.
    lines.Post(std::string("stopped: ") +
               (ended.end == LoopEnd::Stopped ? "done" : mount::LoopEndName(ended.end)) +
               (ended.end == LoopEnd::Signal ? ' ' + std::to_string(ended.signal) : std::string()) +
               "; full stop " + (ended.fullStopSent ? "sent" : "NOT sent"));

    // A mount that came to rest keeps its relation to the sky; one stopped in mid-motion may have coasted.
    const bool atRest =
        last.mode == MountMode::Idle || last.mode == MountMode::Parked || last.mode == MountMode::Tracking;
    // Replaces the pointing that was loaded in either case, so a stop in mid-motion also discards
    // the older one and the next run does not resume from counts that no longer hold.
    config->pointing = atRest ? mount::PointingOf(last) : mount::SavedPointing{};
    // A failed save changes only a successful status, so it does not hide an earlier error of the
    // command.
    if (!Save(*config, context) && status == EXIT_OK)
        status = EXIT_ERROR;
    // Comes after the save, so that a lost device, a fault or a signal decides the exit status
    // over both the command's result and a failed save.
    status = EndStatus(ended, context, status);
    return FinishLines(lines, context, status);
}

} // namespace cli
