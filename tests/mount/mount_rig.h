#pragma once
// The mount core on the simulated `mount` profile, as the tests drive it: settings for that mount, waiting
// for positions, calibrating, syncing on a place given by its hour angle.
#include "astronomy.h"
#include "mount_simulation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace mount::testing {

inline constexpr double kCountsPerRevolution = 16'777'216.0;
inline constexpr double kCountsPerArcsec = kCountsPerRevolution / 1'296'000.0;
inline constexpr double kSiderealCountsPerSecond = kSiderealArcsecPerSecond * kCountsPerArcsec;

inline MountSettings ProfileSettings(MountType type = MountType::GermanEquatorial) {
    return SettingsForProfile(sim::MountSimProfile(), type);
}

// The settings a calibration on the simulated mount gives, measured once per process.
inline const MountSettings& CalibratedSettings(MountType type = MountType::GermanEquatorial) {
    static const MountSettings measured = [] {
        MountSimulation sim(ProfileSettings());
        sim.Run(0.6);
        EXPECT_EQ(sim.Core().StartCalibration(), std::nullopt);
        EXPECT_TRUE(sim.RunUntil(
            [](const MountSimulation& s) { return s.Core().Status().mode != MountMode::Calibrating; },
            300.0));
        EXPECT_TRUE(sim.Core().Settings().calibrated) << sim.Core().Status().calibrationProgress;
        return sim.Core().Settings();
    }();
    static MountSettings typed;
    typed = measured;
    typed.type = type;
    return typed;
}

class Rig {
public:
    // `filter`, when given, sees every report from the first on (see MountSimulation::SetReportFilter).
    explicit Rig(const MountSettings& settings, const sim::SimProfile& profile = sim::MountSimProfile(),
                 std::function<void(std::vector<TimedReport>&)> filter = nullptr)
        : sim(settings, profile) {
        if (filter)
            sim.SetReportFilter(std::move(filter));
        // The first status positions (every 500 ms) tie the counts to the controller's counters.
        sim.Run(0.6);
    }

    MountCore& Core() { return sim.Core(); }
    const MountStatus& Status() const { return sim.Core().Status(); }
    double TrueCounts(std::size_t axis) const { return sim.Plant().Axis(axis).TrueCounts(); }

    // J2000 place of what stands at hour angle `haHours` and declination `decDeg` now.
    Equatorial StarAt(double haHours, double decDeg) const {
        const double jd = sim.JulianDay();
        const double lst = LocalSiderealHours(jd, sim.Core().Settings().site.longitudeDeg);
        return DateToJ2000({RaFromHourAngle(lst, haHours), decDeg}, jd);
    }
    std::optional<std::string> SyncAt(double haHours, double decDeg,
                                      std::optional<PierSide> side = std::nullopt) {
        return Core().Sync(StarAt(haHours, decDeg), side);
    }
    std::optional<std::string> GotoAt(double haHours, double decDeg) {
        return Core().Goto(StarAt(haHours, decDeg));
    }
    // Runs `seconds` and answers how far the RA axis's true angle strayed from the line at the sidereal rate
    // through where it stood at the start (counts).
    double RunAndWorstOffSidereal(double seconds) {
        const double ra0 = TrueCounts(0);
        const double t0 = sim.Now();
        double worst = 0.0;
        sim.SetObserver([&](const MountSimulation& s) {
            worst = std::max(worst, std::fabs(s.Plant().Axis(0).TrueCounts() - ra0 -
                                              kSiderealCountsPerSecond * (s.Now() - t0)));
        });
        sim.Run(seconds);
        sim.SetObserver(nullptr);
        return worst;
    }
    bool RunWhile(MountMode mode, double maxSeconds) {
        return sim.RunUntil([mode](const MountSimulation& s) { return s.Core().Status().mode != mode; },
                            maxSeconds);
    }

    MountSimulation sim;
};

} // namespace mount::testing
