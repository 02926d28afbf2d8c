#pragma once
// What each platform's file gives the control timer: a periodic source that calls the timer's Fire() on the
// main thread, once per wake.

#include "control_timer.h"

#include <memory>

namespace hal {

class ControlTimer::Platform {
public:
    static std::unique_ptr<Platform> Make(ControlTimer& owner);
    virtual ~Platform() = default;

    // The first deadline one interval from now, then every interval.
    virtual void Arm(int intervalMs) = 0;
    // No timeout after this returns, not even for a deadline already past.
    virtual void Disarm() = 0;

protected:
    static void Fire(ControlTimer& owner) { owner.Fire(); }
};

} // namespace hal
