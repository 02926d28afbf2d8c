#pragma once
// Waits for a condition that another thread brings about, with a generous limit: every wait in the tests is
// for a condition, never a timed guess.
#include <chrono>
#include <thread>

namespace testsupport {

template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 30000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace testsupport
