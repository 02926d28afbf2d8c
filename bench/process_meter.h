#pragma once
// What the running process costs: CPU time (the whole process, or the calling thread) and resident memory,
// as Linux reports them.

#include <cstddef>
#include <vector>

namespace bench {

double ProcessCpuSeconds();    // CLOCK_PROCESS_CPUTIME_ID: every thread of the process
double ThreadCpuSeconds();     // CLOCK_THREAD_CPUTIME_ID: the calling thread
double MonotonicSeconds();     // CLOCK_MONOTONIC: comparable between processes of the machine
std::size_t CurrentRssBytes(); // resident set now (/proc/self/statm)
std::size_t PeakRssBytes();    // the highest resident set so far (getrusage)
double LoadAverage1Min();      // of the whole machine; negative when unknown

std::vector<int> ThreadIds();            // of this process, from /proc/self/task
double ThreadCpuSecondsOf(int threadId); // time on a CPU so far (schedstat); 0 when the thread is gone

} // namespace bench
