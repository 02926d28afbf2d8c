// The device list with the most devices the table holds (127), all of the controller's vendor so that every
// one is asked for its strings: a refill of the console's list, a rescan of the table, and a whole
// device-change message (ten rescans; the count does not change, so no refill).

#include "console_windows.h"
#include "device_specs.h"
#include "hid_devices.h"

#include <QComboBox>
#include <benchmark/benchmark.h>
#include <string>

namespace {

std::shared_ptr<hid::sim::SimBus> BusWith127Controllers() {
    auto bus = std::make_shared<hid::sim::SimBus>();
    for (int i = 0; i < 127; ++i) {
        hid::sim::DeviceSpec description = sim::ControllerSpec();
        description.path = "sim:/hid/controller-" + std::to_string(i);
        description.serial = "ZK-SIM-" + std::to_string(1000 + i);
        bus->AddDevice(description);
    }
    return bus;
}

void BM_DeviceListRefresh(benchmark::State& state) {
    bench::ConsoleWindows windows(BusWith127Controllers());
    for (auto _ : state)
        windows.console->HidDevices1DeviceChange(nullptr);
    if (windows.console->ComboBox1->count() != 127)
        state.SkipWithError("the list does not hold the 127 devices");
}
BENCHMARK(BM_DeviceListRefresh)->Unit(benchmark::kMicrosecond);

void BM_DeviceTableRescan(benchmark::State& state) {
    bench::ConsoleWindows windows(BusWith127Controllers());
    for (auto _ : state)
        windows.console->HidDevices1->CheckHidDevices();
}
BENCHMARK(BM_DeviceTableRescan)->Unit(benchmark::kMicrosecond);

void BM_DeviceChangeMessage(benchmark::State& state) {
    bench::ConsoleWindows windows(BusWith127Controllers());
    const hid::TMessage message{hid::WM_DEVICECHANGE, hid::DBT_DEVNODES_CHANGED, 0, 0};
    for (auto _ : state)
        windows.console->HidDevices1->CheckDeviceChange(message);
}
BENCHMARK(BM_DeviceChangeMessage)->Unit(benchmark::kMicrosecond);

} // namespace
