#pragma once
// A console and its graph window on the simulated bus, in a fresh folder of their own. Error boxes and
// "USB Error" boxes are recorded instead of shown. The control timer is stopped: tests tick it by calling
// Timer1Timer, never by waiting.
#include "control_timer.h"
#include "dev_int.h"
#include "error_guard.h"
#include "hal.h"
#include "hid_device.h"
#include "hid_devices.h"
#include "hid_sim.h"
#include "params.h"
#include "plot.h"
#include "temp_env.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gmock/gmock.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace consoletest {

using hid::THidData;
using hid::sim::DeviceSpec;
using hid::sim::SimDevice;

// Long enough for a thread on a loaded machine; a wait that runs out is a failure.
constexpr int WaitLimitMs = 20000;

inline THidData Payload(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                        std::uint8_t b5, std::uint8_t b6, std::uint8_t b7) {
    return THidData{b0, b1, b2, b3, b4, b5, b6, b7, 0};
}

struct UsbErrorBox {
    std::string text;
    std::string title;
    bool operator==(const UsbErrorBox&) const = default;
};

class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() {
        hid::SetHidOs(bus);
        previousPresenter =
            hal::SetErrorPresenter([this](const std::string& message) { errors.push_back(message); });
        hid::SetUsbErrorPresenter([this](const std::string& text, const std::string& title) {
            usbErrors.push_back({text, title});
        });
        params::SetCommandLine({"zenitrak-console"});
    }
    ~ConsoleTest() override {
        graph.reset();
        console.reset();
        // Unplugging ends the readers still blocked on a device.
        for (const auto& device : bus->Devices())
            bus->RemoveDevice(device->Path());
        hid::SetUsbErrorPresenter(nullptr);
        hal::SetErrorPresenter(previousPresenter);
        hid::SetHidOs(nullptr);
    }

    // A controller of the default vendor, unless told otherwise.
    std::shared_ptr<SimDevice> Plug(DeviceSpec description = {}) {
        if (description.vendorId == 0)
            description.vendorId = 0x04D8;
        return bus->AddDevice(std::move(description));
    }

    // Start-up with what is plugged in now, then the list as the first activation fills it.
    void Start() {
        console = std::make_unique<hal::Tdev_int>();
        graph = std::make_unique<plot::TForm1>();
        console->Timer1->stop();
        console->FormActivate(console.get());
    }

    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (int i = 0; i < console->ComboBox1->count(); ++i)
            entries.push_back(console->ComboBox1->itemText(i).toStdString());
        return entries;
    }

    // Connects to the selected entry and waits until the reader is ready for reports.
    void Connect(const std::shared_ptr<SimDevice>& device) {
        console->B_connect->click();
        ASSERT_TRUE(console->HidDevice1->GetConnected());
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->BlockedReads() == 1; }, WaitLimitMs));
    }

    void Feed(const THidData& payload) { console->HidDevice1HidData(nullptr, 0, payload); }

    // The payloads written to `device`, report ID first as the device took them.
    static std::vector<std::vector<std::uint8_t>> Written(const std::shared_ptr<SimDevice>& device) {
        std::vector<std::vector<std::uint8_t>> written;
        for (const auto& write : device->Writes())
            written.push_back(write.bytes);
        return written;
    }

    testsupport::TempEnv env;
    std::shared_ptr<hid::sim::SimBus> bus = std::make_shared<hid::sim::SimBus>();
    std::vector<std::string> errors;
    std::vector<UsbErrorBox> usbErrors;
    hal::ErrorPresenter previousPresenter;
    std::unique_ptr<hal::Tdev_int> console;
    std::unique_ptr<plot::TForm1> graph;
};

// A written output report: report ID 0 and the eight payload bytes.
inline std::vector<std::uint8_t> Report(std::initializer_list<std::uint8_t> payload) {
    // Sized once and filled: GCC 12 at -O2 misreads an insert into a one-byte vector as out of bounds.
    std::vector<std::uint8_t> report(1 + payload.size(), 0);
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

} // namespace consoletest
