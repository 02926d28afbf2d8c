/*
 * Turns the reference thread's wake-ups into figures and weighs the console's figures against
 * them. The wake-ups serve twice: their intervals set the limits for a row's verdict, and their
 * lateness tells whether a single event's CPU time can be believed. The functions are pure, so
 * repeated runs can be judged in any order and then combined by median and agreement.
 */
#include "reference.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {

ReferenceFigures SummariseReference(const std::vector<Wake>& wakes) {
    ReferenceFigures figures;
    std::vector<Clock::time_point> times;
    times.reserve(wakes.size());
    for (const Wake& wake : wakes) {
        times.push_back(wake.woke);
        // Starts from 0, so the result is never negative.
        figures.longestLateMs = std::max(figures.longestLateMs, Milliseconds(wake.woke - wake.deadline));
    }
    figures.intervals = Summarise(IntervalsMs(times));
    return figures;
}

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return "pass";
    case Verdict::Fail:
        return "**fail**";
    case Verdict::MachineNoisy:
        return "machine noisy";
    }
    return "?";
}

Verdict JudgeAgainstReference(const Distribution& console, const Distribution& reference) {
    if (console.count == 0 || reference.count == 0)
        return Verdict::Fail;
    // Checked before the margins, so a noisy row is neither pass nor fail. A maximum of exactly 20
    // ms is still judged.
    if (reference.max > kNoisyReferenceMaxMs)
        return Verdict::MachineNoisy;
    // With a reference p99 of 10.2 ms and maximum of 12 ms, the console passes up to 10.7 ms and
    // 22 ms.
    const bool p99Met = console.p99 <= reference.p99 + kP99AboveReferenceMs;
    const bool maxMet = console.max <= reference.max + kMaxAboveReferenceMs;
    return p99Met && maxMet ? Verdict::Pass : Verdict::Fail;
}

CpuTrust JudgeEventCpu(const TimedEvent& event, const std::vector<Wake>& reference, double costliestEventMs) {
    for (const Wake& wake : reference) {
        const bool late = Milliseconds(wake.woke - wake.deadline) >= kLateWakeMs;
        // The reference was kept from running between its deadline and its wake-up.
        if (late && wake.deadline < event.end && wake.woke > event.start)
            return CpuTrust::ReferenceLateMeanwhile;
    }
    // A cost of 0 or less switches this check off. At 0.3 ms, an event is distrusted above 3 ms.
    if (costliestEventMs > 0 && event.cpuMs > kMicrobenchFactor * costliestEventMs)
        return CpuTrust::FarAboveMicrobench;
    return CpuTrust::Trusted;
}

std::string CpuTrustNote(CpuTrust trust) {
    switch (trust) {
    case CpuTrust::Trusted:
        return {};
    case CpuTrust::ReferenceLateMeanwhile:
        return "CPU taken away: the reference woke late meanwhile";
    case CpuTrust::FarAboveMicrobench: {
        char note[96];
        std::snprintf(note, sizeof note,
                      "CPU taken away: over %.0fx the costliest event in zenitrak-microbench",
                      kMicrobenchFactor);
        return note;
    }
    }
    return {};
}

Spread MedianAndSpread(std::vector<double> values) {
    Spread spread;
    // Must come first: size() - 1 would wrap around on an empty vector.
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    // Four values give index 1, so the median is a measured value, not an average.
    spread.median = values[(values.size() - 1) / 2];
    spread.min = values.front();
    spread.max = values.back();
    return spread;
}

bool VerdictsAgree(const std::vector<Verdict>& verdicts) {
    // Finding no unequal neighbours is enough to show that all are equal.
    return std::adjacent_find(verdicts.begin(), verdicts.end(), std::not_equal_to<>()) == verdicts.end();
}

} // namespace bench
