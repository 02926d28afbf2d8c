// The control timer's contract with the control loop: timeouts while it runs, none once stopped (not even for
// a deadline already past when it was stopped), and one timeout for a main thread that was held up over many
// periods, never a burst of watchdog ticks at once.
#include "control_timer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <gmock/gmock.h>
#include <thread>

namespace {

using hal::ControlTimer;

// Keeps the main thread from its event loop for a while, as a long event would.
void HoldUpTheMainThread(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

TEST(ControlTimer, TimesOutWhileActiveAndNeverOnceStopped) {
    ControlTimer timer;
    timer.setInterval(2);
    QSignalSpy timeouts(&timer, &ControlTimer::timeout);
    EXPECT_FALSE(timer.isActive());

    timer.start();
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeouts.count() >= 3; }, 30000));

    // Many deadlines pass while the main thread is away; the stop comes before it looks again.
    HoldUpTheMainThread(std::chrono::milliseconds(20));
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    const auto counted = timeouts.count();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(timeouts.count(), counted);

    // Started again on a long interval: nothing carried over from before the stop.
    timer.setInterval(60000);
    timer.start();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(timeouts.count(), counted);
    EXPECT_EQ(timer.interval(), 60000);

    timer.setInterval(2); // restarts the active timer on the new interval
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeouts.count() >= counted + 2; }, 30000));
}

TEST(ControlTimer, AMainThreadHeldUpOverManyPeriodsGetsOneTimeout) {
    ControlTimer timer;
    timer.setInterval(2);
    QSignalSpy timeouts(&timer, &ControlTimer::timeout);
    timer.start();
    HoldUpTheMainThread(std::chrono::milliseconds(40));
    QCoreApplication::processEvents();
    EXPECT_EQ(timeouts.count(), 1);
}

} // namespace
