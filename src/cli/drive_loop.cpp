#include "drive_loop.h"

#include "report_format.h"

#include <vector>

namespace cli {

std::array<hid::THidData, 2> TickReports(std::int16_t out1, std::int16_t out2, bool slow) {
    const auto high = [](std::int16_t v) {
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    };
    const auto low = [](std::int16_t v) {
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
    };
    return {hal::BuildWatchdogReport(),
            hal::BuildCommandReport(high(out1), low(out1), high(out2), low(out2), slow)};
}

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

DriveOutcome RunDrive(const DriveSettings& settings, Inbox& inbox, const DriveHooks& hooks) {
    DriveOutcome outcome;
    const auto period = settings.period;
    const std::size_t expected = static_cast<std::size_t>(settings.duration / period) + 2;
    IntervalStats intervals(expected);
    const auto tick = TickReports(settings.out1, settings.out2, settings.slow);
    std::vector<Report> reports;
    reports.reserve(64);

    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + settings.duration;
    Clock::time_point next = start;
    Clock::time_point nextSecond = start + std::chrono::seconds(1);
    Clock::time_point lastTick{};
    bool stopped = false;
    while (!stopped) {
        // Sleep until the tick is due, taking reports as they come; a stop or a loss ends it at once.
        for (;;) {
            const Inbox::Wake wake = inbox.WaitUntil(next, reports);
            for (const Report& report : reports)
                if (hooks.report)
                    hooks.report(report);
            reports.clear();
            if (wake == Inbox::Wake::Stop) {
                outcome.stop = DriveStop::Signal;
                outcome.signal = inbox.StopSignal();
                stopped = true;
            } else if (wake == Inbox::Wake::Gone) {
                outcome.stop = DriveStop::DeviceLost;
                stopped = true;
            }
            if (stopped || (wake == Inbox::Wake::Deadline) || Clock::now() >= next)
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
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            outcome.stop = DriveStop::Elapsed;
            break;
        }
        if (now - next >= settings.lateLimit) {
            outcome.stop = DriveStop::Late;
            outcome.late = now - next;
            break;
        }
        if (outcome.ticks > 0)
            intervals.Add(now - lastTick);
        lastTick = now;
        if (!hooks.send(tick[0]) || !hooks.send(tick[1])) {
            outcome.stop = DriveStop::WriteFailed;
            break;
        }
        ++outcome.ticks;
        if (now >= nextSecond) {
            if (hooks.everySecond)
                hooks.everySecond(now - start);
            nextSecond += std::chrono::seconds(1);
        }
        next += period;
        if (next <= now)
            next = now + period;
    }

    // The full stop, on every way out. Both are tried even when the first fails.
    const auto stop = TickReports(0, 0, false);
    const bool watchdogSent = hooks.send(stop[0]);
    const bool commandSent = hooks.send(stop[1]);
    outcome.fullStopSent = watchdogSent && commandSent;
    outcome.intervals = intervals.Summary();
    return outcome;
}

} // namespace cli
