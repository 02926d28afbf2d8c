// zenitrak-cli: the mount controller from a shell or a script. The signals first (before any thread),
// then the HID backend (the machine's, or a simulated bus), the configuration for USB_Vendor_ID, and the
// command.

#include "cli_options.h"
#include "command_line.h"
#include "commands.h"
#include "demo_bus.h"
#include "file_system.h"
#include "hid_os.h"
#include "in_out_error.h"
#include "params.h"
#include "replay_bus.h"
#include "sim_profile_parser.h"
#include "stop_signals.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// USB_Vendor_ID as the console reads it: switches, environment and configuration file, a missing file
// written afresh with the defaults.
std::int32_t LoadVendorParam(const std::string& configLocation) {
    params::SetCommandLine({"zenitrak-cli"});
    // The location goes in whole as the console's -i switch would give it, without the switch's length
    // limit: a long path must never be cut to a different file.
    if (!configLocation.empty())
        params::CMD_PARAMS.push_back({'i', configLocation});
    params::GET_CONF();
    params::PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
    params::LOAD_PARAM("", "");
    return params::GET_IPARAM("USB_Vendor_ID");
}

} // namespace

int main(int argc, char** argv) {
    const cli::Options options = cli::ParseCommandLine(params::CommandLineUtf8(argc, argv));
    if (options.help || options.version) {
        if (options.help)
            std::fputs(cli::Usage, stdout);
        else
            std::puts("zenitrak-cli " ZK_VERSION);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fputs("zenitrak-cli: the output cannot be written\n", stderr);
            return cli::EXIT_ERROR;
        }
        return cli::EXIT_OK;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "zenitrak-cli: %s\n(zenitrak-cli --help shows the usage)\n",
                     options.error.c_str());
        return cli::EXIT_USAGE;
    }

#ifdef SIGPIPE
    // A closed pipe on the output must not kill the program in the middle of a drive: writes then fail.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const auto inbox = std::make_shared<hid::ReportInbox>();
    const hid::StopSignals signals([inbox](int signal) { inbox->RequestStop(signal); });

    // The simulated buses outlive the commands' connections: their destructors end reads still waiting.
    std::unique_ptr<sim::DemoBus> demo;
    std::unique_ptr<sim::ReplayBus> replay;
    std::shared_ptr<hid::HidOs> os;
    std::optional<sim::SimProfile> simulated;
    if (options.backend == cli::Backend::Simulated) {
        // Nothing starts on a profile that was not read whole.
        auto profile = sim::LoadSimProfile(options.simulationProfile);
        if (!profile.profile) {
            std::fprintf(stderr, "zenitrak-cli: simulation profile: %s\n", profile.error.c_str());
            return cli::EXIT_ERROR;
        }
        simulated = std::move(profile.profile);
        demo = std::make_unique<sim::DemoBus>(sim::SimulatedController::Options{.profile = *simulated});
        os = demo->Bus();
    } else if (options.backend == cli::Backend::Replay) {
        std::ifstream file(params::PathFromUtf8(options.replayFile), std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "zenitrak-cli: cannot read the report log %s\n", options.replayFile.c_str());
            return cli::EXIT_ERROR;
        }
        auto log = sim::ReadReportLog(file);
        if (log.items.empty()) {
            std::fprintf(stderr,
                         "zenitrak-cli: %s is not a report log: none of its %zu lines is a report line\n",
                         options.replayFile.c_str(), log.skippedLines);
            return cli::EXIT_ERROR;
        }
        if (log.skippedLines == 1)
            std::fprintf(stderr, "zenitrak-cli: 1 line of %s is not a report line, skipped\n",
                         options.replayFile.c_str());
        else if (log.skippedLines > 1)
            std::fprintf(stderr, "zenitrak-cli: %zu lines of %s are not report lines, skipped\n",
                         log.skippedLines, options.replayFile.c_str());
        replay = std::make_unique<sim::ReplayBus>(std::move(log.items));
        os = replay->Bus();
    } else {
        os = hid::MakeNativeHidOs();
    }
    hid::SetHidOs(os);

    std::int32_t vendorParam = 0;
    try {
        vendorParam = LoadVendorParam(options.configLocation);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zenitrak-cli: configuration: %s\n", error.what());
        return cli::EXIT_ERROR;
    }

    cli::Context context{*os, vendorParam, inbox, std::cout, std::cerr, simulated ? &*simulated : nullptr};
    try {
        return cli::RunCommand(options, context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zenitrak-cli: %s\n", error.what());
        return cli::EXIT_ERROR;
    }
}
