#include "commands.h"

#include "command_support.h"
#include "device_link.h"
#include "device_listing.h"
#include "drive_loop.h"
#include "in_out_error.h"
#include "line_output.h"
#include "report_format.h"
#include "report_log.h"
#include "report_text.h"
#include "thread_priority.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace cli {

namespace {

using Clock = hid::ReportClock;

// How many printed lines may wait for a slow output: a drive prints one a second, a monitor one per report
// (a minute of a fast controller's reports).
constexpr std::size_t DriveLineBacklog = 64;
constexpr std::size_t MonitorLineBacklog = 65536;

// Where `received` falls in the local day, for the report log's time stamp: the time of day read once at
// the start and carried forward on the monotonic clock, so each report keeps the time it came in, however
// late it is written.
class ReceiveTimeOfDay {
public:
    ReceiveTimeOfDay() : steadyStart_(Clock::now()), msStart_(hal::MsSinceMidnight()) {}
    std::uint32_t Ms(Clock::time_point received) const {
        constexpr std::int64_t day = 24LL * 60 * 60 * 1000;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(received - steadyStart_);
        const std::int64_t ms = (std::int64_t{msStart_} + since.count()) % day;
        return static_cast<std::uint32_t>(ms < 0 ? ms + day : ms);
    }

private:
    Clock::time_point steadyStart_;
    std::uint32_t msStart_;
};

} // namespace

int RunList(const Options& options, Context& context) {
    const hid::Scan scan = hid::ScanDevices(context.os);
    if (!scan.complete)
        context.err << "zenitrak-cli: the enumeration of the HID devices failed\n";
    std::vector<hid::DeviceInfo> shown;
    for (const hid::DeviceInfo& device : scan.devices)
        if (options.all || hid::IsController(device, context.vendorParam))
            shown.push_back(device);
    if (options.json) {
        context.out << ListJson(shown, context.vendorParam) << "\n";
    } else {
        for (const hid::DeviceInfo& device : shown)
            context.out << hid::ListLine(device) << "\n";
    }
    if (shown.empty() && scan.complete)
        context.err << "zenitrak-cli: " << (options.all ? "no HID device found" : "no controller found")
                    << "\n";
    return OutputStatus(context, scan.complete ? EXIT_OK : EXIT_ERROR);
}

int RunMonitor(const Options& options, Context& context) {
    const Chosen chosen = Choose(options, context);
    if (!chosen.device)
        return chosen.status;
    hal::ReportLogFile log;
    std::string separator;
    if (!options.logFile.empty()) {
        try {
            log.Open(options.logFile);
        } catch (const params::EInOutError& error) {
            context.err << "zenitrak-cli: " << error.what() << "\n";
            return EXIT_ERROR;
        }
        separator = hal::UserDecimalSeparator();
    }
    // The clocks start before the reader does: its first reports may come in before the connection returns.
    const ReceiveTimeOfDay timeOfDay;
    const Clock::time_point start = Clock::now();
    const auto connection = Connect(*chosen.device, context);
    if (!connection)
        return EXIT_ERROR;

    // The log is written here as the reports come in, each with its receive time; the printed lines go
    // through their own thread, so a slow output never holds up the log or fills the inbox.
    LineOutput lines(context.out, MonitorLineBacklog);
    const Clock::time_point end = options.seconds ? start + *options.seconds : Clock::time_point::max();
    std::vector<hid::InputReport> reports;
    int status = EXIT_OK;
    for (bool done = false; !done;) {
        const hid::ReportInbox::Wake wake = context.inbox->WaitUntil(end, reports);
        for (const hid::InputReport& report : reports) {
            if (log.IsOpen()) {
                try {
                    log.WriteLine(hal::ReportLogLine(hal::DayFraction(timeOfDay.Ms(report.received)),
                                                     report.payload, separator));
                } catch (const params::EInOutError& error) {
                    context.err << "zenitrak-cli: " << error.what() << "\n";
                    log.CloseQuietly();
                    lines.Finish();
                    return EXIT_ERROR;
                }
            }
            lines.Post(Seconds(report.received - start) + ' ' +
                       (options.raw ? HexPayload(report.payload) : DescribeReport(report.payload)));
        }
        reports.clear();
        if (lines.Failed())
            break; // told by FinishLines
        switch (wake) {
        case hid::ReportInbox::Wake::Reports:
            continue;
        case hid::ReportInbox::Wake::Stop:
            status = SignalStatus(context.inbox->StopSignal());
            break;
        case hid::ReportInbox::Wake::Gone:
            context.err << "zenitrak-cli: the device is gone\n";
            status = EXIT_LOST;
            break;
        case hid::ReportInbox::Wake::Deadline:
            break;
        }
        done = true;
    }
    status = FinishLines(lines, context, status);
    if (const std::uint64_t dropped = context.inbox->Dropped(); dropped > 0) {
        context.err << "zenitrak-cli: " << dropped << " report" << (dropped == 1 ? "" : "s")
                    << " dropped: they came faster than they could be taken in\n";
        if (status == EXIT_OK)
            status = EXIT_ERROR;
    }
    return status;
}

