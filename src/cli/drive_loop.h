#pragma once
// The console's watchdog mode as a loop of its own (plain C++): every period a watchdog report and then a
// command report with the two motor outputs, on a monotonic clock, for a set time; then a full stop (a
// watchdog report and a command report with both outputs 0). Every way out of the loop ends with that full
// stop: the time is up, a stop request (signal), the device gone, a failed write, a tick so late that the
// controller's watchdog has already stopped the motors. Nothing in the loop waits on the program's output:
// the hooks must return at once (zenitrak-cli prints through a LineOutput).

#include "hid_os.h"
#include "interval_stats.h"
#include "report_inbox.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace cli {

struct DriveSettings {
    std::int16_t out1 = 0;
    std::int16_t out2 = 0;
    bool slow = false;
    std::chrono::nanoseconds duration{};
    std::chrono::nanoseconds period = std::chrono::milliseconds(10);
    // A tick this late has let the controller's watchdog stop the motors: the drive is no longer what was
    // asked for, and ends.
    std::chrono::nanoseconds lateLimit = std::chrono::milliseconds(100);
};

enum class DriveStop { Elapsed, Signal, DeviceLost, WriteFailed, Late };

struct DriveOutcome {
    DriveStop stop = DriveStop::Elapsed;
    int signal = 0;                  // the signal, when a signal stopped it
    bool fullStopSent = false;       // both reports of the full stop were written
    std::uint64_t ticks = 0;         // ticks whose two reports were written
    std::chrono::nanoseconds late{}; // Late: how late the tick that ended the drive was
    hid::IntervalSummary intervals;  // between the starts of consecutive ticks
};

struct DriveHooks {
    std::function<bool(const hid::THidData&)> send;                       // one write; false when it failed
    std::function<void(const hid::InputReport&)> report;                  // every incoming report
    std::function<void(std::chrono::nanoseconds sinceStart)> everySecond; // once a second while driving
};

// Runs on the calling thread until the time is up or something stops it. A tick that comes more than a
// period late is not made up for: the schedule moves on, as a timer's does. The stop request and the loss
// of the device are checked right before every tick's writes, so no tick with driving outputs follows them.
DriveOutcome RunDrive(const DriveSettings& settings, hid::ReportInbox& inbox, const DriveHooks& hooks);

const char* DriveStopName(DriveStop stop);

} // namespace cli
