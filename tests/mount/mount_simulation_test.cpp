// MountSimulation hands the core what a loop thread's inbox would hold: the reports that reached the host by
// the tick's time, each stamped with its own arrival.
#include "mount_simulation.h"
#include "report_format.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace mount {
namespace {

struct Stamps {
    std::size_t reports = 0;
    std::size_t offTheTick = 0;     // stamped before the tick's time
    std::size_t takenWhileLate = 0; // arrived after a late tick's due time, before it woke
    std::vector<double> positionSeconds;
};

Stamps RunFiveSeconds(double jitterMs, double lateFraction) {
    sim::SimProfile profile = sim::MountSimProfile();
    profile.reportJitterMs = jitterMs;
    MountSimulation simulation(SettingsForProfile(profile), profile);
    if (lateFraction > 0)
        simulation.SetLateTicks(lateFraction, 0.004);
    Stamps stamps;
    double previousTick = 0;
    double previousStamp = 0;
    simulation.SetReportFilter([&](std::vector<TimedReport>& reports) {
        const double now = simulation.Now();
        const double due = std::round(now / MountSimulation::kTickSeconds) * MountSimulation::kTickSeconds;
        for (const TimedReport& report : reports) {
            const double at = report.receivedSeconds;
            // Arrived after the previous tick took its reports, by this tick's (perhaps late) time, in order.
            EXPECT_GT(at, previousTick - 1e-9) << "at " << now;
            EXPECT_LE(at, now + 1e-9) << "at " << now;
            EXPECT_GE(at, previousStamp) << "at " << now;
            previousStamp = at;
            stamps.offTheTick += at < now - 1e-9 ? 1 : 0;
            stamps.takenWhileLate += now > due + 1e-6 && at > due + 1e-9 ? 1 : 0;
            if (report.payload[0] == hal::KIND_POSITION)
                stamps.positionSeconds.push_back(at);
        }
        stamps.reports += reports.size();
        previousTick = now;
    });
    simulation.Run(5.0);
    return stamps;
}

TEST(MountSimulation, StampsEachReportWithItsArrivalByTheTicksTime) {
    // Without jitter every report arrives as it is sent, on the 10 ms grid the ticks share: a position
    // report every 20 ms.
    const Stamps prompt = RunFiveSeconds(0, 0);
    ASSERT_EQ(prompt.positionSeconds.size(), 250u);
    for (std::size_t i = 0; i < prompt.positionSeconds.size(); ++i)
        EXPECT_NEAR(prompt.positionSeconds[i], 0.02 * static_cast<double>(i + 1), 1e-9) << i;
    EXPECT_EQ(prompt.offTheTick, 0u);

    // With jitter the stamps fall between the ticks, where the reports arrived; none is lost on the way.
    const Stamps jittered = RunFiveSeconds(30, 0);
    EXPECT_GT(jittered.offTheTick, jittered.reports / 2);
    // Only what was sent in the last 30 ms may still be on its way.
    EXPECT_LE(jittered.reports, prompt.reports);
    EXPECT_GE(jittered.reports + 6, prompt.reports);

    // A late tick takes what arrived until it woke, stamped as it arrived, not at the tick's time.
    const Stamps late = RunFiveSeconds(30, 0.3);
    EXPECT_GT(late.takenWhileLate, 20u);
    EXPECT_LE(late.reports, prompt.reports);
    EXPECT_GE(late.reports + 6, prompt.reports);
}

} // namespace
} // namespace mount
