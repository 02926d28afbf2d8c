/*
 * Reads the kernel's own accounting through POSIX clocks, getrusage and /proc, and keeps no state
 * between calls. The CPU times are running totals, so the cost of a stretch of work is the
 * difference between two readings. A /proc file that cannot be opened or parsed gives 0.
 */
#include "process_meter.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

namespace {
double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
} // namespace

double ProcessCpuSeconds() {
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

double ThreadCpuSeconds() {
    return Seconds(CLOCK_THREAD_CPUTIME_ID);
}

double MonotonicSeconds() {
    return Seconds(CLOCK_MONOTONIC);
}

std::size_t CurrentRssBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int fields = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    // statm counts in pages: 2560 resident pages of 4096 bytes give 10485760 bytes.
    return fields == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

std::size_t PeakRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in units of 1024 bytes.
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

double LoadAverage1Min() {
    double load[1] = {-1};
    // getloadavg returns how many samples it filled in, or -1 on failure.
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::vector<int> ThreadIds() {
    std::vector<int> ids;
    std::error_code ec;
    // With the error code, a directory that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
        ids.push_back(std::atoi(entry.path().filename().c_str()));
    return ids;
}

double ThreadCpuSecondsOf(int threadId) {
    const std::string path = "/proc/self/task/" + std::to_string(threadId) + "/schedstat";
    std::FILE* schedstat = std::fopen(path.c_str(), "r");
    if (!schedstat)
        return 0;
    unsigned long long runNs = 0;
    const int fields = std::fscanf(schedstat, "%llu", &runNs);
    std::fclose(schedstat);
    return fields == 1 ? static_cast<double>(runNs) * 1e-9 : 0;
}

} // namespace bench
