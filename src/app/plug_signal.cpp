#include "plug_signal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace sim {

namespace {

// The write end of the pipe, for the handler; -1 while no PlugSignal exists.
volatile std::sig_atomic_t signalPipeWriteEnd = -1;

extern "C" void OnPlugSignal(int) {
    const int savedErrno = errno;
    const int fd = signalPipeWriteEnd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; losing this byte loses nothing.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

PlugSignal::PlugSignal(int signalNumber, std::function<void()> action, QObject* parent)
    : QObject(parent), signalNumber_(signalNumber), action_(std::move(action)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    signalPipeWriteEnd = pipe_[1];

    struct sigaction handler {};
    handler.sa_handler = OnPlugSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber_, &handler, &previous_) != 0) {
        const int error = errno;
        signalPipeWriteEnd = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
        throw std::system_error(error, std::generic_category(), "signal handler");
    }

    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

PlugSignal::~PlugSignal() {
    ::sigaction(signalNumber_, &previous_, nullptr);
    signalPipeWriteEnd = -1;
    delete notifier_; // before the descriptor it watches is closed
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void PlugSignal::Drain() {
    // One byte per signal: every signal acts once, also when several came before the event loop looked.
    char bytes[64];
    long count = 0;
    for (long n; (n = ::read(pipe_[0], bytes, sizeof bytes)) > 0;)
        count += n;
    for (; count > 0 && action_; --count)
        action_();
}

} // namespace sim
