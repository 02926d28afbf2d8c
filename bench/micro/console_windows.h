#pragma once
// The console and graph windows as the program entry makes them, on a simulated bus of the benchmark's
// choosing, for one benchmark. Error boxes are counted instead of shown.

#include "dev_int.h"
#include "error_guard.h"
#include "hid_device.h"
#include "hid_sim.h"
#include "params.h"
#include "plot.h"

#include <QTest>
#include <memory>
#include <stdexcept>

namespace bench {

class ConsoleWindows {
public:
    explicit ConsoleWindows(std::shared_ptr<hid::sim::SimBus> bus) : bus_(std::move(bus)) {
        hal::SetErrorPresenter([this](const std::string&) { ++errors; });
        hid::SetUsbErrorPresenter([this](const std::string&, const std::string&) { ++errors; });
        hid::SetHidOs(bus_);
        params::SetCommandLine({"zenitrak-console"});
        console = std::make_unique<hal::Tdev_int>();
        graph = std::make_unique<plot::TForm1>();
        console->show();
        if (!QTest::qWaitForWindowExposed(console.get()))
            throw std::runtime_error("the console window was not shown");
        console->FormActivate(console.get()); // fills the device list, as the first activation does
    }
    ~ConsoleWindows() {
        graph.reset();
        console.reset();
        hid::SetHidOs(nullptr);
        hid::SetUsbErrorPresenter(nullptr);
        hal::SetErrorPresenter(nullptr);
    }
    ConsoleWindows(const ConsoleWindows&) = delete;
    ConsoleWindows& operator=(const ConsoleWindows&) = delete;

    int errors = 0;
    std::shared_ptr<hid::sim::SimBus> bus_;
    std::unique_ptr<hal::Tdev_int> console;
    std::unique_ptr<plot::TForm1> graph;
};

} // namespace bench
