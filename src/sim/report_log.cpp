/*
 * Turns times of day into offsets by adding up the steps between neighbouring lines that parse.
 */
#include "report_log.h"

#include "log_line.h"

#include <string>

namespace sim {

ReportLog ReadReportLog(std::istream& in) {
    constexpr std::int64_t msPerDay = 86'400'000;
    ReportLog log;
    std::int64_t previousMs = 0;
    std::int64_t offset = 0;
    std::string line;
    while (std::getline(in, line)) {
        const auto parsed = ParseLogLine(line);
        if (!parsed) {
            ++log.skippedLines;
            continue;
        }
        const std::int64_t ms = parsed->msOfDay;
        if (!log.items.empty()) {
            // From 86 399 900 ms to 100 ms the step is -86 399 800; a day added makes it 200 ms.
            // Equal times give 0.
            std::int64_t step = ms - previousMs;
            if (step < 0)
                step += msPerDay;
            offset += step;
        }
        previousMs = ms;
        log.items.push_back({std::chrono::milliseconds(offset), parsed->payload});
    }
    return log;
}

} // namespace sim
