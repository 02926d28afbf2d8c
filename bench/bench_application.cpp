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
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    const bool handled = QApplication::notify(receiver, event);
    longest_.wallMs = std::max(longest_.wallMs, Milliseconds(Clock::now() - start));
    longest_.cpuMs = std::max(longest_.cpuMs, (ThreadCpuSeconds() - cpuStart) * 1000.0);
    return handled;
}

BenchApplication::Longest BenchApplication::TakeLongestEvent() {
    const Longest longest = longest_;
    longest_ = {};
    return longest;
}

} // namespace bench
