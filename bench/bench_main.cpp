// zenitrak-bench: the console's control loop, report handling and running cost, measured end to end on the
// simulated bus, printed as one table. Each loop row runs a bare reference timer beside the console and is
// judged against it. Not run by the tests. --quick gives the same table from shorter runs (within a minute);
// --repeat N runs it N times and adds the median and spread of each figure.

#include "bench_application.h"
#include "busy_load.h"
#include "console_rig.h"
#include "dev_int.h"
#include "distribution.h"
#include "hid_sim.h"
#ifdef ZK_BENCH_MOUNT
#include "mount_realtime.h"
#include "mount_table.h"
#endif
#include "plug_cycler.h"
#include "process_meter.h"
#include "reference.h"
#include "reference_timer.h"
#include "report_probe.h"
#include "results.h"
#include "sandbox.h"
#include "startup_probe.h"
#include "stream_feeder.h"
#include "streams.h"
#include "thread_priority.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

struct Plan {
    int loopMs;   // each control-loop load
    int streamMs; // each report rate
    int startRuns;
    int settleMs;                // after a load starts, before measuring
    std::size_t textStreamBytes; // controller text without line breaks, through the reader
};

constexpr Plan FullPlan{20000, 10000, 5, 1000, 1024 * 1024};
constexpr Plan QuickPlan{4000, 2500, 3, 300, 64 * 1024};
constexpr int kBusyProcesses = 2;
constexpr std::size_t kTextBytes = 1024 * 1024;
// The costliest single event of the loop rows in zenitrak-microbench: a repaint of the whole console window
// with its terminal shown and full (BM_ConsoleRepaint/terminal_full, 0.9 ms of CPU on the development
// machine while others compiled; docs/performance.md). Ten times this in one event is the machine's doing.
constexpr double kCostliestEventMs = 0.9;

void Progress(const std::string& what) {
    std::fprintf(stderr, "zenitrak-bench: %s\n", what.c_str());
}

BenchApplication::Longest TakeLongestEvent() {
    return static_cast<BenchApplication*>(QCoreApplication::instance())->TakeLongestEvent();
}

// The loop's figures since the last TakeWatchdogTimes and TakeLongestEvent, beside the reference's over the
// same time.
LoopRow TakeLoopRow(ConsoleRig& rig, const std::string& load, ReferenceTimer& reference) {
    const BenchApplication::Longest longest = TakeLongestEvent();
    const std::vector<double> gaps = IntervalsMs(rig.TakeWatchdogTimes());
    const std::vector<Wake> wakes = reference.TakeWakes();
    LoopRow row;
    row.load = load;
    row.intervals = Summarise(gaps);
    row.over15 = CountAbove(gaps, 15.0);
    row.over20 = CountAbove(gaps, 20.0);
    row.longestEventMs = longest.wallMs;
    row.longestEventCpuMs = longest.cpuMs;
    row.reference = SummariseReference(wakes);
    row.referenceCpuSeconds = reference.CpuSeconds();
    row.verdict = JudgeAgainstReference(row.intervals, row.reference.intervals);
    row.longestEventCpuTrust = JudgeEventCpu(longest.cpuEvent, wakes, kCostliestEventMs);
    return row;
}

LoopRow MeasureLoop(ConsoleRig& rig, const Plan& plan, const std::string& load) {
    Progress("control loop, " + load);
    RunEventsFor(plan.settleMs);
    ReferenceTimer reference;
    rig.TakeWatchdogTimes();
    TakeLongestEvent();
    RunEventsFor(plan.loopMs);
    return TakeLoopRow(rig, load, reference);
}

// Controller text that never ends its line, at the reader's top rate, while the loop runs: each report
// extends the same line of a terminal that fills up meanwhile.
LoopRow MeasureTextStream(ConsoleRig& rig, Streams& streams, std::size_t bytes) {
    const std::string what = "controller text without line breaks, " +
                             (bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                                   : std::to_string(bytes / 1024) + " KiB") +
                             " at the reader's top rate";
    Progress(what);
    ReferenceTimer reference;
    rig.TakeWatchdogTimes();
    TakeLongestEvent();
    const auto start = Clock::now();
    streams.StartText(bytes);
    const int limitMs = static_cast<int>(bytes / 7) * 10 + 60000; // far above even a slow reader's pace
    RunEventsUntil([&streams] { return streams.Feeder().Done(); }, limitMs);
    streams.Stop();
    const double seconds = Milliseconds(Clock::now() - start) / 1000.0;
    LoopRow row = TakeLoopRow(rig, what, reference);
    row.textStream = true;
    char note[128];
    std::snprintf(note, sizeof note, "%llu text reports in %.1f s, %llu lost",
                  static_cast<unsigned long long>(rig.Probe().StreamHandled()), seconds,
                  static_cast<unsigned long long>(streams.Feeder().Dropped()));
    row.note = note;
    streams.Forget();
    return row;
}

