/*
 * Keeps the interval and the active state, and leaves the timing itself to the platform source,
 * which calls back through Fire.
 */
#include "control_timer.h"

#include "control_timer_platform.h"

namespace hal {

ControlTimer::ControlTimer(QObject* parent) : QObject(parent), platform_(Platform::Make(*this)) {}

ControlTimer::~ControlTimer() = default;

void ControlTimer::setInterval(int milliseconds) {
    intervalMs_ = milliseconds < 0 ? 0 : milliseconds;
    if (active_)
        start();
}

void ControlTimer::start() {
    platform_->Arm(intervalMs_);
    active_ = true;
}

void ControlTimer::stop() {
    // Cleared first, so Fire emits nothing even if Disarm throws.
    active_ = false;
    platform_->Disarm();
}

void ControlTimer::Fire() {
    if (active_)
        emit timeout();
}

} // namespace hal
