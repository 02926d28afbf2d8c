#include "demo_bus.h"

#include "device_specs.h"

#include <utility>

namespace sim {

DemoBus::DemoBus(SimulatedController::Options options) : options_(std::move(options)) {
    // The other vendor's device comes first, so the console's list has something to leave out before ours.
    bus_->AddDevice(UnrelatedSpec());
    PlugController();
}

DemoBus::~DemoBus() {
    UnplugController();
    for (const auto& device : bus_->Devices())
        bus_->RemoveDevice(device->Path());
}

void DemoBus::PlugController() {
    if (controller_)
        return;
    controller_ = std::make_unique<SimulatedController>(bus_->AddDevice(ControllerSpec()), options_);
}

void DemoBus::UnplugController() {
    if (!controller_)
        return;
    controller_.reset(); // the controller stops before its device goes
    bus_->RemoveDevice(ControllerPath);
}

void DemoBus::TogglePlug() {
    if (controller_)
        UnplugController();
    else
        PlugController();
}

} // namespace sim
