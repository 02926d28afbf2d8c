#include "qt_main_thread_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace hid {

struct QtMainThreadDispatcher::State {
    struct Call {
        const std::function<void()>* fn = nullptr;
        std::exception_ptr error;
        bool running = false; // taken off the queue by the main thread
        bool done = false;
    };

    std::thread::id mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable callDone;
    std::deque<Call*> queue;
    bool closed = false;
    // Lives on the main thread as a child of the application; null once closed.
    QObject* receiver = nullptr;

    // Main thread: runs every queued call. The caller waits for each and owns its Call.
    void RunQueued() {
        std::unique_lock lock(mutex);
        while (!closed && !queue.empty()) {
            Call* call = queue.front();
            queue.pop_front();
            call->running = true;
            lock.unlock();
            try {
                (*call->fn)();
            } catch (...) {
                call->error = std::current_exception();
            }
            lock.lock();
            call->done = true;
            callDone.notify_all();
        }
    }

    // Main thread. Queued calls that never ran are answered with false by their waiting callers.
    void Close() {
        std::lock_guard lock(mutex);
        closed = true;
        queue.clear();
        receiver = nullptr;
        callDone.notify_all();
    }
};

namespace {

const QEvent::Type WakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The main thread's end of the hand-off; its destruction (with the application at the latest) closes
// the dispatcher.
class Receiver : public QObject {
public:
    Receiver(std::shared_ptr<QtMainThreadDispatcher::State> state, QObject* parent)
        : QObject(parent), FState(std::move(state)) {}
    ~Receiver() override { FState->Close(); }

    bool event(QEvent* e) override {
        // Running the queue first takes the lock under which a worker created the event, which orders that
        // creation before the event is looked at here.
        FState->RunQueued();
        return e->type() == WakeEvent || QObject::event(e);
    }

private:
    std::shared_ptr<QtMainThreadDispatcher::State> FState;
};

} // namespace

QtMainThreadDispatcher::QtMainThreadDispatcher() : FState(std::make_shared<State>()) {
    if (QCoreApplication* app = QCoreApplication::instance())
        FState->receiver = new Receiver(FState, app); // owned by the application
    else
        FState->closed = true;
}

// The receiver stays with the application: the last reader holding this dispatcher may destroy it on any
// thread, and a Qt object must go on its own thread. Closing keeps it idle from here on.
QtMainThreadDispatcher::~QtMainThreadDispatcher() {
    FState->Close();
}

bool QtMainThreadDispatcher::RunOnMainThread(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == FState->mainThread) {
        if (Closed())
            return false;
        fn();
        return true;
    }
    State::Call call;
    call.fn = &fn;
    std::unique_lock lock(FState->mutex);
    if (FState->closed)
        return false;
    FState->queue.push_back(&call);
    // Posting under the lock: the receiver closes the state under it before it goes, so it is alive here.
    QCoreApplication::postEvent(FState->receiver, new QEvent(WakeEvent)); // the event queue owns it
    // A call that has begun to run is always waited for, even if the dispatcher closes meanwhile.
    FState->callDone.wait(lock, [&] { return call.done || (FState->closed && !call.running); });
    if (!call.done)
        return false; // closed before it ran: Close() took it off the queue and it never will

    lock.unlock();
    if (call.error)
        std::rethrow_exception(call.error);
    return true;
}

// The receiver is left to the application: Close() may run inside one of its own events.
void QtMainThreadDispatcher::Close() {
    FState->Close();
}

bool QtMainThreadDispatcher::Closed() const {
    std::lock_guard lock(FState->mutex);
    return FState->closed;
}

std::size_t QtMainThreadDispatcher::PendingCalls() const {
    std::lock_guard lock(FState->mutex);
    return FState->queue.size();
}

std::shared_ptr<QtMainThreadDispatcher> QtMainThreadDispatcher::Instance() {
    static std::shared_ptr<QtMainThreadDispatcher> instance;
    if (!instance) {
        instance = std::make_shared<QtMainThreadDispatcher>();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            std::weak_ptr<QtMainThreadDispatcher> weak = instance;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
                if (auto dispatcher = weak.lock())
                    dispatcher->Close();
            });
        }
    }
    return instance;
}

} // namespace hid
