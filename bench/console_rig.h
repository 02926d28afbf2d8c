#pragma once
// The program as a user runs it in demo mode, offscreen: the simulated bus with the simulated controller and
// a device of another vendor, the console window and the graph window as the program entry makes them, the
// console activated and connected to the controller in watchdog mode. Error boxes are collected instead of
// shown (a modal box would stop the run). Main thread only.

#include "distribution.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hal {
class Tdev_int;
}
namespace plot {
class TForm1;
}
namespace hid::sim {
class SimBus;
class SimDevice;
} // namespace hid::sim
namespace sim {
class DemoBus;
}

namespace bench {

class ReportProbe;

class ConsoleRig {
public:
    // Throws std::runtime_error when the console does not come up connected.
    ConsoleRig();
    ~ConsoleRig();
    ConsoleRig(const ConsoleRig&) = delete;
    ConsoleRig& operator=(const ConsoleRig&) = delete;

    hal::Tdev_int& Console() { return *console_; }
    const std::shared_ptr<hid::sim::SimBus>& Bus() const;
    const std::shared_ptr<hid::sim::SimDevice>& Controller() const;
    ReportProbe& Probe() { return *probe_; }

    void ShowGraph(bool shown);
    void SetLog(bool on);

    // When each watchdog report written to the controller since the last call was taken by the device.
    std::vector<Clock::time_point> TakeWatchdogTimes();

    // The simulated controller's own thread (it stands for the device, not the console).
    const std::vector<int>& SimulatorThreads() const { return simulatorThreads_; }

    // Messages of error and "USB Error" boxes so far.
    const std::vector<std::string>& Errors() const { return errors_; }

private:
    std::vector<std::string> errors_;
    std::vector<int> simulatorThreads_;
    std::unique_ptr<sim::DemoBus> demo_;
    std::unique_ptr<hal::Tdev_int> console_;
    std::unique_ptr<plot::TForm1> graph_;
    std::unique_ptr<ReportProbe> probe_;
};

// Runs the event loop for `ms` milliseconds.
void RunEventsFor(int ms);
// Runs the event loop until `done` holds (looked at every millisecond) or `limitMs` passed; answers whether
// it holds. Unlike QTest::qWaitFor it never sleeps with events pending: a reader waiting for its hand-off is
// served at once.
bool RunEventsUntil(const std::function<bool()>& done, int limitMs);

} // namespace bench
