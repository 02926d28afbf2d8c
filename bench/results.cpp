#include "results.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace bench {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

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

const char* YesNo(bool met) {
    return met ? "yes" : "**no**";
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

} // namespace

double HighestLossFreeRate(const std::vector<RateRow>& rates) {
    double best = 0;
    for (const RateRow& row : rates)
        if (row.dropped == 0 && row.handled == row.offered)
            best = std::max(best, RowRate(row));
    return best;
}

double ReaderTopRate(const std::vector<RateRow>& rates) {
    for (const RateRow& row : rates)
        if (row.nominalPerSecond <= 0)
            return RowRate(row);
    return 0;
}

std::string FormatResults(const Results& r) {
    std::string out;
    out += Format(
        "Zenitrak Console benchmark, %s mode: %d CPUs, load average %.2f at start and %.2f at the end; "
        "simulated bus, offscreen windows.\n\n",
        r.mode.c_str(), r.cpus, r.loadAtStart, r.loadAtEnd);

    out += "Control loop: intervals between consecutive watchdog reports as the controller receives them "
           "(period 10 ms)\n\n";
    out += "| Load | Intervals | p50 ms | p99 ms | max ms | > 15 ms (1.5 periods) | > 20 ms (2 periods) | "
           "p50/10 ms | p99/10 ms | max/10 ms | Longest event ms: wall / CPU | Note |\n";
    out += "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|\n";
    for (const LoopRow& row : r.loops) {
        const Distribution& d = row.intervals;
        out +=
            Format("| %s | %zu | %.2f | %.2f | %.2f | %zu | %zu | %.2f | %.2f | %.2f | %.2f / %.2f | %s |\n",
                   row.load.c_str(), d.count, d.p50, d.p99, d.max, row.over15, row.over20, d.p50 / kPeriodMs,
                   d.p99 / kPeriodMs, d.max / kPeriodMs, row.longestEventMs, row.longestEventCpuMs,
                   row.note.c_str());
    }

    out +=
        "\nReports: a stream of position reports besides the controller's own (about 65 /s); lost = dropped "
        "by the device's full queue (64 reports); latency from queued on the device to the end of the "
        "console's handler\n\n";
    out += "| Stream | Seconds | Offered /s | Handled /s | Lost | Latency p50 ms | p99 ms | max ms |\n";
    out += "|---|--:|--:|--:|--:|--:|--:|--:|\n";
    for (const RateRow& row : r.rates) {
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
    out +=
        Format("| the console alone (whole process less the simulated controller) | %.2f %% of one core |\n",
               processPercent - 100.0 * c.idleSimulatorCpuSeconds / idle);
    out +=
        Format("| Resident memory, connected, before the terminal text | %.1f MiB |\n", Mib(c.rssBeforeText));
    out += Format(
        "| Resident memory after the terminal received %.0f MiB of text | %.1f MiB (+%.1f MiB, fed in %.1f "
        "s) |\n",
        Mib(c.textBytes), Mib(c.rssAfterText), Mib(c.rssAfterText) - Mib(c.rssBeforeText), c.textSeconds);
    out += Format("| Peak resident memory | %.1f MiB |\n", Mib(c.peakRss));
    out +=
        Format("| Process start to console window shown (median, max of %zu starts) | %.0f ms, %.0f ms |\n",
               c.startToWindowMs.size(), startMedian, startMax);

    out += "\nTargets\n\n| Target | Measured | Met |\n|---|---|---|\n";
    for (const LoopRow& row : r.loops) {
        if (!row.heldToPeriod)
            continue;
        const bool met = row.intervals.count > 0 && row.intervals.p99 >= kPeriodMs - 1 &&
                         row.intervals.p99 <= kPeriodMs + 1;
        out += Format("| Watchdog interval p99 within 10 ± 1 ms, %s | %.2f ms | %s |\n", row.load.c_str(),
                      row.intervals.p99, YesNo(met));
    }
    for (const LoopRow& row : r.loops) {
        if (!row.textStream)
            continue;
        const Distribution& d = row.intervals;
        out += Format("| %s: no interval over 2 periods | %.2f ms | %s |\n", row.load.c_str(), d.max,
                      YesNo(d.count > 0 && d.max <= 2 * kPeriodMs));
        out += Format("| %s: p99 within 1.15 periods | %.2f ms | %s |\n", row.load.c_str(), d.p99,
                      YesNo(d.count > 0 && d.p99 <= 1.15 * kPeriodMs));
        out += Format("| %s: longest event under 0.2 periods of CPU | %.2f ms | %s |\n", row.load.c_str(),
                      row.longestEventCpuMs, YesNo(d.count > 0 && row.longestEventCpuMs < 0.2 * kPeriodMs));
    }
    std::size_t over20 = 0;
    double worst = 0;
    for (const LoopRow& row : r.loops) {
        if (row.busyMachine)
            continue;
        over20 += row.over20;
        worst = std::max(worst, row.intervals.max);
    }
    out += Format(
        "| No watchdog interval over 20 ms under any load of our own | %zu over, longest %.2f ms | %s |\n",
        over20, worst, YesNo(over20 == 0 && !r.loops.empty()));
    std::uint64_t lostBelowTop = 0;
    for (const RateRow& row : r.rates)
        if (RowRate(row) <= top)
            lostBelowTop += row.dropped + (row.offered - std::min(row.offered, row.handled));
    out += Format("| No report lost at any rate the reader sustains (up to %.0f /s) | %llu lost | %s |\n",
                  top, static_cast<unsigned long long>(lostBelowTop), YesNo(lostBelowTop == 0 && top > 0));
    out += Format("| Idle connected cost under 3 %% of one core | %.2f %% | %s |\n", processPercent,
                  YesNo(processPercent < 3.0));
    out += Format("| Start to window under 300 ms (median) | %.0f ms | %s |\n", startMedian,
                  YesNo(!c.startToWindowMs.empty() && startMedian < 300.0));

    if (!r.errors.empty()) {
        out += "\nError boxes the console showed during the run:\n";
        for (const std::string& e : r.errors)
            out += "- " + e + "\n";
    }
    return out;
}

} // namespace bench
