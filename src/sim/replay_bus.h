#pragma once
// The simulated bus of a report-log replay: the playback device and an unrelated device of another vendor.
// The destructor stops the playback and unplugs every device, so readers still blocked on them end.

#include "hid_sim.h"
#include "log_player.h"
#include "report_log.h"

#include <memory>
#include <vector>

namespace sim {

class ReplayBus {
public:
    explicit ReplayBus(std::vector<PlaybackItem> items);
    ~ReplayBus();
    ReplayBus(const ReplayBus&) = delete;
    ReplayBus& operator=(const ReplayBus&) = delete;

    const std::shared_ptr<hid::sim::SimBus>& Bus() const { return bus_; }
    const LogPlayer& Player() const { return *player_; }

private:
    const std::shared_ptr<hid::sim::SimBus> bus_ = std::make_shared<hid::sim::SimBus>();
    std::unique_ptr<LogPlayer> player_;
};

} // namespace sim
