/*
 * Builds the two-device bus and its player, and ends the player before the devices it plays
 * through are removed.
 */
#include "replay_bus.h"

#include "device_specs.h"

#include <utility>

namespace sim {

ReplayBus::ReplayBus(std::vector<PlaybackItem> items) {
    bus_->AddDevice(UnrelatedSpec());
    player_ = std::make_unique<LogPlayer>(bus_->AddDevice(PlaybackSpec()), std::move(items));
}

ReplayBus::~ReplayBus() {
    player_.reset();
    for (const auto& device : bus_->Devices())
        bus_->RemoveDevice(device->Path());
}

} // namespace sim
