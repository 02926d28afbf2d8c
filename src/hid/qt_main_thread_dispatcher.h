#pragma once
// The main-thread hand-off on Qt: a worker queues its call, wakes the main thread with an event and waits
// until the call has run there. The handed-over data travel under a std::mutex, never inside Qt's event,
// so the hand-off stays race-free whatever Qt does internally. When the application quits or is destroyed
// the dispatcher closes: waiting workers get false at once and later calls are refused, so nothing ever
// blocks a shutdown.

#include "main_thread_dispatcher.h"

#include <cstddef>
#include <memory>

namespace hid {

class QtMainThreadDispatcher : public MainThreadDispatcher {
public:
    // Create on the main thread. Without a QCoreApplication the dispatcher starts closed.
    QtMainThreadDispatcher();
    ~QtMainThreadDispatcher() override;
    QtMainThreadDispatcher(const QtMainThreadDispatcher&) = delete;
    QtMainThreadDispatcher& operator=(const QtMainThreadDispatcher&) = delete;

    bool RunOnMainThread(const std::function<void()>& fn) override;

    // Refuses further calls and releases every waiting worker with false. Main thread only.
    void Close();
    bool Closed() const;
    // Calls that wait for the main thread to take them up.
    std::size_t PendingCalls() const;

    // The process-wide dispatcher, created on first use (main thread); it closes itself when the
    // application is about to quit or is destroyed.
    static std::shared_ptr<QtMainThreadDispatcher> Instance();

    struct State;

private:
    std::shared_ptr<State> FState;
};

} // namespace hid