RateRow MeasureStream(ConsoleRig& rig, Streams& streams, const Plan& plan, double rate) {
    Progress(rate > 0 ? "reports at " + std::to_string(static_cast<int>(rate)) + "/s"
                      : std::string("reports at the reader's top rate"));
    const std::uint64_t droppedBefore = rig.Bus()->DroppedReports();
    const auto start = Clock::now();
    streams.Start(rate, plan.streamMs);
    RunEventsFor(plan.streamMs);
    const auto end = Clock::now();
    streams.Stop();
    RateRow row;
    row.nominalPerSecond = rate;
    row.seconds = Milliseconds(end - start) / 1000.0;
    row.offered = streams.Feeder().Pushed();
    row.handled = rig.Probe().StreamHandled();
    row.dropped = rig.Bus()->DroppedReports() - droppedBefore;
    row.latency = Summarise(rig.Probe().LatenciesMs());
    streams.Forget();
    return row;
}

// 1 MiB of controller text, in lines of 63 characters ended by a carriage return, through the console's
// report handler as text reports of seven bytes each.
double FeedTerminal(ConsoleRig& rig, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "RA %09zu DE %09zu OK %-32s", line * 7, line * 13, "tracking");
        text.append(buffer, 63);
        text += '\r';
    }
    text.resize(bytes);
    const auto start = Clock::now();
    std::size_t reports = 0;
    for (std::size_t at = 0; at < text.size(); at += 7) {
        hid::THidData payload{0x06};
        for (std::size_t i = 0; i < 7 && at + i < text.size(); ++i)
            payload[i + 1] = static_cast<std::uint8_t>(text[at + i]);
        rig.Console().HidDevice1HidData(nullptr, 0, payload);
        // The window goes on painting and ticking meanwhile, as it would while the reports arrive.
        if (++reports % 500 == 0)
            QCoreApplication::processEvents();
    }
    RunEventsFor(100);
    return Milliseconds(Clock::now() - start) / 1000.0;
}

Results Run(const Plan& plan, const char* mode) {
    Results results;
    results.mode = mode;
    results.cpus = static_cast<int>(std::thread::hardware_concurrency());
    results.loadAtStart = LoadAverage1Min();
    results.mainThreadSliceUs = static_cast<long>(hid::ThisThreadTimeSlice().count());

    Progress("start-up probe");
    results.costs.startToWindowMs =
        MeasureStartToWindowMs(std::filesystem::read_symlink("/proc/self/exe").string(), plan.startRuns);

    ConsoleRig rig;
    Streams streams(rig);

    // Idle: the controller's own reports only. The idle cost is taken over the same run.
    {
        const double cpu0 = ProcessCpuSeconds();
        const double main0 = ThreadCpuSeconds();
        const double wall0 = MonotonicSeconds();
        const auto simulatorSeconds = [&rig] {
            double seconds = 0;
            for (const int id : rig.SimulatorThreads())
                seconds += ThreadCpuSecondsOf(id);
            return seconds;
        };
        const double simulator0 = simulatorSeconds();
        LoopRow row = MeasureLoop(rig, plan, "idle");
        results.costs.idleSeconds = MonotonicSeconds() - wall0;
        results.costs.idleProcessCpuSeconds = ProcessCpuSeconds() - cpu0;
        results.costs.idleMainThreadCpuSeconds = ThreadCpuSeconds() - main0;
        results.costs.idleSimulatorCpuSeconds = simulatorSeconds() - simulator0;
        results.costs.idleReferenceCpuSeconds = row.referenceCpuSeconds;
        row.note = "the controller's own reports only";
        results.loops.push_back(row);
    }
    {
        streams.Start(100, plan.loopMs + plan.settleMs);
        LoopRow row = MeasureLoop(rig, plan, "stream 100/s");
        streams.Stop();
        row.note = "100 reports/s besides the controller's";
        streams.Forget();
        results.loops.push_back(row);
    }
    {
        rig.ShowGraph(true);
        rig.SetLog(true);
        streams.Start(StreamFeeder::TopRate, plan.loopMs + plan.settleMs);
        const auto start = Clock::now();
        LoopRow row = MeasureLoop(rig, plan, "stream at the reader's top rate, graph shown, log on");
        const double seconds = Milliseconds(Clock::now() - start) / 1000.0;
        const double handled = static_cast<double>(rig.Probe().StreamHandled());
        streams.Stop();
        rig.SetLog(false);
        rig.ShowGraph(false);
        char note[96];
        std::snprintf(note, sizeof note, "%.0f reports/s handled, %llu lost", handled / seconds,
                      static_cast<unsigned long long>(streams.Feeder().Dropped()));
        row.note = note;
        streams.Forget();
        results.loops.push_back(row);
    }
    {
        // Two processes spinning at normal priority: on two cores the console's main thread must still get
        // its turn every period.
        auto busy = std::make_unique<BusyLoad>(kBusyProcesses);
        LoopRow row = MeasureLoop(rig, plan, "busy machine");
        busy.reset();
        row.busyMachine = true;
        row.note = std::to_string(kBusyProcesses) +
                   " busy processes at normal priority, the controller at its own rate; our readers and "
                   "devices lowered";
        results.loops.push_back(row);
    }
    // The same with the main thread raised, as the console asks at start-up (granted where the user may, as
    // RealtimeKit grants it on a desktop); back to normal afterwards.
    const int mainNiceness = hid::ThisThreadNiceness();
    if (hid::RaiseThisThreadPriority()) {
        const int raisedBy = mainNiceness - hid::ThisThreadNiceness();
        auto busy = std::make_unique<BusyLoad>(kBusyProcesses);
        LoopRow row = MeasureLoop(rig, plan, "busy machine, main thread raised");
        busy.reset();
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), mainNiceness);
        row.busyMachine = true;
        row.note = "as above, the main thread " + std::to_string(raisedBy) + " nice steps up";
        results.loops.push_back(row);
    }
    {
        auto plugs = std::make_unique<PlugCycler>(rig.Bus(), std::chrono::milliseconds(200));
        LoopRow row = MeasureLoop(rig, plan, "plug/unplug of another device every 200 ms");
        row.note = std::to_string(plugs->Changes()) + " device changes, ten rescans each";
        plugs.reset();
        results.loops.push_back(row);
    }

    results.loops.push_back(MeasureTextStream(rig, streams, plan.textStreamBytes));

    for (const double rate : {100.0, 500.0, 1000.0, 2000.0, StreamFeeder::TopRate})
        results.rates.push_back(MeasureStream(rig, streams, plan, rate));

    Progress("1 MiB of terminal text");
    results.costs.rssBeforeText = CurrentRssBytes();
    results.costs.textBytes = kTextBytes;
    results.costs.textSeconds = FeedTerminal(rig, kTextBytes);
    results.costs.rssAfterText = CurrentRssBytes();
    results.costs.peakRss = PeakRssBytes();
    results.errors = rig.Errors();
    results.loadAtEnd = LoadAverage1Min();
    return results;
}

