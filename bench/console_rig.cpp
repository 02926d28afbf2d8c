/*
 * Builds a connected console on a simulated bus and drives it through its own widgets while the
 * caller runs the event loop. The constructor sets up the error collectors, the bus, the windows
 * and the probe in that order, then waits until a first report has been handled; the destructor
 * takes them down again. Measurements come from the controller's record of writes, which
 * TakeWatchdogTimes filters and empties.
 */
#include "console_rig.h"

#include "demo_bus.h"
#include "dev_int.h"
#include "error_guard.h"
#include "hal.h"
#include "hid_device.h"
#include "hid_sim.h"
#include "params.h"
#include "plot.h"
#include "process_meter.h"
#include "report_format.h"
#include "report_probe.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

namespace bench {

namespace {
constexpr int kStartLimitMs = 30000;
} // namespace

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunEventsUntil(const std::function<bool()>& done, int limitMs) {
    // Asked before the loop starts, so a condition that already holds returns without running any
    // events.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    // The loop also ends at the limit, so the condition is asked once more; one that came true
    // just then still counts.
    return done();
}

ConsoleRig::ConsoleRig() {
    hal::SetErrorPresenter([this](const std::string& message) { errors_.push_back(message); });
    hid::SetUsbErrorPresenter([this](const std::string& text, const std::string& title) {
        errors_.push_back(title + ": " + text);
    });
    params::SetCommandLine({"zenitrak-console"});
    // The controller keeps the record of writes: the watchdog's rhythm is read from its time stamps.
    const std::vector<int> before = ThreadIds();
    demo_ = std::make_unique<sim::DemoBus>(sim::SimulatedController::Options{.keepWriteRecord = true});
    // Threads that appeared while the bus was built are counted as the simulator's. This has to
    // come before the windows are made, or threads started for them would be included.
    for (const int id : ThreadIds())
        if (std::find(before.begin(), before.end(), id) == before.end())
            simulatorThreads_.push_back(id);
    hid::SetHidOs(demo_->Bus());

    console_ = std::make_unique<hal::Tdev_int>();
    graph_ = std::make_unique<plot::TForm1>();
    console_->show();
    console_->activateWindow();
    if (!QTest::qWaitForWindowActive(console_.get(), kStartLimitMs) || console_->ComboBox1->count() == 0)
        throw std::runtime_error("the console window did not come up with the controller listed");

    // Made before the click that connects, because the wait below relies on its count of handled
    // reports.
    probe_ = std::make_unique<ReportProbe>(console_->HidDevice1);
    console_->B_connect->click();
    if (!console_->HidDevice1->GetConnected() ||
        !RunEventsUntil([this] { return probe_->Handled() > 0; }, kStartLimitMs))
        throw std::runtime_error("the console did not connect to the simulated controller");
}

ConsoleRig::~ConsoleRig() {
    // Windows first, then the bus: its destructor ends the reader still blocked on the controller.
    probe_.reset();
    graph_.reset();
    console_.reset();
    demo_.reset();
    hid::SetHidOs(nullptr);
    // Both presenters capture this object and append to errors_, so they are removed before the
    // members are destroyed.
    hid::SetUsbErrorPresenter(nullptr);
    hal::SetErrorPresenter(nullptr);
}

const std::shared_ptr<hid::sim::SimBus>& ConsoleRig::Bus() const {
    return demo_->Bus();
}

const std::shared_ptr<hid::sim::SimDevice>& ConsoleRig::Controller() const {
    return demo_->Controller()->Device();
}

void ConsoleRig::ShowGraph(bool shown) {
    if (shown)
        console_->Button4->click();
    else
        graph_->hide();
}

void ConsoleRig::SetLog(bool on) {
    // The log button toggles, so a click when the state already matches would reverse it.
    if (hal::LOG == on)
        return;
    if (!console_->B_Log->isVisible())
        QTest::mouseDClick(console_->Version, Qt::LeftButton); // reveals the terminal area and the log button
    console_->B_Log->click();
}

std::vector<Clock::time_point> ConsoleRig::TakeWatchdogTimes() {
    const auto writes = Controller()->Writes();
    Controller()->ClearWrites();
    std::vector<Clock::time_point> times;
    times.reserve(writes.size());
    for (const auto& write : writes) {
        // Report ID 0, then a watchdog payload: kind first, the marker in payload byte 7.
        if (write.bytes.size() == 9 && write.bytes[0] == 0 && write.bytes[1] == hal::KIND_WATCHDOG &&
            write.bytes[8] == hal::WD_MARKER)
            times.push_back(write.when);
    }
    return times;
}

} // namespace bench
