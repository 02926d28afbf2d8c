#pragma once
// Lines for the program's output, written by a thread of their own (plain C++), so that whoever posts them
// never waits on the output: a pipe nobody reads or a terminal paused with Ctrl+S stalls only that thread.
// What the output cannot take in time waits in a bounded queue; beyond it lines are dropped and counted.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace cli {

class LineOutput {
public:
    // `out` must outlive the object. `capacity` lines may wait; more are dropped.
    LineOutput(std::ostream& out, std::size_t capacity);
    ~LineOutput(); // Finish()
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    // Queues one line (without its line break) and returns at once; false when it was dropped.
    bool Post(std::string line);

    // Waits until every queued line is written and flushed, and ends the thread. False when the output
    // failed (nothing more was written after that). Later posts are dropped.
    bool Finish();

    std::uint64_t Dropped() const;
    // The output failed: nothing more will be written.
    bool Failed() const;

private:
    void Write();

    std::ostream& out_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::uint64_t dropped_ = 0;
    bool finishing_ = false;
    bool failed_ = false;
    std::thread thread_;
};

} // namespace cli
