#pragma once
// The simulated mount controller on a simulated HID device, running on a thread of its own as real hardware
// would: it takes what the console writes through the device's write hook, steps MountController on the
// steady clock, and pushes the reports it sends into the device's input queues (report ID 0). Stopped and
// joined by the destructor, which also takes the write hook off the device.
//     auto device = bus->AddDevice(sim::ControllerSpec());
//     sim::SimulatedController controller(device);

#include "controller_state.h"
#include "hid_sim_device.h"
#include "mailbox.h"
#include "mount_controller.h"
#include "sim_profile.h"

#include <memory>
#include <mutex>
#include <thread>

namespace sim {

class SimulatedController {
public:
    struct Options {
        double reportsPerSecond = MountController::DefaultReportsPerSecond; // position reports per second
        // The device records every write; by default the controller empties that record as it goes, so a long
        // run does not grow without end. Tests that look at the writes keep it.
        bool keepWriteRecord = false;
        SimProfile profile = DemoSimProfile(); // what the mount is made of
    };

    explicit SimulatedController(std::shared_ptr<hid::sim::SimDevice> device);
    SimulatedController(std::shared_ptr<hid::sim::SimDevice> device, Options options);
    ~SimulatedController();
    SimulatedController(const SimulatedController&) = delete;
    SimulatedController& operator=(const SimulatedController&) = delete;

    ControllerState State() const;
    const std::shared_ptr<hid::sim::SimDevice>& Device() const { return device_; }

private:
    void Run();

    const std::shared_ptr<hid::sim::SimDevice> device_;
    const Options options_;
    const std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    mutable std::mutex mutex_; // guards controller_ between the thread and State()
    MountController controller_;
    std::thread thread_; // last: starts once everything above exists, and is joined first
};

} // namespace sim
