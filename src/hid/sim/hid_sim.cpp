/*
 * Keeps the list of present virtual devices and offers it through the HidOs interface. The bus
 * lock guards the list, the sink, the failure index and the numbering, and it is released before a
 * device's own Open or Unplug runs and before the sink is called. Adding and removing both change
 * the list first and notify afterwards, so a sink that enumerates already sees the new state.
 */
#include "hid_sim.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace hid::sim {

namespace {

// The present devices as they were when the enumeration began.
class SimDeviceInfoSet : public HidDeviceInfoSet {
public:
    SimDeviceInfoSet(std::vector<std::string> paths, std::optional<std::uint32_t> detailFailureAt)
        : paths_(std::move(paths)), detailFailureAt_(detailFailureAt) {}

    EnumStep Interface(std::uint32_t index) override {
        if (index >= paths_.size())
            return {EnumStep::Kind::End, {}, {}};
        // An empty optional equals no index, so nothing fails by default. The end is tested first:
        // with three paths, a failure index of 3 or more has no effect.
        if (detailFailureAt_ == index)
            return {EnumStep::Kind::DetailFailed, {}, {}};
        return {EnumStep::Kind::Path, paths_[index], {}};
    }

private:
    const std::vector<std::string> paths_;
    const std::optional<std::uint32_t> detailFailureAt_;
};

} // namespace

SimBus::SimBus() : counters_(std::make_shared<BusCounters>()) {}

// Devices are not unplugged here: a reader that is still blocked keeps its device alive and simply stays
// blocked, which is what a process that exits with a pending read needs.
SimBus::~SimBus() = default;

std::shared_ptr<SimDevice> SimBus::AddDevice(DeviceSpec description) {
    std::shared_ptr<SimDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (description.path.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "sim:/hid/%04u", nextNumber_);
            description.path = name;
        }
        // Named devices use up a number too: if the first device brings its own path, a second one
        // without a path becomes "sim:/hid/0002". A generated name goes through the duplicate
        // check below like a given one.
        ++nextNumber_;
        const bool taken = std::any_of(devices_.begin(), devices_.end(), [&](const auto& present) {
            return present->Path() == description.path;
        });
        if (taken)
            throw std::invalid_argument("a simulated device with this path is present: " + description.path);
        device = std::make_shared<SimDevice>(std::move(description), counters_);
        devices_.push_back(device);
    }
    notifyDeviceChange();
    return device;
}

bool SimBus::RemoveDevice(const std::string& path) {
    std::shared_ptr<SimDevice> device;
    {
        std::lock_guard lock(mutex_);
        const auto found =
            std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->Path() == path; });
        if (found == devices_.end())
            return false;
        device = *found;
        devices_.erase(found);
    }
    // The local shared_ptr keeps the device alive after it left the list. Unplugging comes before
    // the notification, so blocked reads have been told to fail by the time the sink runs.
    device->Unplug();
    notifyDeviceChange();
    return true;
}

std::shared_ptr<SimDevice> SimBus::Device(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->Path() == path; });
    return found == devices_.end() ? nullptr : *found;
}

std::vector<std::shared_ptr<SimDevice>> SimBus::Devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

void SimBus::SetDetailFailureAt(std::optional<std::uint32_t> index) {
    std::lock_guard lock(mutex_);
    detailFailureAt_ = index;
}

std::unique_ptr<HidDeviceInfoSet> SimBus::Enumerate() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    paths.reserve(devices_.size());
    for (const auto& device : devices_)
        paths.push_back(device->Path());
    return std::make_unique<SimDeviceInfoSet>(std::move(paths), detailFailureAt_);
}

std::unique_ptr<HidHandle> SimBus::Open(const std::string& path, OpenMode mode) {
    // Device() has released the bus lock when the open starts. A removal in between is caught by
    // the device itself, which returns nullptr once it is unplugged.
    const auto device = Device(path);
    return device ? device->Open(mode) : nullptr;
}

void SimBus::SetDeviceChangeSink(std::function<void()> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void SimBus::notifyDeviceChange() {
    // Calling a copy lets another thread replace the sink meanwhile; a call already under way
    // still uses the old one.
    std::function<void()> sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink)
        sink(); // outside the lock: the sink may enumerate right away
}

} // namespace hid::sim
