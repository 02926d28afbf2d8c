#pragma once
// Turns a POSIX signal into a call on the main thread: the handler only writes one byte into a pipe
// (async-signal-safe), and a socket notifier on the pipe's other end runs the action from the event loop.
// The action runs once per signal and must not throw (the event loop is not the place for it). One at a
// time per process. The destructor puts the previous handler back and closes the pipe.

#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace sim {

class PlugSignal : public QObject {
public:
    // std::system_error when the pipe or the handler cannot be set up.
    PlugSignal(int signalNumber, std::function<void()> action, QObject* parent = nullptr);
    ~PlugSignal() override;
    PlugSignal(const PlugSignal&) = delete;
    PlugSignal& operator=(const PlugSignal&) = delete;

private:
    void Drain();

    const int signalNumber_;
    std::function<void()> action_;
    int pipe_[2] = {-1, -1};
    struct sigaction previous_ {};
    QSocketNotifier* notifier_ = nullptr; // owned as Qt child
};

} // namespace sim
