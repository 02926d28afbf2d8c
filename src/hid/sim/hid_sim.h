#pragma once
// The simulated HID bus: an in-process backend of HidOs with virtual devices, for the tests, the simulated
// controller and the demo mode. It behaves as the platforms do where the layer above can tell:
//  - Enumeration lists the present devices in the order they were added (a removal keeps the others' order);
//    each enumeration is a snapshot, as the platform's device information set is.
//  - Every handle opened for reading gets its own queue of input reports, at most kReadQueueCapacity deep;
//    while a queue is full, new reports are dropped and counted (per device and per bus).
//    Read-write handles get no queue (the layer above only writes through them), and reading them fails.
//  - Read blocks until a report arrives; it fails (-1) once the device is removed, also when already blocked.
//  - A write must be exactly one output report (the device's output report length); it is recorded with a
//    time stamp and handed to the device's write hook.
//  - Adding or removing a device calls the device-change sink once, on the calling thread.
// Thread-safe throughout. Typical use:
//     auto bus = std::make_shared<hid::sim::SimBus>();
//     auto dev = bus->AddDevice({.vendorId = 0x04D8, .productId = 0x0001, .product = "Mount"});
//     hid::SetHidOs(bus);
//     dev->PushInput({0, 0x41, 'h', 'i'});

#include "hid_os.h"
#include "hid_sim_device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hid::sim {

class SimBus : public HidOs {
public:
    SimBus();
    ~SimBus() override;
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Plugs in a device. Its path must not be one of a present device (std::invalid_argument).
    std::shared_ptr<SimDevice> AddDevice(DeviceSpec description);
    // Unplugs the device with that path; false when there is none. Its handles stay valid but every request
    // on them fails from now on.
    bool RemoveDevice(const std::string& path);

    std::shared_ptr<SimDevice> Device(const std::string& path) const; // nullptr when not present
    std::vector<std::shared_ptr<SimDevice>> Devices() const;          // in enumeration order

    // Enumerations made from now on fail the detail (path) request at this index (nullopt: none fails).
    void SetDetailFailureAt(std::optional<std::uint32_t> index);

    // Totals over every device this bus ever had.
    std::uint64_t QueuedReports() const { return counters_->queued; }
    std::uint64_t DroppedReports() const { return counters_->dropped; }

    std::unique_ptr<HidDeviceInfoSet> Enumerate() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, OpenMode mode) override;
    void SetDeviceChangeSink(std::function<void()> sink) override;

private:
    void notifyDeviceChange();

    const std::shared_ptr<BusCounters> counters_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
    std::optional<std::uint32_t> detailFailureAt_;
    std::function<void()> sink_;
    unsigned nextNumber_ = 1;
};

} // namespace hid::sim
