// The control timer on Linux: a timerfd on CLOCK_MONOTONIC that the event loop watches.
#include "control_timer_platform.h"
#include "hid_linux_fd.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace hal {

namespace {

class TimerFdPlatform final : public ControlTimer::Platform {
public:
    explicit TimerFdPlatform(ControlTimer& owner)
        : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
        if (!fd_)
            throw std::system_error(errno, std::generic_category(), "The control timer could not be created");
        notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
        notifier_->setEnabled(false);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &owner, [this, &owner] {
            // However many periods passed since the last read, one timeout.
            if (TakeExpirations() > 0)
                Fire(owner);
        });
    }

    void Arm(int intervalMs) override {
        // A zero time would disarm the timer; an interval of 0 fires as soon as it can, each time round.
        const timespec period =
            intervalMs > 0 ? timespec{intervalMs / 1000, (intervalMs % 1000) * 1'000'000L} : timespec{0, 1};
        SetTime(itimerspec{period, period});
        notifier_->setEnabled(true);
    }

    // Setting the time also clears the periods counted so far: a deadline already past fires neither now nor
    // after the next Arm.
    void Disarm() override {
        SetTime(itimerspec{});
        notifier_->setEnabled(false);
    }

private:
    std::uint64_t TakeExpirations() const {
        std::uint64_t expirations = 0;
        if (::read(fd_.get(), &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
            return 0; // not due (EAGAIN): a wake for nothing
        return expirations;
    }

    void SetTime(const itimerspec& times) const {
        if (timerfd_settime(fd_.get(), 0, &times, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "The control timer could not be set");
    }

    const hid::linux_os::UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_; // declared after the descriptor, so it goes first
};

} // namespace

std::unique_ptr<ControlTimer::Platform> ControlTimer::Platform::Make(ControlTimer& owner) {
    return std::make_unique<TimerFdPlatform>(owner);
}

} // namespace hal
