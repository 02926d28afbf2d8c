/*
 * Runs one tracking session twice, stepped in simulated time and then through the loop thread by
 * the wall clock, and prints the encoder errors of both with the ratio of their RA RMS values.
 * Both runs sync on a star at the same hour angle and declination, switch tracking on and run two
 * seconds longer than asked. The simulated run calls the core directly, while the real one reaches
 * it through calls handed to the loop and reads snapshots. A refused command or an ended loop
 * throws, so no table comes out.
 */
#include "mount_realtime.h"

#include "astronomy.h"
#include "demo_bus.h"
#include "device_link.h"
#include "device_specs.h"
#include "mount_loop.h"
#include "mount_simulation.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

using namespace mount;
using namespace std::chrono_literals;

// Where the sky is at hour angle -1 h, declination 30° at Julian day `jd`, for the settings' site.
Equatorial TrackedStar(const MountSettings& settings, double jd) {
    // Right ascension is sidereal time less hour angle: at 5 h sidereal time, hour angle -1 h
    // gives 6 h. That is a position of date, hence the step to J2000.
    const double lst = LocalSiderealHours(jd, settings.site.longitudeDeg);
    return DateToJ2000({RaFromHourAngle(lst, -1.0), 30.0}, jd);
}

MountSettings Settings() {
    MountSettings settings = CalibratedFromProfile(sim::MountSimProfile());
    settings.site = {0.0, 45.0, 0.0};
    return settings;
}

struct Figures {
    ErrorStatistics ra;
    ErrorStatistics de;
};

Figures InSimulatedTime(double seconds) {
    MountSimulation sim(Settings());
    sim.Run(0.6);
    // Sync and SetTracking answer a text when they refuse and nothing when they accept, so a set
    // value is the failure.
    if (auto why = sim.Core().Sync(TrackedStar(sim.Core().Settings(), sim.JulianDay())))
        throw std::runtime_error(*why);
    if (auto why = sim.Core().SetTracking(true))
        throw std::runtime_error(*why);
    sim.Run(seconds + 2.0); // the statistics leave out the first 2 s out of a standstill
    return {sim.Core().Status().raError, sim.Core().Status().deError};
}

// Waits for the loop's status to satisfy `done`, at most `limit`.
template <typename Done>
LoopSnapshot WaitFor(const MountLoop& loop, Done done, std::chrono::seconds limit) {
    // Polls every 50 ms and hands back the latest snapshot when `done` holds, the limit has passed
    // or the loop no longer runs.
    const auto end = std::chrono::steady_clock::now() + limit;
    LoopSnapshot snapshot = loop.Snapshot();
    while (!done(snapshot) && std::chrono::steady_clock::now() < end &&
           snapshot.loop.end == LoopEnd::Running) {
        std::this_thread::sleep_for(50ms);
        snapshot = loop.Snapshot();
    }
    return snapshot;
}

Figures InRealTime(double seconds) {
    sim::DemoBus demo{sim::SimulatedController::Options{.profile = sim::MountSimProfile()}};
    const auto inbox = std::make_shared<hid::ReportInbox>();
    hid::DeviceLink link(*demo.Bus(), sim::ControllerPath,
                         hid::HidCaps{.InputReportByteLength = 9, .OutputReportByteLength = 9}, inbox);
    // The sender keeps a reference to `link`, so the link is declared first: destruction runs
    // backwards and ends the loop before it.
    MountLoop loop(Settings(), inbox, [&link](const hid::THidData& report) { return link.Send(report); });
    WaitFor(
        loop, [](const LoopSnapshot& s) { return s.status.positionsValid; }, 10s);
    const double jd = loop.Snapshot().julianDay;
    const MountSettings settings = Settings();
    // get() blocks until the loop has run this, which keeps the reference to `settings` valid. The
    // answer is the first refusal, and tracking is not asked for after a refused sync.
    const auto answer = loop.Call([&settings, jd](MountCore& core) {
                                auto why = core.Sync(TrackedStar(settings, jd));
                                if (!why)
                                    why = core.SetTracking(true);
                                return why;
                            })
                            .get();
    if (answer)
        throw std::runtime_error(*answer);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 2.0));
    // Taken before RequestStop, so any end other than Running means the loop stopped on its own.
    const LoopSnapshot last = loop.Snapshot();
    if (last.loop.end != LoopEnd::Running)
        throw std::runtime_error(std::string("the loop ended: ") + LoopEndName(last.loop.end) + " " +
                                 last.loop.reason);
    loop.RequestStop();
    return {last.status.raError, last.status.deError};
}

std::string Row(const char* name, const Figures& f) {
    char text[200];
    std::snprintf(text, sizeof text, "  %-34s %6.3f %6.3f   %6.3f %6.3f\n", name, f.ra.rmsArcsec,
                  f.ra.maxArcsec, f.de.rmsArcsec, f.de.maxArcsec);
    return text;
}

} // namespace

std::string RunMountRealTimeRow(double seconds) {
    const Figures simulated = InSimulatedTime(seconds);
    const Figures real = InRealTime(seconds);
    std::string out;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Tracking at sidereal, %.0f s, calibrated as the profile  RA encoder     DE encoder\n"
                  "  (arcsec)                            RMS    max      RMS    max\n",
                  seconds);
    out += text;
    out += Row("simulated time", simulated);
    out += Row("real time, through the loop thread", real);
    // A real RMS of 0.75 over a simulated 0.50 gives 1.50, which still counts as met.
    const double ratio = simulated.ra.rmsArcsec > 0 ? real.ra.rmsArcsec / simulated.ra.rmsArcsec : 0;
    std::snprintf(text, sizeof text, "  RA RMS real / simulated: %.2f (target at most 1.5): %s\n", ratio,
                  ratio <= 1.5 ? "met" : "missed");
    out += text;
    return out;
}

} // namespace bench
