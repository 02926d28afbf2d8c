#pragma once
// Thread priorities for the control loop. The console's 10 ms watchdog loop runs on the main thread; on a
// busy machine it must not wait for a core behind our own helpers. So the threads that stand beside it
// (report readers, simulated devices) lower themselves, and the main thread asks for a raised priority
// where the system grants one to an ordinary user. Both are requests: a refusal leaves the thread as it was.

namespace hid {

// How far a worker thread goes below the main thread (Linux nice steps; below normal on Windows).
inline constexpr int WORKER_NICE_STEPS = 5;

// The calling thread yields to the main thread: a lower priority, and on Linux the batch policy, so that
// waking it never preempts the main thread. False when the system refused.
bool LowerThisThreadPriority() noexcept;

// The calling thread (the main thread) asks for a raised priority without privileges. False when the
// system refused; the program runs on as before.
bool RaiseThisThreadPriority() noexcept;

// The calling thread's scheduling niceness as the system reports it (Linux nice, or the Windows thread
// priority negated so that larger is lower, as on Linux).
int ThisThreadNiceness() noexcept;

// While it lives, timed waits of every thread wake within about a millisecond of their time. Windows wakes
// them on its 15.6 ms tick by default, too coarse for a 10 ms loop that waits on its own deadlines; Linux's
// timers are that fine already (nothing to do). Qt's precise timers see to it themselves.
class FineTimerResolution {
public:
    FineTimerResolution() noexcept;
    ~FineTimerResolution();
    FineTimerResolution(const FineTimerResolution&) = delete;
    FineTimerResolution& operator=(const FineTimerResolution&) = delete;

private:
    [[maybe_unused]] bool granted_ = false; // Windows only
};

} // namespace hid
