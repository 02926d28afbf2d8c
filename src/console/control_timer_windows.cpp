// The control timer on Windows: Qt's precise timer, which the system's multimedia timers serve.
#include "control_timer_platform.h"

#include <QTimer>

namespace hal {

namespace {

class QtTimerPlatform final : public ControlTimer::Platform {
public:
    explicit QtTimerPlatform(ControlTimer& owner) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &owner, [&owner] { Fire(owner); });
    }

    void Arm(int intervalMs) override {
        timer_.setInterval(intervalMs);
        timer_.start();
    }

    void Disarm() override { timer_.stop(); }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<ControlTimer::Platform> ControlTimer::Platform::Make(ControlTimer& owner) {
    return std::make_unique<QtTimerPlatform>(owner);
}

} // namespace hal