constexpr const char* Usage =
    "Usage: zenitrak-bench [--quick] [--repeat N] | --mount | --mount-realtime\n"
    "Measures the console end to end on the simulated bus (offscreen) and prints one "
    "table.\n"
    "  --quick     shorter runs, the same table, within a minute\n"
    "  --repeat N  the table N times, then per figure the median and the spread, and each run's verdicts\n"
    "  --mount     the mount core's table instead: tracking, goto and guiding on the simulated mount, in\n"
    "              simulated time\n"
    "  --mount-realtime  tracking for 60 s through the real loop thread on the simulated mount, beside\n"
    "              the same run in simulated time\n";

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kStartupProbeFlag) == 0)
        return RunStartupProbe(argc, argv);
    bool quick = false;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            repeat = std::atoi(argv[++i]);
#ifdef ZK_BENCH_MOUNT
        } else if (std::strcmp(argv[i], "--mount") == 0) {
            try {
                std::fputs(RunMountTable().c_str(), stdout);
                return 0;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "zenitrak-bench: %s\n", e.what());
                return 1;
            }
        } else if (std::strcmp(argv[i], "--mount-realtime") == 0) {
            try {
                std::fputs(RunMountRealTimeRow(60.0).c_str(), stdout);
                return 0;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "zenitrak-bench: %s\n", e.what());
                return 1;
            }
#endif
        } else {
            std::fputs(Usage, std::strcmp(argv[i], "--help") == 0 ? stdout : stderr);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    try {
        Sandbox sandbox;
        int qtArgc = 1;
        BenchApplication app(qtArgc, argv);
        hid::AskForShortTimeSlice(); // as the program entry asks for the console's main thread
        std::vector<Results> runs;
        for (int run = 1; run <= repeat; ++run) {
            if (repeat > 1)
                Progress("run " + std::to_string(run) + " of " + std::to_string(repeat));
            runs.push_back(Run(quick ? QuickPlan : FullPlan, quick ? "quick" : "full"));
            if (repeat > 1)
                std::printf("\n## Run %d of %d\n\n", run, repeat);
            std::fputs(FormatResults(runs.back()).c_str(), stdout);
            std::fflush(stdout);
        }
        if (repeat > 1)
            std::fputs(("\n## Median and spread" + FormatRepeats(runs)).c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zenitrak-bench: %s\n", e.what());
        return 1;
    }
}
