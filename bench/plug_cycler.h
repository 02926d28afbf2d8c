#pragma once
// Plugs a second device of the controller's vendor into the simulated bus and unplugs it again, one change
// every `period`, from a thread of its own as the system's device events come. Each change reaches the
// console as a device-change message (ten rescans, then a refill of its device list). The destructor stops
// the thread and leaves the device unplugged.

#include "hid_sim.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace bench {

class PlugCycler {
public:
    PlugCycler(std::shared_ptr<hid::sim::SimBus> bus, std::chrono::milliseconds period);
    ~PlugCycler();
    PlugCycler(const PlugCycler&) = delete;
    PlugCycler& operator=(const PlugCycler&) = delete;

    std::size_t Changes() const;

private:
    void Run();

    const std::shared_ptr<hid::sim::SimBus> bus_;
    const std::chrono::milliseconds period_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;       // under mutex_
    std::size_t changes_ = 0; // under mutex_
    std::thread thread_;      // last: starts once everything above exists
};

} // namespace bench
