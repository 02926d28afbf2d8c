#pragma once
// MountCore on a thread of its own, at raised priority, every 10 ms on absolute steady-clock deadlines: each
// tick takes the reports that came since the last one (without waiting), runs the commands other threads
// queued, ticks the core, and sends a watchdog report and the core's command report. The stop request and
// the loss of the device are looked at right before every write, so no driving report follows them.
//
// Every way out ends with a full stop (a watchdog report and a command report with both outputs 0): a stop
// request (RequestStop or a signal through the inbox), the device gone, a failed write, a fault of the core,
// an exception on the loop thread, the destructor. A tick that comes late (the computer stalled, and the
// controller's watchdog may have stopped the motors meanwhile) is no way out: the core takes it as an
// interruption and goes on from where the axes stand, unless such stalls come too often to follow.
//
// Nothing on the loop waits on another thread: commands are taken from a queue whose mutex is held only to
// swap it, and the status is published as a copy with try_lock (a reader holding the lock costs the readers
// one tick, never the loop). No printing, no files here: the caller saves settings from a copy.

#include "hid_os.h"
#include "interval_stats.h"
#include "mount_core.h"
#include "report_inbox.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace mount {

enum class LoopEnd : std::uint8_t {
    Running,
    Stopped,     // RequestStop
    Signal,      // a stop request through the inbox (a signal)
    DeviceLost,  // the inbox says the device went
    WriteFailed, // a report could not be written
    Fault,       // the core stopped the mount with a fault
    Exception,   // the core or a command threw on the loop thread
};
const char* LoopEndName(LoopEnd end);

struct LoopState {
    LoopEnd end = LoopEnd::Running;
    int signal = 0;                 // Signal: its number
    std::string reason;             // Fault and Exception: what happened
    bool fullStopSent = false;      // once ended: both reports of the full stop were written
    std::uint64_t ticks = 0;        // ticks whose two reports were written
    hid::IntervalSummary intervals; // once ended: between the starts of consecutive ticks
};

// What readers see: the core's status after a tick and the loop's own state.
struct LoopSnapshot {
    MountStatus status;
    LoopState loop;
    double julianDay = 0.0;        // of the tick the status belongs to
    std::uint64_t commandsRun = 0; // queued commands whose effect the status shows
};

// The answer of a command queued after the loop ended, or still queued when it ended.
class LoopEndedError : public std::runtime_error {
public:
    LoopEndedError() : std::runtime_error("the mount loop has ended") {}
};

class MountLoop {
public:
    // One write to the controller; false when it failed. Called on the loop thread only.
    using Send = std::function<bool(const hid::THidData&)>;

    struct Options {
        std::chrono::nanoseconds period = std::chrono::milliseconds(10);
        // Tick intervals kept for the summary at the end (reserved up front; later ones are not kept).
        std::size_t intervalsKept = 0;
        // The system clock as a Julian day (UTC); empty: std::chrono::system_clock. Read once, at the start.
        std::function<double()> systemJulianDay;
    };

    // Starts the loop. `send` (and whatever it writes through) must outlive the object.
    MountLoop(const MountSettings& settings, std::shared_ptr<hid::ReportInbox> inbox, Send send);
    MountLoop(const MountSettings& settings, std::shared_ptr<hid::ReportInbox> inbox, Send send,
              Options options);
    // Stops the loop (with its full stop) and waits for it.
    ~MountLoop();
    MountLoop(const MountLoop&) = delete;
    MountLoop& operator=(const MountLoop&) = delete;

    // Runs `command(core)` on the loop thread before the next tick and hands back what it returns. A command
    // that throws ends the loop (with its full stop) and the future holds the exception; after the end every
    // future holds LoopEndedError.
    template <typename Command>
    auto Call(Command command) -> std::future<std::invoke_result_t<Command&, MountCore&>> {
        using Result = std::invoke_result_t<Command&, MountCore&>;
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        Queue([promise, command = std::move(command)](MountCore* core) mutable {
            if (core == nullptr) {
                promise->set_exception(std::make_exception_ptr(LoopEndedError()));
                return;
            }
            try {
                if constexpr (std::is_void_v<Result>) {
                    command(*core);
                    promise->set_value();
                } else {
                    promise->set_value(command(*core));
                }
            } catch (const std::exception& error) {
                // The loop gets a copy of the text: the caller may drop the exception itself at once.
                std::string what = error.what();
                promise->set_exception(std::current_exception());
                throw CommandFailed(what);
            } catch (...) {
                promise->set_exception(std::current_exception());
                throw CommandFailed("unknown exception");
            }
        });
        return future;
    }

    // Asks the loop to end; it sends its full stop at its next tick at the latest.
    void RequestStop() { stopRequested_.store(true); }

    // The status and the loop's state as of the last tick that could publish them.
    LoopSnapshot Snapshot() const;
    bool Ended() const { return ended_.load(); }
    // Looks at the snapshot every few milliseconds until `done` holds or the loop ends; returns the last one.
    LoopSnapshot WaitFor(const std::function<bool(const LoopSnapshot&)>& done) const;
    // The first snapshot that shows the effect of every command queued before the call (or the last one).
    LoopSnapshot AfterCommands() const;

private:
    using QueuedCommand = std::function<void(MountCore*)>; // null core: the loop has ended
    // What a throwing command hands the loop (the command's own exception goes to its caller).
    class CommandFailed : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    void Queue(QueuedCommand command);
    void Run();
    void Drive();
    bool StopBeforeWrite();
    bool SendQuietly(const hid::THidData& report) noexcept; // a throwing write counts as a failed one
    void Publish(double julianDay);

    const Options options_;
    const std::shared_ptr<hid::ReportInbox> inbox_;
    const Send send_;
    MountCore core_;  // the loop thread's alone once it runs
    LoopState state_; // the loop thread's alone; readers see the published copy
    // The loop's start on the system clock. From there the time goes on by the steady clock: the one clock
    // that sync, goto and the reported place all run on, so a step of the system clock while the loop runs
    // moves none of them.
    double startJulianDay_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ended_{false};

    mutable std::mutex queueMutex_; // held only to push or swap
    std::vector<QueuedCommand> queue_;
    bool queueClosed_ = false;
    std::uint64_t queued_ = 0;           // commands queued so far
    std::uint64_t run_ = 0;              // the loop thread's: commands run so far (in queue order)
    std::vector<QueuedCommand> running_; // the loop thread's: the commands of this tick

    mutable std::mutex publishedMutex_; // held only to copy
    LoopSnapshot published_;

    std::thread thread_; // last: starts once everything above exists
};

} // namespace mount
