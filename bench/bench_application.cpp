/*
 * Times events delivered while no other is being handled and keeps two separate maxima, wall clock
 * and thread CPU time, until TakeLongestEvent hands them out and starts afresh.
 */
#include "bench_application.h"

#include "process_meter.h"

#include <algorithm>

namespace bench {

bool BenchApplication::notify(QObject* receiver, QEvent* event) {
    if (depth_ > 0)
        return QApplication::notify(receiver, event);
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    ++depth_;
    // The destructor lowers the depth even when a handler throws; otherwise later events would
    // pass as nested and go untimed.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    const bool handled = QApplication::notify(receiver, event);
    const Clock::time_point end = Clock::now();
    const double cpuMs = (ThreadCpuSeconds() - cpuStart) * 1000.0;
    longest_.wallMs = std::max(longest_.wallMs, Milliseconds(end - start));
    if (cpuMs > longest_.cpuMs) {
        longest_.cpuMs = cpuMs;
        longest_.cpuEvent = {start, end, cpuMs};
    }
    return handled;
}

BenchApplication::Longest BenchApplication::TakeLongestEvent() {
    const Longest longest = longest_;
    longest_ = {};
    return longest;
}

} // namespace bench
