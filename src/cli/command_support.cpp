/*
 * Brings a command from its options to an open device, with the reason for a failure on `err` and
 * an exit status in the result. OpenChosen runs Choose, which scans and selects, and then Connect,
 * which opens; both can also be called one by one, so a caller can look at the device before it is
 * opened. OutputStatus and FinishLines belong at the end of a command, as they can still turn its
 * success into an error.
 */
#include "command_support.h"

#include <cstdio>

namespace cli {

std::string Seconds(std::chrono::nanoseconds d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(d).count());
    return text;
}

int SignalStatus(int signal) {
    return EXIT_SIGNAL_BASE + signal;
}

// The flush comes before the test because a write error may show only once the buffered text goes
// out. A status that already tells of a failure is kept.
int OutputStatus(Context& context, int status) {
    context.out.flush();
    if (!context.out) {
        context.err << "zenitrak-cli: the output cannot be written\n";
        return status == EXIT_OK ? EXIT_ERROR : status;
    }
    return status;
}

int FinishLines(LineOutput& lines, Context& context, int status) {
    const bool written = lines.Finish();
    const std::uint64_t dropped = lines.Dropped();
    if (!written) {
        context.err << "zenitrak-cli: the output cannot be written\n";
        return status == EXIT_OK ? EXIT_ERROR : status;
    }
    // Dropped lines earn a note but leave the status alone.
    if (dropped > 0)
        context.err << "zenitrak-cli: " << dropped << " line" << (dropped == 1 ? "" : "s")
                    << " not printed: the output was behind\n";
    return status;
}

Chosen Choose(const Options& options, Context& context) {
    const hid::Scan scan = hid::ScanDevices(context.os);
    // An incomplete scan does not end the command: the choice is still made among the devices that
    // were found.
    if (!scan.complete)
        context.err << "zenitrak-cli: the enumeration of the HID devices failed\n";
    const hid::Selected selected = hid::SelectDevice(scan.devices, options.device, context.vendorParam);
    if (!selected.device) {
        context.err << "zenitrak-cli: " << selected.error << "\n";
        return {std::nullopt, SelectionStatus(selected)};
    }
    return {*selected.device, EXIT_OK};
}

std::unique_ptr<hid::DeviceLink> Connect(const hid::DeviceInfo& device, Context& context) {
    try {
        return std::make_unique<hid::DeviceLink>(context.os, device.path, device.caps, context.inbox);
    } catch (const hid::DeviceOpenError& error) {
        context.err << "zenitrak-cli: " << error.what() << "\n";
        return nullptr;
    }
}

Opened OpenChosen(const Options& options, Context& context) {
    const Chosen chosen = Choose(options, context);
    if (!chosen.device)
        return {nullptr, chosen.status};
    auto connection = Connect(*chosen.device, context);
    // Taken before the move below, which leaves `connection` null.
    const int status = connection ? EXIT_OK : EXIT_ERROR;
    return {std::move(connection), status};
}

} // namespace cli
