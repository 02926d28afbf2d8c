/*
 * Sends motor reports in pairs on a fixed schedule and tells why the schedule ended. RunDrive
 * spends the time between ticks waiting on the inbox and handing reports to the hook, then checks
 * stop, loss, end time and lateness in that order before it writes. Each check leaves by a break,
 * not a return, so that control reaches the full stop below. hooks.send must be set; the other two
 * hooks may be empty.
 */
#include "drive_loop.h"

#include "tick_reports.h"

#include <vector>

namespace cli {

const char* DriveStopName(DriveStop stop) {
    switch (stop) {
    case DriveStop::Elapsed:
        return "time is up";
    case DriveStop::Signal:
        return "signal";
    case DriveStop::DeviceLost:
        return "device lost";
    case DriveStop::WriteFailed:
        return "write failed";
    case DriveStop::Late:
        return "tick late";
    }
    return "";
}

DriveOutcome RunDrive(const DriveSettings& settings, hid::ReportInbox& inbox, const DriveHooks& hooks) {
    DriveOutcome outcome;
    const auto period = settings.period;
    // The period divides here, so it must not be zero. One second at 10 ms gives 100 + 2 = 102.
    const std::size_t expected = static_cast<std::size_t>(settings.duration / period) + 2;
    hid::IntervalStats intervals(expected);
    const auto tick = hid::TickReports(settings.out1, settings.out2, settings.slow);
    std::vector<hid::InputReport> reports;
    reports.reserve(64);

    const hid::ReportClock::time_point start = hid::ReportClock::now();
    const hid::ReportClock::time_point end = start + settings.duration;
    hid::ReportClock::time_point next = start;
    hid::ReportClock::time_point nextSecond = start + std::chrono::seconds(1);
    hid::ReportClock::time_point lastTick{};
    bool stopped = false;
    while (!stopped) {
        // Sleep until the tick is due, taking reports as they come; a stop or a loss ends it at once.
        for (;;) {
            const hid::ReportInbox::Wake wake = inbox.WaitUntil(next, reports);
            for (const hid::InputReport& report : reports)
                if (hooks.report)
                    hooks.report(report);
            reports.clear();
            if (wake == hid::ReportInbox::Wake::Stop) {
                outcome.stop = DriveStop::Signal;
                outcome.signal = inbox.StopSignal();
                stopped = true;
            } else if (wake == hid::ReportInbox::Wake::Gone) {
                outcome.stop = DriveStop::DeviceLost;
                stopped = true;
            }
            // The clock is read as well, so a steady flow of reports, each waking the wait, cannot
            // hold the tick back.
            if (stopped || (wake == hid::ReportInbox::Wake::Deadline) || hid::ReportClock::now() >= next)
                break;
        }
        if (stopped)
            break;
        // Reports may have woken the wait after a stop or a loss came in: look again before writing.
        if (const int signal = inbox.StopSignal(); signal != 0) {
            outcome.stop = DriveStop::Signal;
            outcome.signal = signal;
            break;
        }
        if (inbox.Gone()) {
            outcome.stop = DriveStop::DeviceLost;
            break;
        }
        const hid::ReportClock::time_point now = hid::ReportClock::now();
        // Tested before lateness: a wake 150 ms late that is also past the end counts as Elapsed,
        // not Late.
        if (now >= end) {
            outcome.stop = DriveStop::Elapsed;
            break;
        }
        if (now - next >= settings.lateLimit) {
            outcome.stop = DriveStop::Late;
            outcome.late = now - next;
            break;
        }
        // lastTick holds no real time before the first tick, so the first one adds no interval.
        if (outcome.ticks > 0)
            intervals.Add(now - lastTick);
        lastTick = now;
        if (!hooks.send(tick[0]) || !hooks.send(tick[1])) {
            // The failed write alone does not tell the cause, so the inbox gets up to
            // LossNoticeTime to learn that the device is gone.
            outcome.stop = inbox.WaitGone(hid::ReportClock::now() + hid::ReportInbox::LossNoticeTime)
                               ? DriveStop::DeviceLost
                               : DriveStop::WriteFailed;
            break;
        }
        ++outcome.ticks;
        if (now >= nextSecond) {
            if (hooks.everySecond)
                hooks.everySecond(now - start);
            nextSecond += std::chrono::seconds(1);
        }
        next += period;
        // With a 10 ms period and a tick due at 50, waking at 57 leaves the next at 60; waking at
        // 63 moves it to 73, so missed ticks are not sent in a burst.
        if (next <= now)
            next = now + period;
    }

    // The full stop, on every way out. Both are tried even when the first fails.
    const auto stop = hid::FullStopReports();
    const bool watchdogSent = hooks.send(stop[0]);
    const bool commandSent = hooks.send(stop[1]);
    outcome.fullStopSent = watchdogSent && commandSent;
    outcome.intervals = intervals.Summary();
    return outcome;
}

} // namespace cli