int RunSend(const Options& options, Context& context) {
    const Opened opened = OpenChosen(options, context);
    if (!opened.connection)
        return opened.status;
    hid::DeviceLink* const connection = opened.connection.get();
    // The reader runs before the first report goes out, so the answer cannot slip past.
    for (const hid::THidData& report : hal::BuildTextReports(options.text + (options.cr ? "\r" : ""))) {
        if (!connection->Send(report)) {
            context.err << "zenitrak-cli: Unable to write to the USB device.\n";
            return EXIT_LOST;
        }
    }
    TextAnswer answer;
    const Clock::time_point end = Clock::now() + options.wait;
    std::vector<hid::InputReport> reports;
    for (;;) {
        const hid::ReportInbox::Wake wake = context.inbox->WaitUntil(end, reports);
        for (const hid::InputReport& report : reports)
            answer.Feed(report.payload);
        reports.clear();
        if (answer.Complete()) {
            context.out << EscapeText(answer.Text()) << '\n';
            return OutputStatus(context, EXIT_OK);
        }
        if (wake == hid::ReportInbox::Wake::Stop)
            return SignalStatus(context.inbox->StopSignal());
        if (wake == hid::ReportInbox::Wake::Gone) {
            context.err << "zenitrak-cli: the device is gone\n";
            return EXIT_LOST;
        }
        if (wake == hid::ReportInbox::Wake::Deadline) {
            context.err << "zenitrak-cli: no answer within " << Seconds(options.wait) << " s";
            if (!answer.Text().empty())
                context.err << " (so far: " << QuoteText(answer.Text()) << ")";
            context.err << "\n";
            return EXIT_NO_ANSWER;
        }
    }
}

int RunDrive(const Options& options, Context& context) {
    const Chosen chosen = Choose(options, context);
    if (!chosen.device)
        return chosen.status;
    // Watchdog and motor reports mean something else to another vendor's device (a keypad, a UPS): only a
    // controller is driven, unless the user says otherwise.
    if (!options.anyVendor && !hid::IsController(*chosen.device, context.vendorParam)) {
        context.err
            << "zenitrak-cli: " << EscapeText(hid::EntryText(*chosen.device))
            << " is not a controller (its vendor is not USB_Vendor_ID); --any-vendor drives it anyway\n";
        return EXIT_NO_DEVICE;
    }
    const auto opened = Connect(*chosen.device, context);
    if (!opened)
        return EXIT_ERROR;
    hid::DeviceLink* const connection = opened.get();
    // The loop asks for precedence over the machine's other work, to run as soon as it wakes, and for timers
    // that keep its period; a refusal changes nothing.
    hid::RaiseThisThreadPriority();
    hid::AskForShortTimeSlice();
    const hid::FineTimerResolution fineTimers;

    PositionTracker positions;
    DriveSettings settings;
    settings.out1 = *options.out1;
    settings.out2 = options.out2;
    settings.slow = options.slow;
    settings.duration = *options.seconds;
    // The position lines are printed by a thread of their own: the loop never waits on its output.
    LineOutput lines(context.out, DriveLineBacklog);
    DriveHooks hooks;
    hooks.send = [&](const hid::THidData& payload) { return connection->Send(payload); };
    hooks.report = [&](const hid::InputReport& report) { positions.Update(report.payload); };
    hooks.everySecond = [&](std::chrono::nanoseconds sinceStart) {
        std::string line = Seconds(sinceStart) + " position ";
        if (positions.Known())
            line += "ra=" + std::to_string(positions.Ra()) + " de=" + std::to_string(positions.De());
        else
            line += "unknown";
        lines.Post(std::move(line));
    };
    const DriveOutcome outcome = RunDrive(settings, *context.inbox, hooks);

    std::string stopped = std::string("stopped: ") + DriveStopName(outcome.stop);
    if (outcome.stop == DriveStop::Signal)
        stopped += ' ' + std::to_string(outcome.signal);
    if (outcome.stop == DriveStop::Late)
        stopped += " by " + Seconds(outcome.late) + " s";
    stopped += std::string("; full stop ") + (outcome.fullStopSent ? "sent" : "NOT sent");
    lines.Post(std::move(stopped));
    lines.Post("ticks " + std::to_string(outcome.ticks) + ", " + hid::FormatSummary(outcome.intervals));
    if (outcome.stop == DriveStop::DeviceLost)
        context.err << "zenitrak-cli: the device is gone\n";
    if (outcome.stop == DriveStop::WriteFailed)
        context.err << "zenitrak-cli: Unable to write to the USB device.\n";
    if (outcome.stop == DriveStop::Late)
        context.err << "zenitrak-cli: a tick came " << Seconds(outcome.late)
                    << " s late: the controller's watchdog had stopped the motors, so the drive ended\n";
    if (!outcome.fullStopSent)
        context.err << "zenitrak-cli: the full stop could not be sent; the controller's watchdog stops the "
                       "motors within 100 ms\n";

    int status = EXIT_OK;
    if (outcome.stop == DriveStop::Signal)
        status = SignalStatus(outcome.signal);
    else if (outcome.stop != DriveStop::Elapsed || !outcome.fullStopSent)
        status = EXIT_LOST;
    return FinishLines(lines, context, status);
}

int RunCommand(const Options& options, Context& context) {
    switch (options.command) {
    case Command::List:
        return RunList(options, context);
    case Command::Monitor:
        return RunMonitor(options, context);
    case Command::Send:
        return RunSend(options, context);
    case Command::Drive:
        return RunDrive(options, context);
    case Command::Calibrate:
    case Command::Sync:
    case Command::Goto:
    case Command::Track:
    case Command::Park:
    case Command::Unpark:
    case Command::Home:
        return RunMountCommand(options, context);
    case Command::None:
        break;
    }
    context.err << "zenitrak-cli: no command given\n";
    return EXIT_USAGE;
}

} // namespace cli
