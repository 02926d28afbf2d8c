#pragma once
// The program as a user runs it, offscreen: the console and graph windows on a simulated bus with the
// simulated controller (or a report-log playback), the control timer running for real, the window activated
// the ordinary way. Error and "USB Error" boxes are recorded instead of shown. Every wait is for a condition,
// with a generous limit; nothing is timed.
#include "demo_bus.h"
#include "dev_int.h"
#include "device_specs.h"
#include "error_guard.h"
#include "hal.h"
#include "hid_data_port.h"
#include "hid_device.h"
#include "hid_devices.h"
#include "params.h"
#include "plot.h"
#include "replay_bus.h"
#include "temp_env.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

using hid::THidData;

constexpr int WaitLimitMs = 30000;

inline const std::string ControllerEntry = "Mount controller (simulated) ZK-SIM-0001 VID 04D8:5A4B";
inline const std::string PlaybackEntry = "Report log playback ZK-LOG-0001 VID 04D8:5A4C";

// Replaces the text of a field as a user does: select all, type.
inline void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

class EndToEnd : public ::testing::Test {
protected:
    EndToEnd() {
        hal::SetErrorPresenter([this](const std::string& message) { errors.push_back(message); });
        hid::SetUsbErrorPresenter(
            [this](const std::string& text, const std::string&) { usbErrors.push_back(text); });
        params::SetCommandLine({"zenitrak-console"});
    }
    ~EndToEnd() override {
        CloseWindows();
        hid::SetUsbErrorPresenter(nullptr);
        hal::SetErrorPresenter(nullptr);
        hid::SetHidOs(nullptr);
    }

    // The demo bus; its controller keeps the record of what the console wrote.
    void StartDemo() {
        demo = std::make_unique<sim::DemoBus>(sim::SimulatedController::Options{.keepWriteRecord = true});
        hid::SetHidOs(demo->Bus());
        OpenWindows();
    }

    void StartReplay(std::vector<sim::PlaybackItem> items) {
        replay = std::make_unique<sim::ReplayBus>(std::move(items));
        hid::SetHidOs(replay->Bus());
        OpenWindows();
    }

    // As the program entry does it, then the first activation fills the list.
    void OpenWindows() {
        console = std::make_unique<hal::Tdev_int>();
        graph = std::make_unique<plot::TForm1>();
        console->show();
        console->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(console.get(), WaitLimitMs));
        // Every report the console handles, in order, seen right after its own handler.
        received.clear();
        port = std::make_unique<hid::THidDataPort>(nullptr);
        port->SetAcceptUSBData(true);
        port->SetOnHidData([this](const void*) { received.push_back(port->AsHidData()); });
        port->SetHidDevice(console->HidDevice1);
    }

    // Windows first, then the bus: its destructor ends the readers still blocked on its devices.
    void CloseWindows() {
        port.reset();
        graph.reset();
        console.reset();
        demo.reset();
        replay.reset();
    }

    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (int i = 0; i < console->ComboBox1->count(); ++i)
            entries.push_back(console->ComboBox1->itemText(i).toStdString());
        return entries;
    }

    // Clicks "Connect" and waits for the first report to be handled.
    void Connect() {
        ASSERT_EQ(console->B_connect->text(), "Connect");
        const std::size_t before = received.size();
        QTest::mouseClick(console->B_connect, Qt::LeftButton);
        ASSERT_TRUE(console->HidDevice1->GetConnected());
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() > before; }, WaitLimitMs));
    }

    // Waits until `count` more reports have been handled.
    bool WaitForReports(std::size_t count) {
        const std::size_t target = received.size() + count;
        return QTest::qWaitFor([&] { return received.size() >= target; }, WaitLimitMs);
    }

    void RevealTerminal() { QTest::mouseDClick(console->Version, Qt::LeftButton); }

    testsupport::TempEnv env;
    std::unique_ptr<sim::DemoBus> demo;
    std::unique_ptr<sim::ReplayBus> replay;
    std::unique_ptr<hal::Tdev_int> console;
    std::unique_ptr<plot::TForm1> graph;
    std::unique_ptr<hid::THidDataPort> port;
    std::vector<THidData> received;
    std::vector<std::string> errors;
    std::vector<std::string> usbErrors;
};

} // namespace e2e
