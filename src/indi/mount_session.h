#pragma once
// One connection of the driver to a mount: the controller (the one the user chose, or a simulated mount
// running inside the driver), its link and the mount loop on its own thread. Plain C++, no INDI.
//
// Members go in the reverse order of their destruction: the loop first (its full stop goes out through the
// link), then the link, then the simulated bus the link reads from.
#include "demo_bus.h"
#include "device_link.h"
#include "mount_loop.h"
#include "mount_settings.h"
#include "report_inbox.h"
#include "sim_profile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace indi_driver {

// Why a connection could not be made, for the user to read.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The simulation profile `choice` names (a built-in profile's name or a profile file's path; empty: the
// `mount` profile, the driver's default). Throws SessionError with the loader's message when it fails.
sim::SimProfile LoadSimulationProfile(const std::string& choice);

class MountSession {
public:
    // Opens the controller given by `device` (a path when it starts with '/', else a serial number; empty:
    // the only controller of vendor `vendorParam`), or with a `simulated` profile a simulated mount made of
    // it; the loop starts with RestartLoop, once the settings of that controller are read. Throws
    // SessionError.
    MountSession(const std::optional<sim::SimProfile>& simulated, const std::string& device,
                 std::int32_t vendorParam);
    // The same, and starts the loop with `settings`.
    MountSession(const std::optional<sim::SimProfile>& simulated, const std::string& device,
                 std::int32_t vendorParam, const mount::MountSettings& settings);
    ~MountSession();
    MountSession(const MountSession&) = delete;
    MountSession& operator=(const MountSession&) = delete;

    mount::MountLoop& Loop() { return *loop_; }
    // Starts the loop with `settings`; a loop running ends first (with its full stop).
    void RestartLoop(const mount::MountSettings& settings);
    // Where a stop request from a signal goes.
    const std::shared_ptr<hid::ReportInbox>& Inbox() const { return inbox_; }
    // "simulated mount" or the controller's entry text.
    const std::string& Description() const { return description_; }
    // The controller's serial number (empty when it has none, and for the simulated mount).
    const std::string& Serial() const { return serial_; }

private:
    std::unique_ptr<sim::DemoBus> demo_;
    std::shared_ptr<hid::HidOs> os_;
    std::shared_ptr<hid::ReportInbox> inbox_ = std::make_shared<hid::ReportInbox>();
    std::unique_ptr<hid::DeviceLink> link_;
    std::string description_;
    std::string serial_;
    std::unique_ptr<mount::MountLoop> loop_;
};

} // namespace indi_driver
