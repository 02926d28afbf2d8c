/*
 * A worker thread alternately adds and removes one device on the shared bus, sleeping on a
 * condition variable in between. The mutex covers the stop flag and the change count, not the bus
 * calls. Destruction joins the thread before the final removal, so no late plug can follow it.
 */
#include "plug_cycler.h"

#include "device_specs.h"

namespace bench {

namespace {
constexpr const char* SecondControllerPath = "sim:/hid/bench-second-controller";

hid::sim::DeviceSpec SecondController() {
    hid::sim::DeviceSpec description = sim::ControllerSpec();
    description.path = SecondControllerPath;
    description.product = "Second mount controller (simulated)";
    description.serial = "ZK-SIM-0002";
    return description;
}
} // namespace

PlugCycler::PlugCycler(std::shared_ptr<hid::sim::SimBus> bus, std::chrono::milliseconds period)
    : bus_(std::move(bus)), period_(period) {
    thread_ = std::thread([this] { Run(); });
}

PlugCycler::~PlugCycler() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    bus_->RemoveDevice(SecondControllerPath);
}

std::size_t PlugCycler::Changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void PlugCycler::Run() {
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    bool plugged = false;
    for (;;) {
        // Stepping from the previous deadline keeps the time spent in bus calls from adding up as
        // drift.
        next += period_;
        if (wake_.wait_until(lock, next, [this] { return stop_; }))
            return;
        lock.unlock();
        if (plugged)
            bus_->RemoveDevice(SecondControllerPath);
        else
            bus_->AddDevice(SecondController());
        plugged = !plugged;
        lock.lock();
        // Counted only once the bus call has returned.
        ++changes_;
    }
}

} // namespace bench
