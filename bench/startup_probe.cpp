/*
 * Measures start-up from the two ends of a pipe. OneStartMs notes the clock, spawns the program
 * with its standard output going into the pipe, reads to the end and looks for the "shown" line.
 * In the child, RunStartupProbe puts a FirstPaintWatch on the console window, which prints that
 * line and ends the event loop. The child's error presenters write to standard error, away from
 * the text the parent parses.
 */
#include "startup_probe.h"

#include "demo_bus.h"
#include "dev_int.h"
#include "error_guard.h"
#include "hid_device.h"
#include "params.h"
#include "plot.h"
#include "process_meter.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

// Reports the first paint of the watched window once the event loop is free again, then quits.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    // Only observes: the event goes on to the base class's filter, so the window still gets its
    // paint.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // The filter runs before the window handles the paint, so the printing waits for a
            // zero timer, which fires once control is back in the event loop.
            QTimer::singleShot(0, [] {
                std::printf("shown %.9f\n", MonotonicSeconds());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, e);
    }

private:
    bool seen_ = false;
};

// Closes a pipe end when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

double OneStartMs(const std::string& program) {
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("cannot make a pipe for the start-up probe");
    Fd readEnd{ends[0]};
    Fd writeEnd{ends[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, readEnd.fd);
    std::string flag = kStartupProbeFlag;
    std::string path = program;
    char* argv[] = {path.data(), flag.data(), nullptr};

    pid_t child = 0;
    const double spawnedAt = MonotonicSeconds();
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " + program);
    // The parent must give up its write end, or read would never report the end of the output. The
    // -1 keeps writeEnd from closing the descriptor a second time.
    close(writeEnd.fd);
    writeEnd.fd = -1;

    std::string output;
    char chunk[256];
    // A result of 0 means that the writing side is closed; a call interrupted by a signal is tried
    // again.
    for (ssize_t n; (n = read(readEnd.fd, chunk, sizeof chunk)) != 0;) {
        if (n > 0)
            output.append(chunk, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    const auto at = output.find("shown ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        throw std::runtime_error("the start-up probe failed");
    // Skips the 6 characters of the marker. A spawn at 100.000 s and a paint at 100.250 s give 250
    // ms, which holds only because both processes read the same monotonic clock.
    const double shownAt = std::strtod(output.c_str() + at + 6, nullptr);
    return (shownAt - spawnedAt) * 1000.0;
}

} // namespace

int RunStartupProbe(int argc, char** argv) {
    hal::SetErrorPresenter(
        [](const std::string& message) { std::fprintf(stderr, "error: %s\n", message.c_str()); });
    hid::SetUsbErrorPresenter([](const std::string& text, const std::string& title) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    });
    // As the program entry does it with --simulate.
    auto demo = std::make_unique<sim::DemoBus>();
    hid::SetHidOs(demo->Bus());
    params::SetCommandLine({"zenitrak-console"});
    QApplication app(argc, argv);
    auto console = std::make_unique<hal::Tdev_int>();
    auto graph = std::make_unique<plot::TForm1>();
    new FirstPaintWatch(console.get()); // owned by the console window
    console->show();
    const int exitCode = QApplication::exec();
    // The windows go first, while the simulated bus and the QApplication still exist.
    graph.reset();
    console.reset();
    demo.reset();
    hid::SetHidOs(nullptr);
    return exitCode;
}

std::vector<double> MeasureStartToWindowMs(const std::string& program, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(OneStartMs(program));
    return times;
}

} // namespace bench
