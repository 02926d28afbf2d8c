/*
 * Moves lines from callers to one writer thread through a queue. Post adds a line under the lock,
 * Write takes the whole queue as a batch and prints it unlocked, and Finish sets finishing_ and
 * joins the thread, which first writes what is left. A failed stream sets finishing_ too, so later
 * posts are refused.
 */
#include "line_output.h"

#include <vector>

namespace cli {

// The thread starts in the initialiser list and uses the other members at once, so thread_ must
// stay the last member declared.
LineOutput::LineOutput(std::ostream& out, std::size_t capacity)
    : out_(out), capacity_(capacity), thread_([this] { Write(); }) {}

LineOutput::~LineOutput() {
    Finish();
}

bool LineOutput::Post(std::string line) {
    {
        const std::lock_guard lock(mutex_);
        if (finishing_ || lines_.size() >= capacity_) {
            ++dropped_;
            return false;
        }
        lines_.push_back(std::move(line));
    }
    changed_.notify_one();
    return true;
}

bool LineOutput::Finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_one();
    // joinable() is false after the first join, so the destructor can follow an explicit Finish.
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard lock(mutex_);
    return !failed_;
}

std::uint64_t LineOutput::Dropped() const {
    const std::lock_guard lock(mutex_);
    return dropped_;
}

bool LineOutput::Failed() const {
    const std::lock_guard lock(mutex_);
    return failed_;
}

void LineOutput::Write() {
    std::vector<std::string> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !lines_.empty() || finishing_; });
        if (lines_.empty())
            return; // finishing, and all is written
        batch.assign(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
        // Emptied before the write, so the batch being printed no longer counts towards capacity_.
        lines_.clear();
        lock.unlock();
        // The stream is touched by this thread only, outside the lock: a stalled write holds up nobody.
        bool ok = true;
        for (const std::string& line : batch) {
            out_ << line << '\n';
            if (!out_)
                break;
        }
        out_.flush();
        ok = static_cast<bool>(out_);
        batch.clear();
        lock.lock();
        if (!ok) {
            failed_ = true;
            dropped_ += lines_.size();
            lines_.clear();
            finishing_ = true; // nothing more can be written; later posts are dropped
            return;
        }
    }
}

} // namespace cli
