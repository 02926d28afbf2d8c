/*
 * Turns the figures of benchmark runs into Markdown text. FormatResults prints one run, while
 * FormatRepeats prints several runs side by side, figure by figure. Both take their target
 * verdicts from JudgeTargets, which builds its list in a fixed order, so that one position means
 * the same target in comparable runs. Zero durations and empty lists get a fallback value before a
 * division or a lookup. The rows are made by printf-style formatting, so a format and its
 * arguments must change together.
 */
#include "results.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace bench {

namespace {

// Declared apart from the definition because GCC does not accept the attribute there. It has the
// compiler check the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats twice: the first vsnprintf, given no buffer, only returns the length needed, and the
// second writes into a string of that size. The first pass uses up its argument list, so the
// second needs the copy made beforehand. A negative length, which signals an error, is taken as 0.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    // The extra byte is for the terminator, which lands on the string's own: for "10 ms" the
    // length is 5 and the size passed is 6.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// The nominal rate if there is one, otherwise the measured one: 6000 reports handled in 5 s give
// 1200 per second. With neither a nominal rate nor a duration the result is 0.
double RowRate(const RateRow& row) {
    return row.nominalPerSecond > 0 ? row.nominalPerSecond
                                    : (row.seconds > 0 ? static_cast<double>(row.handled) / row.seconds : 0);
}

std::string RateLabel(const RateRow& row) {
    return row.nominalPerSecond > 0 ? Format("%.0f /s", row.nominalPerSecond) : "reader's top rate";
}

double Mib(std::size_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Takes its own copy because sorting reorders it. With an even number of values it returns the
// lower of the middle two, not their mean: 280, 290, 310 and 400 give index 3 / 2 = 1, so 290. No
// values give 0, which a caller must tell apart from a real figure.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

} // namespace

// A row qualifies only if the device dropped nothing and every offered report was handled. Since
// dropped covers any report, losing one of the controller's own rules the row out too.
double HighestLossFreeRate(const std::vector<RateRow>& rates) {
    double best = 0;
    for (const RateRow& row : rates)
        if (row.dropped == 0 && row.handled == row.offered)
            best = std::max(best, RowRate(row));
    return best;
}

// Takes the first row without a nominal rate, so the result is its handled count divided by its
// seconds.
double ReaderTopRate(const std::vector<RateRow>& rates) {
    for (const RateRow& row : rates)
        if (row.nominalPerSecond <= 0)
            return RowRate(row);
    return 0;
}

namespace {
double IdleProcessPercent(const Costs& c) {
    return 100.0 * c.idleProcessCpuSeconds / (c.idleSeconds > 0 ? c.idleSeconds : 1);
}

// The whole process less what stands beside the console in the bench: the simulated controller (the
// device) and the reference timer (the bench's own instrument).
double IdleConsolePercent(const Costs& c) {
    // With 1.8 s for the process, 0.6 s for the simulator and 0.3 s for the reference over 60 s,
    // 0.9 s remain and give 1.5 %. An idle time of 0 is replaced by 1 to avoid dividing by zero.
    return 100.0 * (c.idleProcessCpuSeconds - c.idleSimulatorCpuSeconds - c.idleReferenceCpuSeconds) /
           (c.idleSeconds > 0 ? c.idleSeconds : 1);
}

Verdict PassIf(bool met) {
    return met ? Verdict::Pass : Verdict::Fail;
}
} // namespace

// The order is one target for each loop row, one for each loop row with the text stream, then
// losses, idle cost and start time. FormatRepeats matches targets across runs by position, so
// whether a target is added must not depend on how well a run went.
std::vector<Target> JudgeTargets(const Results& r) {
    std::vector<Target> targets;
    for (const LoopRow& row : r.loops) {
        const Distribution& d = row.intervals;
        const Distribution& ref = row.reference.intervals;
        // The verdict comes with the row and is only copied here.
        targets.push_back(
            {Format("Watchdog against the reference, %s: p99 at most %.1f ms and the longest at most "
                    "%.0f ms above it",
                    row.load.c_str(), kP99AboveReferenceMs, kMaxAboveReferenceMs),
             Format("p99 %.2f vs %.2f ms, longest %.2f vs %.2f ms", d.p99, ref.p99, d.max, ref.max),
             row.verdict});
    }
    // With a 10 ms period the CPU limit is 2 ms. The interval count is checked as well, because a
    // row that measured nothing would otherwise pass on its default of 0 ms.
    for (const LoopRow& row : r.loops) {
        if (!row.textStream)
            continue;
        // A CPU time the machine inflated judges nothing about the console.
        const Verdict cpuVerdict =
            row.longestEventCpuTrust != CpuTrust::Trusted
                ? Verdict::MachineNoisy
                : PassIf(row.intervals.count > 0 && row.longestEventCpuMs < 0.2 * kPeriodMs);
        targets.push_back({row.load + ": longest event under 0.2 periods of CPU",
                           Format("%.2f ms", row.longestEventCpuMs), cpuVerdict});
    }
    // The stream without a nominal rate sets the bar: with a top rate of 1200 per second, a stream
    // of 1000 per second must lose nothing, while one of 2000 is not counted. The row that gives
    // the top rate is equal to it and so is counted itself.
    const double top = ReaderTopRate(r.rates);
    std::uint64_t lostBelowTop = 0;
    // The min keeps the unsigned subtraction from wrapping when handled exceeds offered; such a
    // row adds only its drops.
    for (const RateRow& row : r.rates)
        if (RowRate(row) <= top)
            lostBelowTop += row.dropped + (row.offered - std::min(row.offered, row.handled));
    // Without a measured top rate, top is 0 and the target fails even if no loss was counted.
    targets.push_back({Format("No report lost at any rate the reader sustains (up to %.0f /s)", top),
                       Format("%llu lost", static_cast<unsigned long long>(lostBelowTop)),
                       PassIf(lostBelowTop == 0 && top > 0)});
    const double consolePercent = IdleConsolePercent(r.costs);
    // The name is used as it stands, with a single percent sign; the measured text goes through
    // Format, which needs the sign doubled.
    targets.push_back({"Idle connected cost of the console under 3 % of one core",
                       Format("%.2f %%", consolePercent), PassIf(consolePercent < 3.0)});
    const double startMedian = Median(r.costs.startToWindowMs);
    // The median of no starts is 0 and would meet the limit, hence the check that there was a
    // start.
    targets.push_back({"Start to window under 300 ms (median)", Format("%.0f ms", startMedian),
                       PassIf(!r.costs.startToWindowMs.empty() && startMedian < 300.0)});
    return targets;
}

// Prints the control loop, the report streams, the cost, the targets and, if there were any, the
// error boxes. A table's header, its alignment line and its row format must keep the same number
// of cells, so a new column means changing all three.
std::string FormatResults(const Results& r) {
    std::string out;
    // The temporary strings behind the c_str() calls live until the end of the whole statement, so
    // the pointers are still valid while Format reads them.
    out += Format(
        "Zenitrak Console benchmark, %s mode: %d CPUs, load average %.2f at start and %.2f at the end; "
        "simulated bus, offscreen windows; the main thread's time slice %s.\n\n",
        r.mode.c_str(), r.cpus, r.loadAtStart, r.loadAtEnd,
        r.mainThreadSliceUs > 0 ? Format("%.1f ms", r.mainThreadSliceUs / 1000.0).c_str() : "not reported");

    out += "Control loop: intervals between consecutive watchdog reports as the controller receives them "
           "(period 10 ms)\n\n";
    out += "| Load | Intervals | p50 ms | p99 ms | max ms | > 15 ms (1.5 periods) | > 20 ms (2 periods) | "
           "p99/10 ms | max/10 ms | Reference p50 / p99 / max ms | Reference longest late wake-up ms | "
           "Longest event ms: wall / CPU | Verdict | Note |\n";
    out += "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|---|\n";
    for (const LoopRow& row : r.loops) {
        const Distribution& d = row.intervals;
        const Distribution& ref = row.reference.intervals;
        const std::string cpuNote = CpuTrustNote(row.longestEventCpuTrust);
        out += Format(
            "| %s | %zu | %.2f | %.2f | %.2f | %zu | %zu | %.2f | %.2f | %.2f / %.2f / %.2f | %.2f | "
            "%.2f / %.2f%s | %s | %s |\n",
            row.load.c_str(), d.count, d.p50, d.p99, d.max, row.over15, row.over20, d.p99 / kPeriodMs,
            d.max / kPeriodMs, ref.p50, ref.p99, ref.max, row.reference.longestLateMs, row.longestEventMs,
            row.longestEventCpuMs, cpuNote.empty() ? "" : (" (" + cpuNote + ")").c_str(),
            VerdictName(row.verdict), row.note.c_str());
    }
    out += Format(
        "\nReference: a plain thread (no Qt, no HID) waiting for the same 10 ms absolute deadlines at the "
        "main thread's priority during the same row. Verdict: the console's p99 at most %.1f ms above "
        "the reference's and its longest interval at most %.0f ms above the reference's; \"machine "
        "noisy\" where the reference's own longest interval exceeded %.0f ms.\n",
        kP99AboveReferenceMs, kMaxAboveReferenceMs, kNoisyReferenceMaxMs);
    out +=
        "\nReports: a stream of position reports besides the controller's own (about 65 /s); lost = dropped "
        "by the device's full queue (64 reports); latency from queued on the device to the end of the "
        "console's handler\n\n";
    out += "| Stream | Seconds | Offered /s | Handled /s | Lost | Latency p50 ms | p99 ms | max ms |\n";
    out += "|---|--:|--:|--:|--:|--:|--:|--:|\n";
    for (const RateRow& row : r.rates) {
        // A stream without a duration is divided by 1, so its row shows plain counts rather than
        // infinity or NaN.
        const double s = row.seconds > 0 ? row.seconds : 1;
        out += Format("| %s | %.1f | %.1f | %.1f | %llu | %.3f | %.3f | %.3f |\n", RateLabel(row).c_str(),
                      row.seconds, static_cast<double>(row.offered) / s, static_cast<double>(row.handled) / s,
                      static_cast<unsigned long long>(row.dropped), row.latency.p50, row.latency.p99,
                      row.latency.max);
    }
    const double lossFree = HighestLossFreeRate(r.rates);
    const double top = ReaderTopRate(r.rates);
    out += Format("\nHighest loss-free rate: %.0f reports/s. The reader's top rate: %.0f reports/s.\n",
                  lossFree, top);

    const Costs& c = r.costs;
    const double idle = c.idleSeconds > 0 ? c.idleSeconds : 1;
    const double processPercent = 100.0 * c.idleProcessCpuSeconds / idle;
    const double mainPercent = 100.0 * c.idleMainThreadCpuSeconds / idle;
    const double startMedian = Median(c.startToWindowMs);
    // For an empty list max_element returns the end iterator, which must not be dereferenced.
    const double startMax =
        c.startToWindowMs.empty() ? 0 : *std::max_element(c.startToWindowMs.begin(), c.startToWindowMs.end());
    out += "\nCost\n\n| Figure | Value |\n|---|--:|\n";
    out += Format(
        "| CPU per wall second, idle, connected, watchdog mode: whole process (%.0f s) | %.2f %% of one core "
        "|\n",
        c.idleSeconds, processPercent);
    out += Format("| of which the main thread | %.2f %% of one core |\n", mainPercent);
    out += Format("| of which the simulated controller's thread (the device, not the console) | %.2f %% of "
                  "one core |\n",
                  100.0 * c.idleSimulatorCpuSeconds / idle);
    out += Format("| of which the reference timer's thread (the bench's, not the console) | %.2f %% of one "
                  "core |\n",
                  100.0 * c.idleReferenceCpuSeconds / idle);
    out +=
        Format("| the console alone (whole process less the simulated controller and the reference timer) | "
               "%.2f %% of one core |\n",
               IdleConsolePercent(c));
    out +=
        Format("| Resident memory, connected, before the terminal text | %.1f MiB |\n", Mib(c.rssBeforeText));
    // Both sizes become double before the subtraction, so memory that shrank gives a negative
    // difference; subtracting the size_t values would wrap to a huge number.
    out += Format(
        "| Resident memory after the terminal received %.0f MiB of text | %.1f MiB (+%.1f MiB, fed in %.1f "
        "s) |\n",
        Mib(c.textBytes), Mib(c.rssAfterText), Mib(c.rssAfterText) - Mib(c.rssBeforeText), c.textSeconds);
    out += Format("| Peak resident memory | %.1f MiB |\n", Mib(c.peakRss));
    out +=
        Format("| Process start to console window shown (median, max of %zu starts) | %.0f ms, %.0f ms |\n",
               c.startToWindowMs.size(), startMedian, startMax);

    out += "\nTargets\n\n| Target | Measured | Verdict |\n|---|---|---|\n";
    for (const Target& target : JudgeTargets(r))
        out += Format("| %s | %s | %s |\n", target.name.c_str(), target.measured.c_str(),
                      VerdictName(target.verdict));

    if (!r.errors.empty()) {
        out += "\nError boxes the console showed during the run:\n";
        for (const std::string& e : r.errors)
            out += "- " + e + "\n";
    }
    return out;
}

namespace {
// "median (min to max)" of one figure over the runs.
template <typename Figure>
std::string OverRuns(const std::vector<Results>& runs, const char* format, Figure figure) {
    // The figure callback picks one number from a run. The format must take exactly one double,
    // because it is applied to the median, the lowest and the highest in turn: "%.2f" with the
    // values 9.8, 10.1 and 10.4 gives 10.10 (9.80–10.40).
    std::vector<double> values;
    for (const Results& run : runs)
        values.push_back(figure(run));
    const Spread s = MedianAndSpread(values);
    return Format(format, s.median) + " (" + Format(format, s.min) + "–" + Format(format, s.max) + ")";
}
} // namespace

namespace {
// Runs that measured the same rows as `first` (a run whose main thread could not be raised lacks a row).
bool SameRows(const Results& run, const Results& first) {
    // The sizes are compared first so that the loop can index both lists. Streams are matched by
    // their number only, loads also by name and order.
    if (run.loops.size() != first.loops.size() || run.rates.size() != first.rates.size())
        return false;
    for (std::size_t i = 0; i < run.loops.size(); ++i)
        if (run.loops[i].load != first.loops[i].load)
            return false;
    return true;
}
} // namespace

// The first run sets the row labels and the shape. Runs with other rows are left out, so that an
// index below means the same load in each run kept. The first run matches itself, so at least one
// remains.
std::string FormatRepeats(const std::vector<Results>& allRuns) {
    if (allRuns.empty())
        return {};
    const Results& first = allRuns.front();
    std::vector<Results> runs;
    for (const Results& run : allRuns)
        if (SameRows(run, first))
            runs.push_back(run);
    std::string out =
        Format("\n%zu runs of the %s table: per figure the median and, in brackets, the lowest and "
               "highest of the runs. Load average at the starts:",
               runs.size(), first.mode.c_str());
    for (const Results& run : runs)
        out += Format(" %.2f", run.loadAtStart);
    if (runs.size() < allRuns.size())
        out += Format(" (%zu runs left out: they measured other rows than the first)",
                      allRuns.size() - runs.size());
    out += ".\n\n| Load | p50 ms | p99 ms | max ms | Reference p99 ms | Reference max ms | Reference longest "
           "late "
           "wake-up ms | Longest event CPU ms | CPU taken away in | Verdicts |\n";
    out += "|---|--:|--:|--:|--:|--:|--:|--:|--:|---|\n";
    for (std::size_t i = 0; i < first.loops.size(); ++i) {
        // Returns a reference, so no row is copied for each figure; SameRows has made sure that
        // the index exists in the runs kept.
        const auto loop = [i](const Results& run) -> const LoopRow& { return run.loops.at(i); };
        std::size_t untrusted = 0;
        std::string verdicts;
        for (const Results& run : runs) {
            // A true comparison adds 1, so this counts the runs whose CPU time was not trusted.
            untrusted += loop(run).longestEventCpuTrust != CpuTrust::Trusted;
            verdicts += (verdicts.empty() ? "" : ", ") + std::string(VerdictName(loop(run).verdict));
        }
        out += Format(
            "| %s | %s | %s | %s | %s | %s | %s | %s | %zu of %zu runs | %s |\n", first.loops[i].load.c_str(),
            OverRuns(runs, "%.2f", [&](const Results& r) { return loop(r).intervals.p50; }).c_str(),
            OverRuns(runs, "%.2f", [&](const Results& r) { return loop(r).intervals.p99; }).c_str(),
            OverRuns(runs, "%.2f", [&](const Results& r) { return loop(r).intervals.max; }).c_str(),
            OverRuns(runs, "%.2f", [&](const Results& r) { return loop(r).reference.intervals.p99; }).c_str(),
            OverRuns(runs, "%.2f", [&](const Results& r) { return loop(r).reference.intervals.max; }).c_str(),
            OverRuns(runs, "%.2f", [&](const Results& r) { return loop(r).reference.longestLateMs; }).c_str(),
            OverRuns(runs, "%.2f", [&](const Results& r) { return loop(r).longestEventCpuMs; }).c_str(),
            untrusted, runs.size(), verdicts.c_str());
    }

    out += "\n| Stream | Handled /s | Lost | Latency p99 ms |\n|---|--:|--:|--:|\n";
    for (std::size_t i = 0; i < first.rates.size(); ++i) {
        const auto rate = [i](const Results& run) -> const RateRow& { return run.rates.at(i); };
        out += Format(
            "| %s | %s | %s | %s |\n", RateLabel(first.rates[i]).c_str(),
            OverRuns(runs, "%.1f",
                     [&](const Results& r) {
                         return rate(r).seconds > 0 ? static_cast<double>(rate(r).handled) / rate(r).seconds
                                                    : 0;
                     })
                .c_str(),
            OverRuns(runs, "%.0f", [&](const Results& r) { return static_cast<double>(rate(r).dropped); })
                .c_str(),
            OverRuns(runs, "%.3f", [&](const Results& r) { return rate(r).latency.p99; }).c_str());
    }

    out += "\n| Cost | Median (lowest–highest) |\n|---|--:|\n";
    out += "| Idle connected, whole process, % of one core | " +
           OverRuns(runs, "%.2f", [](const Results& r) { return IdleProcessPercent(r.costs); }) + " |\n";
    out += "| Idle connected, the console alone, % of one core | " +
           OverRuns(runs, "%.2f", [](const Results& r) { return IdleConsolePercent(r.costs); }) + " |\n";
    out += "| of which the main thread, % of one core | " +
           OverRuns(runs, "%.2f",
                    [](const Results& r) {
                        return 100.0 * r.costs.idleMainThreadCpuSeconds /
                               (r.costs.idleSeconds > 0 ? r.costs.idleSeconds : 1);
                    }) +
           " |\n";
    // Each run first gives its own median, and the figure is the median of those: runs of 280, 290
    // and 310 ms give 290 (280–310).
    out += "| Process start to console window shown, median ms | " +
           OverRuns(runs, "%.0f", [](const Results& r) { return Median(r.costs.startToWindowMs); }) + " |\n";

    out += "\n| Target | Verdicts | Agree |\n|---|---|---|\n";
    const std::vector<Target> firstTargets = JudgeTargets(first);
    for (std::size_t t = 0; t < firstTargets.size(); ++t) {
        std::vector<Verdict> verdicts;
        std::string names;
        for (const Results& run : runs) {
            const std::vector<Target> targets = JudgeTargets(run);
            // SameRows does not compare which rows carry the text stream, so a run could have
            // fewer targets than the first; this keeps the index in range.
            if (t >= targets.size())
                continue;
            verdicts.push_back(targets[t].verdict);
            names += (names.empty() ? "" : ", ") + std::string(VerdictName(targets[t].verdict));
        }
        // The reader's measured top rate is part of the name: judge by position, name from the first run.
        out += Format("| %s | %s | %s |\n", firstTargets[t].name.c_str(), names.c_str(),
                      VerdictsAgree(verdicts) ? "yes" : "**no**");
    }
    return out;
}

} // namespace bench
