#pragma once
// The console's control timer: a periodic timeout on the main thread, on absolute deadlines.
//
// Qt rounds every timer's wait up to a whole millisecond and works it out again each time anything wakes the
// event loop, so in a loop that reports and repaints keep waking, a precise QTimer fires up to a millisecond
// late at random: for a 10 ms watchdog a tenth of its period, for nothing. On Linux this timer is a timerfd
// on CLOCK_MONOTONIC that the event loop watches like any descriptor: it is ready at its deadline to the
// microsecond, and its period runs on the kernel's grid, not from whenever the last timeout was handled. On
// Windows it is Qt's precise timer, which the system's multimedia timers serve.
//
// As with QTimer, periods the main thread missed while it was busy are not made up: one timeout per wake,
// never a burst of them. And once stop() has returned no timeout comes, not even for a deadline already past.

#include <QObject>
#include <memory>

namespace hal {

class ControlTimer : public QObject {
    Q_OBJECT

public:
    explicit ControlTimer(QObject* parent = nullptr);
    ~ControlTimer() override;

    // Milliseconds; changing it restarts an active timer, as QTimer does.
    void setInterval(int milliseconds);
    int interval() const { return intervalMs_; }

    // Starts, or restarts, with the first timeout one interval from now.
    void start();
    void stop();
    bool isActive() const { return active_; }

    // The periodic source each platform's file gives.
    class Platform;

signals:
    void timeout();

private:
    void Fire();

    int intervalMs_ = 0;
    bool active_ = false;
    std::unique_ptr<Platform> platform_;
};

} // namespace hal
