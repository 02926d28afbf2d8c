#include "commands.h"

#include "connection.h"
#include "device_catalog.h"
#include "drive_loop.h"
#include "in_out_error.h"
#include "report_format.h"
#include "report_log.h"
#include "report_text.h"
#include "thread_priority.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace cli {

namespace {

std::string Seconds(std::chrono::nanoseconds d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(d).count());
    return text;
}

int SignalStatus(int signal) {
    return EXIT_SIGNAL_BASE + signal;
}

// The device the command talks to, or the exit status with the reason on `err`.
struct Chosen {
    std::optional<DeviceInfo> device;
    int status = EXIT_OK;
};

Chosen Choose(const Options& options, Context& context) {
    const Scan scan = ScanDevices(context.os);
    if (!scan.complete)
        context.err << "zenitrak-cli: the enumeration of the HID devices failed\n";
    const Selected selected = SelectDevice(scan.devices, options.device, context.vendorParam);
    if (!selected.device) {
        context.err << "zenitrak-cli: " << selected.error << "\n";
        return {std::nullopt, selected.status};
    }
    return {*selected.device, EXIT_OK};
}

std::unique_ptr<Connection> Connect(const DeviceInfo& device, Context& context) {
    try {
        return std::make_unique<Connection>(context.os, device, context.inbox);
    } catch (const OpenError& error) {
        context.err << "zenitrak-cli: " << error.what() << "\n";
        return nullptr;
    }
}

// The chosen device, connected; without a connection `status` says which step failed (already told on
// stderr).
struct Opened {
    std::unique_ptr<Connection> connection;
    int status = EXIT_OK;
};

Opened OpenChosen(const Options& options, Context& context) {
    const Chosen chosen = Choose(options, context);
    if (!chosen.device)
        return {nullptr, chosen.status};
    auto connection = Connect(*chosen.device, context);
    const int status = connection ? EXIT_OK : EXIT_ERROR;
    return {std::move(connection), status};
}

} // namespace

int RunList(const Options& options, Context& context) {
    const Scan scan = ScanDevices(context.os);
    if (!scan.complete)
        context.err << "zenitrak-cli: the enumeration of the HID devices failed\n";
    std::vector<DeviceInfo> shown;
    for (const DeviceInfo& device : scan.devices)
        if (options.all || IsController(device, context.vendorParam))
            shown.push_back(device);
    if (options.json) {
        context.out << ListJson(shown, context.vendorParam) << "\n";
    } else {
        for (const DeviceInfo& device : shown)
            context.out << ListLine(device) << "\n";
    }
    context.out.flush();
    return scan.complete ? EXIT_OK : EXIT_ERROR;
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
    const auto connection = Connect(*chosen.device, context);
    if (!connection)
        return EXIT_ERROR;

    const Clock::time_point start = Clock::now();
    const Clock::time_point end = options.seconds ? start + *options.seconds : Clock::time_point::max();
    std::vector<Report> reports;
    for (;;) {
        const Inbox::Wake wake = context.inbox->WaitUntil(end, reports);
        for (const Report& report : reports) {
            if (log.IsOpen()) {
                try {
                    log.WriteLine(hal::ReportLogLine(hal::DayFraction(hal::MsSinceMidnight()), report.payload,
                                                     separator));
                } catch (const params::EInOutError& error) {
                    context.err << "zenitrak-cli: " << error.what() << "\n";
                    log.CloseQuietly();
                    return EXIT_ERROR;
                }
            }
            context.out << Seconds(report.received - start) << ' '
                        << (options.raw ? HexPayload(report.payload) : DescribeReport(report.payload))
                        << '\n';
        }
        reports.clear();
        context.out.flush();
        if (!context.out) {
            context.err << "zenitrak-cli: the output is closed\n";
            return EXIT_ERROR;
        }
        switch (wake) {
        case Inbox::Wake::Reports:
            continue;
        case Inbox::Wake::Stop:
            return SignalStatus(context.inbox->StopSignal());
        case Inbox::Wake::Gone:
            context.err << "zenitrak-cli: the device is gone\n";
            return EXIT_LOST;
        case Inbox::Wake::Deadline:
            return EXIT_OK;
        }
    }
}

