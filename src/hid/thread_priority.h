#pragma once
// Thread priorities for the control loop. The console's 10 ms watchdog loop runs on the main thread; on a
// busy machine it must not wait for a core behind our own helpers. So the threads that stand beside it
// (report readers, simulated devices) lower themselves, and the control loops ask for a short time slice and
// a raised priority where the system grants them to an ordinary user. All are requests: a refusal leaves the
// thread as it was.

#include <chrono>

namespace hid {

// How far a worker thread goes below the main thread (Linux nice steps; below normal on Windows).
inline constexpr int WORKER_NICE_STEPS = 5;

// The calling thread yields to the main thread: a lower priority, and on Linux the batch policy, so that
// waking it never preempts the main thread. False when the system refused.
bool LowerThisThreadPriority() noexcept;

// The calling thread (the main thread) asks for a raised priority without privileges. False when the
// system refused; the program runs on as before.
bool RaiseThisThreadPriority() noexcept;

// The time slice a control loop asks for. Linux (6.12 and later) lets a thread with a slice shorter than a
// busy program's preempt it as soon as the thread wakes; with the default slice, a thread that does some work
// each period wakes behind busy programs and waits for the next scheduler tick now and then (up to 4 ms, a
// p99 of 13 ms on a 10 ms loop with both cores busy, measured). A slice well below the default (1.4 ms on two
// cores) does it; the kernel takes 0.1 ms to 100 ms.
inline constexpr std::chrono::microseconds CONTROL_LOOP_SLICE{300};

// The calling thread (a control loop) asks for CONTROL_LOOP_SLICE as its time slice. It changes how soon
// the thread runs when it wakes, not its share of the CPU, and every user may ask. False where the system
// has no such request (older kernels, Windows) or refused it; the thread runs on as before.
bool AskForShortTimeSlice() noexcept;

// The calling thread's time slice as the system reports it; zero where it reports none.
std::chrono::microseconds ThisThreadTimeSlice() noexcept;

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
