#pragma once
// The four commands of zenitrak-cli on a given HID backend (plain C++). Each writes its results to `out`
// and its complaints to `err`, and returns the exit status (cli_options.h). The program entry sets up the
// backend, the configuration and the signals; tests call these directly on a simulated bus.

#include "cli_options.h"
#include "hid_os.h"
#include "report_inbox.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace cli {

struct Context {
    hid::HidOs& os;
    std::int32_t vendorParam;                // USB_Vendor_ID as configured
    std::shared_ptr<hid::ReportInbox> inbox; // the reader's reports and the stop requests of the signals
    std::ostream& out;
    std::ostream& err;
    // The simulated mount's counts per axis turn, as the [mount] section's default; 0 on a real controller.
    double simulatedCountsPerRevolution = 0.0;
};

int RunList(const Options& options, Context& context);
int RunMonitor(const Options& options, Context& context);
int RunSend(const Options& options, Context& context);
int RunDrive(const Options& options, Context& context);
// calibrate, sync, goto, track, park and unpark on the mount loop (mount_commands.cpp; a build without the
// mount core says so).
int RunMountCommand(const Options& options, Context& context);
// The command of `options`.
int RunCommand(const Options& options, Context& context);

} // namespace cli
