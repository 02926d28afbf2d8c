#pragma once
// The figures of one benchmark run and the one table they are printed as (Markdown), with the targets each
// is held against. Plain C++.

#include "distribution.h"
#include "reference.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The watchdog's rhythm under one load.
struct LoopRow {
    std::string load;
    Distribution intervals; // between consecutive watchdog reports, in ms
    std::size_t over15 = 0;
    std::size_t over20 = 0;
    bool textStream = false;      // held to the targets of controller text without line breaks
    bool busyMachine = false;     // other processes compete for the cores (and with the reference alike)
    double longestEventMs = 0;    // the longest the main thread spent on one event meanwhile (wall clock)
    double longestEventCpuMs = 0; // the most CPU time one event took meanwhile
    CpuTrust longestEventCpuTrust = CpuTrust::Trusted;
    ReferenceFigures reference;      // the bare reference timer during the same row
    double referenceCpuSeconds = 0;  // the reference thread's own CPU time meanwhile (the bench's)
    Verdict verdict = Verdict::Fail; // the intervals against the reference's
    std::string note;
};

// One report stream: what was offered and what the console handled.
struct RateRow {
    double nominalPerSecond = 0; // 0: as fast as the reader takes them
    double seconds = 0;
    std::uint64_t offered = 0;
    std::uint64_t handled = 0;
    std::uint64_t dropped = 0; // by the device's full queue, any report, during the stream
    Distribution latency;      // from queued on the device to the end of the console's handler, in ms
};

struct Costs {
    double idleSeconds = 0;
    double idleProcessCpuSeconds = 0;
    double idleMainThreadCpuSeconds = 0;
    double idleSimulatorCpuSeconds = 0; // the simulated controller's thread: the device, not the console
    double idleReferenceCpuSeconds = 0; // the reference timer's thread: the bench's, not the console
    std::size_t rssBeforeText = 0;
    std::size_t rssAfterText = 0;
    std::size_t textBytes = 0;
    double textSeconds = 0;
    std::size_t peakRss = 0;
    std::vector<double> startToWindowMs;
};

struct Results {
    std::string mode; // "full" or "quick"
    int cpus = 0;
    double loadAtStart = -1;
    double loadAtEnd = -1;
    long mainThreadSliceUs = 0; // as the system reports it; 0 where it reports none
    std::vector<LoopRow> loops;
    std::vector<RateRow> rates;
    Costs costs;
    std::vector<std::string> errors; // error boxes the console showed meanwhile
};

// The highest stream rate that lost nothing (0 when every stream lost reports).
double HighestLossFreeRate(const std::vector<RateRow>& rates);
// What the reader handled when offered as much as it takes (0 when that was not measured).
double ReaderTopRate(const std::vector<RateRow>& rates);

// One target of the table and how a run met it.
struct Target {
    std::string name;
    std::string measured;
    Verdict verdict = Verdict::Fail;
};
std::vector<Target> JudgeTargets(const Results& results);

std::string FormatResults(const Results& results);

// The same table run several times: per figure the median and the spread, and per target each run's verdict.
std::string FormatRepeats(const std::vector<Results>& runs);

} // namespace bench