int RunSend(const Options& options, Context& context) {
    const Opened opened = OpenChosen(options, context);
    if (!opened.connection)
        return opened.status;
    Connection* const connection = opened.connection.get();
    // The reader runs before the first report goes out, so the answer cannot slip past.
    for (const hid::THidData& report : hal::BuildTextReports(options.text + (options.cr ? "\r" : ""))) {
        if (!connection->Send(report)) {
            context.err << "zenitrak-cli: Unable to write to the USB device.\n";
            return EXIT_LOST;
        }
    }
    TextAnswer answer;
    const Clock::time_point end = Clock::now() + options.wait;
    std::vector<Report> reports;
    for (;;) {
        const Inbox::Wake wake = context.inbox->WaitUntil(end, reports);
        for (const Report& report : reports)
            answer.Feed(report.payload);
        reports.clear();
        if (answer.Complete()) {
            context.out << answer.Text() << '\n';
            context.out.flush();
            return EXIT_OK;
        }
        if (wake == Inbox::Wake::Stop)
            return SignalStatus(context.inbox->StopSignal());
        if (wake == Inbox::Wake::Gone) {
            context.err << "zenitrak-cli: the device is gone\n";
            return EXIT_LOST;
        }
        if (wake == Inbox::Wake::Deadline) {
            context.err << "zenitrak-cli: no answer within " << Seconds(options.wait) << " s";
            if (!answer.Text().empty())
                context.err << " (so far: " << QuoteText(answer.Text()) << ")";
            context.err << "\n";
            return EXIT_NO_ANSWER;
        }
    }
}

int RunDrive(const Options& options, Context& context) {
    const Opened opened = OpenChosen(options, context);
    if (!opened.connection)
        return opened.status;
    Connection* const connection = opened.connection.get();
    // The loop asks for precedence over the machine's other work and for timers that keep its period; a
    // refusal changes nothing.
    hid::RaiseThisThreadPriority();
    const hid::FineTimerResolution fineTimers;

    PositionTracker positions;
    DriveSettings settings;
    settings.out1 = *options.out1;
    settings.out2 = options.out2;
    settings.slow = options.slow;
    settings.duration = *options.seconds;
    DriveHooks hooks;
    hooks.send = [&](const hid::THidData& payload) { return connection->Send(payload); };
    hooks.report = [&](const Report& report) { positions.Update(report.payload); };
    hooks.everySecond = [&](std::chrono::nanoseconds sinceStart) {
        context.out << Seconds(sinceStart) << " position ";
        if (positions.Known())
            context.out << "ra=" << positions.Ra() << " de=" << positions.De() << '\n';
        else
            context.out << "unknown\n";
        context.out.flush();
    };
    const DriveOutcome outcome = RunDrive(settings, *context.inbox, hooks);

    context.out << "stopped: " << DriveStopName(outcome.stop);
    if (outcome.stop == DriveStop::Signal)
        context.out << ' ' << outcome.signal;
    context.out << "; full stop " << (outcome.fullStopSent ? "sent" : "NOT sent") << '\n';
    context.out << "ticks " << outcome.ticks << ", " << FormatSummary(outcome.intervals) << '\n';
    context.out.flush();
    if (outcome.stop == DriveStop::DeviceLost)
        context.err << "zenitrak-cli: the device is gone\n";
    if (outcome.stop == DriveStop::WriteFailed)
        context.err << "zenitrak-cli: Unable to write to the USB device.\n";
    if (!outcome.fullStopSent)
        context.err << "zenitrak-cli: the full stop could not be sent; the controller's watchdog stops the "
                       "motors within 100 ms\n";

    if (outcome.stop == DriveStop::Signal)
        return SignalStatus(outcome.signal);
    if (outcome.stop != DriveStop::Elapsed || !outcome.fullStopSent)
        return EXIT_LOST;
    return EXIT_OK;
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
    case Command::None:
        break;
    }
    context.err << "zenitrak-cli: no command given\n";
    return EXIT_USAGE;
}

} // namespace cli
