// Program entry: the HID backend first (the machine's, or a simulated bus in demo and replay mode), then the
// console window (it becomes the main window), then the hidden graph window, then the event loop until the
// console is closed.

#include "command_line.h"
#include "demo_bus.h"
#include "dev_int.h"
#include "error_guard.h"
#include "file_system.h"
#include "hid_os.h"
#include "main_thread_priority.h"
#include "params.h"
#include "platform.h"
#include "plot.h"
#include "program_options.h"
#include "replay_bus.h"
#include "report_log.h"
#include "sim_profile_parser.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* UsageHead =
    "Usage: zenitrak-console [option...] [switch...]\n"
    "Console for a two-axis telescope mount controller attached over USB (HID).\n"
    "\n"
    "Options:\n"
    "  --simulate[=PROFILE]\n"
    "                   demo mode: instead of the machine's HID devices, a simulated mount\n"
    "                   controller (and one device of another vendor) on a simulated bus.\n"
    "                   PROFILE says what the simulated mount is made of: demo (the default:\n"
    "                   output x 1000 counts/s, no lag, play or noise), mount (a realistic\n"
    "                   equatorial mount) or the name of a profile file.\n"
    "                   The controller is unplugged, and again plugged back, by\n";
constexpr const char* UsageTail =
    "  --replay <file>  play back a report log written by this console, on a simulated\n"
    "                   device listed as \"Report log playback\"; playback starts when the\n"
    "                   console connects to it, each report at its recorded time\n"
    "  --help           show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Switches (also written with '/' instead of '-', letters in either case; the value\n"
    "follows the letter directly):\n"
    "  -c            set the show-configuration flag\n"
    "  -d<folder>    document folder (overrides the variable zenitrakdoc)\n"
    "  -i<location>  configuration file location (overrides the variable zenitrakconf)\n"
    "  -l<text>      recorded, not otherwise used\n";

void PrintUsage(std::FILE* out) {
    std::fputs(UsageHead, out);
    std::fputs(app::PlugRequestUsage, out);
    std::fputs(UsageTail, out);
}

} // namespace

int main(int argc, char** argv) {
    app::UseCallersConsole();
    const auto options = sim::ParseProgramOptions(params::CommandLineUtf8(argc, argv));
    if (options.help) {
        PrintUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::puts("zenitrak-console " ZK_VERSION);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "zenitrak-console: %s\n\n", options.error.c_str());
        PrintUsage(stderr);
        return 2;
    }

    // The simulated buses go last, after the windows: their destructors end the reads still waiting on them.
    std::unique_ptr<sim::DemoBus> demo;
    std::unique_ptr<sim::ReplayBus> replay;
    if (options.backend == sim::ProgramOptions::Backend::Simulated) {
        // Nothing starts on a profile that was not read whole.
        auto profile = sim::LoadSimProfile(options.simulationProfile);
        if (!profile.profile) {
            std::fprintf(stderr, "zenitrak-console: simulation profile: %s\n", profile.error.c_str());
            return 1;
        }
        demo = std::make_unique<sim::DemoBus>(sim::SimulatedController::Options{.profile = *profile.profile});
        hid::SetHidOs(demo->Bus());
    } else if (options.backend == sim::ProgramOptions::Backend::Replay) {
        std::ifstream file(params::PathFromUtf8(options.replayFile), std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "zenitrak-console: cannot read the report log %s\n",
                         options.replayFile.c_str());
            return 1;
        }
        auto log = sim::ReadReportLog(file);
        if (log.items.empty()) {
            std::fprintf(stderr,
                         "zenitrak-console: %s is not a report log: none of its %zu lines is a report line\n",
                         options.replayFile.c_str(), log.skippedLines);
            return 1;
        }
        std::fprintf(stderr, "zenitrak-console: %zu reports to play back from %s, %zu lines skipped\n",
                     log.items.size(), options.replayFile.c_str(), log.skippedLines);
        replay = std::make_unique<sim::ReplayBus>(std::move(log.items));
        hid::SetHidOs(replay->Bus());
    }

    QApplication app(argc, argv);
    // The console's switches are looked for in what Qt leaves of the command line once it has taken its own
    // options (it updates argc and argv); Qt's options that this platform's plugin does not take are dropped
    // as well. The bytes stay as given, so any file name reaches the switches unchanged.
    params::SetCommandLine(sim::ParseProgramOptions(params::CommandLineUtf8(argc, argv)).consoleArgs);
    // QApplication takes the whole locale from the environment; settle it after that.
    app::UseUtf8Text();
    QCoreApplication::setApplicationVersion(QStringLiteral(ZK_VERSION));
    app::AskForMainThreadPrecedence();

    // Demo mode: Ctrl+Shift+U in the console window unplugs the controller and plugs it back, on every
    // platform; where the platform has a way from outside (SIGUSR1 on Linux), that way too.
    const auto toggleDemoPlug = [&demo] {
        hal::Guarded([&demo] {
            demo->TogglePlug();
            std::fprintf(stderr, "zenitrak-console: simulated controller %s\n",
                         demo->ControllerPlugged() ? "plugged in" : "unplugged");
        });
    };
    std::unique_ptr<QObject> plugRequests;
    if (demo)
        plugRequests = app::WatchPlugRequests(toggleDemoPlug);

    auto console = std::make_unique<hal::Tdev_int>();
    auto graph = std::make_unique<plot::TForm1>();
    if (demo) {
        auto* plugKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+U")), console.get()); // owned
        QObject::connect(plugKey, &QShortcut::activated, console.get(), toggleDemoPlug);
    }
    console->show();
    const int exitCode = QApplication::exec();
    // The graph window goes first: nothing of it outlives the console that feeds it.
    graph.reset();
    console.reset();
    plugRequests.reset();
    return exitCode;
}
