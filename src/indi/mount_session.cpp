#include "mount_session.h"

#include "device_catalog.h"
#include "sim_profile_parser.h"

#include <utility>

namespace indi_driver {

sim::SimProfile LoadSimulationProfile(const std::string& choice) {
    // LoadSimProfile takes an empty choice for the demo profile; the driver's default is the `mount` one.
    sim::SimProfileResult loaded = sim::LoadSimProfile(choice.empty() ? std::string("mount") : choice);
    if (!loaded.profile)
        throw SessionError(loaded.error);
    return std::move(*loaded.profile);
}

namespace {

hid::DeviceChoice ChoiceOf(const std::string& device) {
    hid::DeviceChoice choice;
    if (device.empty())
        return choice;
    if (device.front() == '/')
        choice.path = device;
    else
        choice.serial = device;
    return choice;
}

} // namespace

MountSession::MountSession(const std::optional<sim::SimProfile>& simulated, const std::string& device,
                           std::int32_t vendorParam, const mount::MountSettings& settings)
    : MountSession(simulated, device, vendorParam) {
    RestartLoop(settings);
}

MountSession::MountSession(const std::optional<sim::SimProfile>& simulated, const std::string& device,
                           std::int32_t vendorParam) {
    const bool simulate = simulated.has_value();
    if (simulate) {
        demo_ = std::make_unique<sim::DemoBus>(sim::SimulatedController::Options{.profile = *simulated});
        os_ = demo_->Bus();
    } else {
        os_ = hid::MakeNativeHidOs();
    }
    // The simulated bus also carries a device of another vendor; the choice goes by vendor on both.
    const hid::Scan scan = hid::ScanDevices(*os_);
    const hid::Selected selected =
        hid::SelectDevice(scan.devices, simulate ? hid::DeviceChoice{} : ChoiceOf(device), vendorParam);
    if (!selected.device)
        throw SessionError(selected.error);
    // Watchdog and motor reports mean something else to another vendor's device.
    if (!hid::IsController(*selected.device, vendorParam))
        throw SessionError(hid::EntryText(*selected.device) + " is not a controller (USB_Vendor_ID)");
    try {
        link_ = std::make_unique<hid::DeviceLink>(*os_, selected.device->path, selected.device->caps, inbox_);
    } catch (const hid::DeviceOpenError& error) {
        throw SessionError(error.what());
    }
    description_ = simulate ? "simulated mount" : hid::EntryText(*selected.device);
    serial_ = simulate ? std::string() : selected.device->serial;
}

void MountSession::RestartLoop(const mount::MountSettings& settings) {
    loop_.reset();
    loop_ = std::make_unique<mount::MountLoop>(
        settings, inbox_, [link = link_.get()](const hid::THidData& report) { return link->Send(report); });
}

MountSession::~MountSession() {
    loop_.reset(); // its full stop goes out while the link is still open
    link_.reset();
}

} // namespace indi_driver
