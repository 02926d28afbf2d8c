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

namespace sim {
struct SimProfile;
}

namespace cli {

struct Context {
    hid::HidOs& os;
    std::int32_t vendorParam;                // USB_Vendor_ID as configured
    std::shared_ptr<hid::ReportInbox> inbox; // the reader's reports and the stop requests of the signals
    std::ostream& out;
    std::ostream& err;
    // The profile the simulated mount is made of (it outlives the commands); none on a real controller.
    const sim::SimProfile* simulated = nullptr;
};

int RunList(const Options& options, Context& context);
int RunMonitor(const Options& options, Context& context);
int RunSend(const Options& options, Context& context);
int RunDrive(const Options& options, Context& context);
// calibrate, sync, goto, track, park, unpark and home on the mount loop (mount_commands.cpp; a build without
// the mount core says so).
int RunMountCommand(const Options& options, Context& context);
// The command of `options`.
int RunCommand(const Options& options, Context& context);

} // namespace cli
