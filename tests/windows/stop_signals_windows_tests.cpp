// zenitrak-cli's stop requests on Windows: the console's Ctrl+C reaches the program as SIGINT on the control
// handler's thread, each time, and once the object is gone a Ctrl+C no longer ends the process. (Wine cannot
// send Ctrl+Break to the processes of a console, so its mapping to SIGBREAK is not run here.)
#include "stop_signals.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>
#include <windows.h>

namespace hid {
namespace {

struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int> signals;

    void Add(int signal) {
        std::lock_guard lock(mutex);
        signals.push_back(signal);
        arrived.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return signals.size() >= count; });
    }
};

class StopSignalsWindows : public testing::Test {
protected:
    void SetUp() override {
        // The control events go to the processes of a console: the test makes one of its own. Wine now and
        // then fails to start the console's host on a busy machine (seen once in a whole suite's run), so
        // the console gets a few tries before the test gives up.
        DWORD error = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            ::FreeConsole();
            if (::AllocConsole())
                return;
            error = ::GetLastError();
            ::Sleep(200);
        }
        FAIL() << "no console for the test's own control events (error " << error << ")";
    }
};

TEST_F(StopSignalsWindows, EveryCtrlCArrivesAsSigint) {
    Received received;
    {
        const StopSignals signals([&](int signal) { received.Add(signal); });
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        ASSERT_TRUE(received.WaitFor(1));
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        ASSERT_TRUE(received.WaitFor(2));
    }
    std::lock_guard lock(received.mutex);
    EXPECT_THAT(received.signals, testing::ElementsAre(SIGINT, SIGINT));
}

TEST_F(StopSignalsWindows, CtrlCAfterTheObjectWentIsIgnored) {
    Received received;
    {
        const StopSignals signals([&](int signal) { received.Add(signal); });
    }
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // Had the default handler taken it, the process would have ended before this point.
    ::Sleep(500);
    std::lock_guard lock(received.mutex);
    EXPECT_TRUE(received.signals.empty());
}

} // namespace
} // namespace hid
