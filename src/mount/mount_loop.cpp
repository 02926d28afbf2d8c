/*
 * Runs the mount core on a thread of its own, one tick per period: wait, run queued commands, feed
 * the received reports to the core, publish a snapshot, send the resulting reports. Other threads
 * reach the core only through commands passed to Queue, and read copies of published_; each of
 * these two paths has its own mutex. state_, running_ and run_ are worked on by the loop thread
 * without a lock. However Drive ends, Run then sends the full stop, answers the commands left
 * over, publishes the final state and sets ended_, in that order.
 */
#include "mount_loop.h"

#include "astronomy.h"
#include "thread_priority.h"
#include "tick_reports.h"

namespace mount {

namespace {

using Clock = hid::ReportClock;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double JulianDayNow(const std::function<double()>& systemJulianDay) {
    if (systemJulianDay)
        return systemJulianDay();
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return JulianDayFromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

} // namespace

const char* LoopEndName(LoopEnd end) {
    switch (end) {
    case LoopEnd::Running:
        return "running";
    case LoopEnd::Stopped:
        return "stopped";
    case LoopEnd::Signal:
        return "signal";
    case LoopEnd::DeviceLost:
        return "device lost";
    case LoopEnd::WriteFailed:
        return "write failed";
    case LoopEnd::Fault:
        return "fault";
    case LoopEnd::Exception:
        return "exception";
    }
    return "";
}

MountLoop::MountLoop(const MountSettings& settings, std::shared_ptr<hid::ReportInbox> inbox, Send send)
    : MountLoop(settings, std::move(inbox), std::move(send), Options{}) {}

MountLoop::MountLoop(const MountSettings& settings, std::shared_ptr<hid::ReportInbox> inbox, Send send,
                     Options options)
    : options_(options), inbox_(std::move(inbox)), send_(std::move(send)), core_(settings),
      startJulianDay_(JulianDayNow(options.systemJulianDay)) {
    // Filled in before the thread exists, so no lock is needed and a Snapshot taken before the
    // first tick already holds the core's status.
    published_.status = core_.Status();
    published_.julianDay = startJulianDay_;
    thread_ = std::thread([this] { Run(); });
}

MountLoop::~MountLoop() {
    RequestStop();
    // The join keeps the members alive until Run has sent the full stop and answered the remaining
    // commands.
    thread_.join();
}

void MountLoop::Queue(QueuedCommand command) {
    {
        const std::lock_guard lock(queueMutex_);
        // Checked under the same lock that Run closes the queue with, so a command is either
        // accepted and later run or answered by the loop, or answered with null here. That answer
        // comes on the caller's thread, after the lock is released, so the command may itself call
        // Queue.
        if (!queueClosed_) {
            queue_.push_back(std::move(command));
            ++queued_;
            return;
        }
    }
    command(nullptr);
}

LoopSnapshot MountLoop::Snapshot() const {
    const std::lock_guard lock(publishedMutex_);
    return published_;
}

LoopSnapshot MountLoop::WaitFor(const std::function<bool(const LoopSnapshot&)>& done) const {
    for (;;) {
        // Ended is read before the copy: the final state is published before it is set.
        const bool ended = Ended();
        LoopSnapshot snapshot = Snapshot();
        // Once the loop has ended, the snapshot is returned even if `done` would reject it, so the
        // caller has to check what it got.
        if (ended || done(snapshot))
            return snapshot;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

LoopSnapshot MountLoop::AfterCommands() const {
    std::uint64_t queued = 0;
    {
        const std::lock_guard lock(queueMutex_);
        queued = queued_;
    }
    // Both counters only grow: with three commands accepted and two run, this waits for a snapshot
    // showing three. Commands answered with null are not counted as run; the loop's end finishes
    // the wait then. Calling this from inside a command would block the loop on itself.
    return WaitFor([queued](const LoopSnapshot& snapshot) { return snapshot.commandsRun >= queued; });
}

void MountLoop::Publish(double julianDay) {
    // The loop never waits for a reader: when one holds the lock, this tick is not published.
    const std::unique_lock lock(publishedMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    published_.status = core_.Status();
    published_.loop = state_;
    published_.julianDay = julianDay;
    // Copied together with the status, so a reader who sees a command counted also sees a status
    // taken after it ran.
    published_.commandsRun = run_;
}

bool MountLoop::StopBeforeWrite() {
    // The order decides which end is recorded when several hold at once: a signal first, then a
    // lost device, then a requested stop. Returning true always goes with state_.end being set.
    if (const int signal = inbox_->StopSignal(); signal != 0) {
        state_.end = LoopEnd::Signal;
        state_.signal = signal;
        return true;
    }
    if (inbox_->Gone()) {
        state_.end = LoopEnd::DeviceLost;
        return true;
    }
    if (stopRequested_.load()) {
        state_.end = LoopEnd::Stopped;
        return true;
    }
    return false;
}

void MountLoop::Drive() {
    hid::IntervalStats intervals(options_.intervalsKept);
    std::size_t intervalsAdded = 0;
    std::vector<hid::InputReport> pending;
    pending.reserve(256);
    std::vector<TimedReport> reports;
    reports.reserve(256);
    running_.reserve(16);

    const Clock::time_point start = Clock::now();
    // The first tick is due at once.
    Clock::time_point next = start;
    Clock::time_point lastTick{};
    while (state_.end == LoopEnd::Running) {
        // Sleep until the tick is due; a stop or a loss wakes the wait at once and is seen below.
        for (;;) {
            // A wake for another reason before the tick is due goes back to waiting for the same
            // time.
            const auto wake = inbox_->WaitUntil(next, pending);
            if (wake == hid::ReportInbox::Wake::Stop || wake == hid::ReportInbox::Wake::Gone ||
                Clock::now() >= next)
                break;
        }
        if (StopBeforeWrite())
            break;
        const Clock::time_point now = Clock::now();
        // The first tick has no predecessor to measure from. Only the first intervalsKept
        // intervals are added.
        if (state_.ticks > 0 && intervalsAdded < options_.intervalsKept) {
            intervals.Add(now - lastTick);
            ++intervalsAdded;
        }
        lastTick = now;

        {
            const std::lock_guard lock(queueMutex_);
            // running_ is empty here, so the swap empties the queue and holds the lock only
            // briefly. Commands then run unlocked; one that they queue waits for the next tick.
            running_.swap(queue_);
        }
        for (QueuedCommand& queued : running_) {
            // Taken out before it runs: one that throws is answered already, the rest are answered at the
            // end.
            const QueuedCommand command = std::move(queued);
            queued = nullptr;
            command(&core_);
            ++run_;
        }
        running_.clear();

        // Taken after `now` was read, so a report may carry a time slightly later than the tick's
        // own.
        inbox_->Take(pending);
        reports.clear();
        for (const hid::InputReport& report : pending)
            reports.push_back({SecondsBetween(start, report.received), report.payload});
        pending.clear();
        const double seconds = SecondsBetween(start, now);
        // The system time is read once, at construction, and elapsed loop time is added to it:
        // 43,200 s adds 0.5 day.
        const double julianDay = startJulianDay_ + seconds / 86'400.0;
        const CommandOutputs outputs = core_.Tick(seconds, julianDay, reports);
        if (core_.Status().mode == MountMode::Fault) {
            state_.end = LoopEnd::Fault;
            state_.reason = core_.Status().fault;
        }
        Publish(julianDay);
        // After a fault the outputs of this tick are not sent; the next reports to go out are
        // Run's full stop.
        if (state_.end != LoopEnd::Running)
            break;

        const auto tick = hid::TickReports(outputs.ra, outputs.de, outputs.slow);
        for (const hid::THidData& report : tick) {
            // Asked again before each report, as a stop can arrive between two of them. The break
            // leaves only this inner loop; the check after it ends the outer one.
            if (StopBeforeWrite())
                break;
            if (!SendQuietly(report)) {
                // A failed write can come before the notice that the device is gone, so the loop
                // waits a limited time for that notice before it calls this a write failure.
                state_.end = inbox_->WaitGone(Clock::now() + hid::ReportInbox::LossNoticeTime)
                                 ? LoopEnd::DeviceLost
                                 : LoopEnd::WriteFailed;
                break;
            }
        }
        if (state_.end != LoopEnd::Running)
            break;
        ++state_.ticks;
        // Adding to the due time, not to `now`, keeps small delays from piling up. With a 20 ms
        // period, a tick due at 100 ms that runs at 105 leaves the next at 120; one that runs at
        // 125 moves it to 145.
        next += options_.period;
        if (next <= now)
            next = now + options_.period; // a late tick is not made up for, as a timer's is not
    }
    // Not reached when an exception leaves Drive, so the summary is then not filled in.
    state_.intervals = intervals.Summary();
}

bool MountLoop::SendQuietly(const hid::THidData& report) noexcept {
    try {
        // A throwing send counts as a failed one. Run relies on this for the full stop, which lies
        // outside its try block, where an escaping exception would end the process.
        return send_(report);
    } catch (...) {
        return false;
    }
}

void MountLoop::Run() {
    // The loop asks for precedence over the machine's other work, to run as soon as it wakes, and for timers
    // that keep its period; a refusal changes nothing.
    hid::RaiseThisThreadPriority();
    hid::AskForShortTimeSlice();
    // Needs a name to live until Run returns; a temporary would be destroyed before Drive starts.
    const hid::FineTimerResolution fineTimers;
    try {
        Drive();
    } catch (const std::exception& error) {
        state_.end = LoopEnd::Exception;
        state_.reason = error.what();
    } catch (...) {
        state_.end = LoopEnd::Exception;
        state_.reason = "unknown exception";
    }
    if (state_.end == LoopEnd::Running) // Drive only returns once something ended it
        state_.end = LoopEnd::Exception;

    // The full stop, on every way out. Both are tried even when the first fails.
    const auto stop = hid::FullStopReports();
    const bool watchdogSent = SendQuietly(stop[0]);
    const bool commandSent = SendQuietly(stop[1]);
    state_.fullStopSent = watchdogSent && commandSent;

    {
        // Closing the queue and collecting its rest under one lock leaves no gap in which a
        // command could be accepted but never answered. running_ may still hold commands from a
        // tick that an exception cut short; those already taken out are null and skipped below.
        const std::lock_guard lock(queueMutex_);
        queueClosed_ = true;
        running_.insert(running_.end(), std::make_move_iterator(queue_.begin()),
                        std::make_move_iterator(queue_.end()));
        queue_.clear();
    }
    for (QueuedCommand& command : running_)
        if (command)
            command(nullptr);
    running_.clear();
    {
        // Waits for the lock, unlike Publish, because no later tick would make up for a skipped
        // final state.
        const std::lock_guard lock(publishedMutex_);
        published_.status = core_.Status();
        published_.loop = state_;
        published_.commandsRun = run_;
    }
    // Set last, so whoever sees it finds the final snapshot in place and the leftover commands
    // answered.
    ended_.store(true);
}

} // namespace mount
