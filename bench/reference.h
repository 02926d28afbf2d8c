#pragma once
// The bare reference every loop row is judged against, and the rules that judge it (plain C++). A plain
// thread waits for the same 10 ms absolute deadlines as the console's loop, at the main thread's priority,
// during the same row: whatever the machine does to it (another process on the core, the host taking the
// virtual CPU away) it does to the console too, so only what the console adds beyond the reference is the
// console's.

#include "distribution.h"

#include <string>
#include <vector>

namespace bench {

inline constexpr double kPeriodMs = 10.0; // the console's control loop, and the reference's

// How much worse than the reference the console may be.
inline constexpr double kP99AboveReferenceMs = 0.5;
inline constexpr double kMaxAboveReferenceMs = kPeriodMs;
// A reference interval longer than this means the machine itself held a plain thread up: no verdict.
inline constexpr double kNoisyReferenceMaxMs = 2 * kPeriodMs;
// A reference wake-up at least this late counts as the machine taking the CPU away at that moment.
inline constexpr double kLateWakeMs = 1.0;
// A CPU time this many times what the costliest event costs in zenitrak-microbench is not the console's.
inline constexpr double kMicrobenchFactor = 10.0;

// One wake-up of the reference: the deadline it waited for and when it ran again.
struct Wake {
    Clock::time_point deadline;
    Clock::time_point woke;
};

struct ReferenceFigures {
    Distribution intervals; // between consecutive wake-ups, in ms
    double longestLateMs = 0;
};

ReferenceFigures SummariseReference(const std::vector<Wake>& wakes);

enum class Verdict { Pass, Fail, MachineNoisy };
const char* VerdictName(Verdict verdict); // "pass", "**fail**", "machine noisy"

// The console's intervals against the reference of the same row: noisy when the reference itself went over
// 2 periods; otherwise pass when its p99 and its worst interval stay within their margins of the reference's.
// A row with no console or no reference intervals fails: nothing was measured.
Verdict JudgeAgainstReference(const Distribution& console, const Distribution& reference);

// Whether the main thread's CPU time for its longest event is the console's own work.
enum class CpuTrust {
    Trusted,
    ReferenceLateMeanwhile, // the reference woke late while the event ran: the virtual CPU was taken away
    FarAboveMicrobench,     // an order of magnitude above the costliest event in zenitrak-microbench
};
struct TimedEvent {
    Clock::time_point start;
    Clock::time_point end;
    double cpuMs = 0;
};
CpuTrust JudgeEventCpu(const TimedEvent& event, const std::vector<Wake>& reference, double costliestEventMs);
std::string CpuTrustNote(CpuTrust trust); // empty when trusted

// A figure over repeated runs: the median (the lower middle of an even count) and the range.
struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};
Spread MedianAndSpread(std::vector<double> values);

// Whether every run gave the same verdict (true for none or one).
bool VerdictsAgree(const std::vector<Verdict>& verdicts);

} // namespace bench
