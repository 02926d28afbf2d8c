#pragma once
// The simulated bus of the demo mode: the simulated mount controller and an unrelated device of another
// vendor. The controller can be unplugged and plugged back while the console runs; plugging it back powers
// up a fresh controller (positions 0, outputs stopped). Main thread only. The destructor stops the controller
// and unplugs every device, so readers still blocked on them end.

#include "hid_sim.h"
#include "simulated_controller.h"

#include <memory>

namespace sim {

class DemoBus {
public:
    explicit DemoBus(SimulatedController::Options options = {});
    ~DemoBus();
    DemoBus(const DemoBus&) = delete;
    DemoBus& operator=(const DemoBus&) = delete;

    const std::shared_ptr<hid::sim::SimBus>& Bus() const { return bus_; }

    bool ControllerPlugged() const { return controller_ != nullptr; }
    void PlugController();   // nothing when plugged
    void UnplugController(); // nothing when unplugged
    void TogglePlug();

    // The controller while plugged, else null.
    SimulatedController* Controller() const { return controller_.get(); }

private:
    const SimulatedController::Options options_;
    const std::shared_ptr<hid::sim::SimBus> bus_ = std::make_shared<hid::sim::SimBus>();
    std::unique_ptr<SimulatedController> controller_;
};

} // namespace sim
