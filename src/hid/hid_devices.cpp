/*
 * Keeps the count of present devices, refills the shared name tables on each rescan and then lets
 * the hooked connections catch up. Queries check the device number against that count; those that
 * ask the device itself open a fresh handle, which closes when they return. A device-change
 * message passes from the watch through OnDeviceMessage to CheckDeviceChange, where every rescan
 * is a full CheckHidDevices, connections included, and the handler is told at most once at the
 * end.
 */
#include "hid_devices.h"

#include "device_change_watch.h"
#include "hid_device.h"

#include <stdexcept>

namespace hid {

QPointer<THidDevices> HIDDEVICES;

namespace {
std::string NotAvailable(std::uint16_t DeviceNr) {
    return "Device " + std::to_string(DeviceNr) + " is not available.";
}
} // namespace

THidDevices::THidDevices(QObject* Owner) : QObject(Owner), FOs(CurrentHidOs()) {
    HIDDEVICES = this;
    new DeviceChangeWatch(
        FOs, [this](const TMessage& Message) { OnDeviceMessage(Message); }, this); // owned by the table
}

THidDevices::~THidDevices() {
    // The list does not own its connections, and they may outlive the table: clearing their back
    // pointers keeps HidDevices() from returning a dangling one.
    for (const QPointer<THidDevice>& device : FHidDeviceList) {
        if (device)
            device->FHidDevices = nullptr;
    }
}

void THidDevices::CheckHidDevices() {
    // Zeroed first because a failed scan leaves the number untouched: the table then counts as
    // empty instead of keeping the old count over partly overwritten entries.
    FNumberOfHidDevices = 0;
    FindKnownHidDevices(FOs.get(), FNumberOfHidDevices);
    // Taken before the loop, so connections that a handler hooks meanwhile do not lengthen it.
    const qsizetype hooked = FHidDeviceList.size();
    // A connection's handler may unhook connections meanwhile: never index past the list as it now is.
    for (qsizetype i = 0; i < hooked && i < FHidDeviceList.size(); ++i) {
        if (THidDevice* device = FHidDeviceList[i])
            device->DeviceListChange();
    }
}

std::string THidDevices::GetDevicePath(std::uint16_t DeviceNr) const {
    if (DeviceNr == 0 || DeviceNr > FNumberOfHidDevices)
        return {};
    return HIDDEVICENAME[DeviceNr];
}

std::string THidDevices::GetDeviceIdentity(std::uint16_t DeviceNr) const {
    if (DeviceNr == 0 || DeviceNr > FNumberOfHidDevices)
        return {};
    return HIDDEVICEIDENTITY[DeviceNr];
}

// Fails in two ways: a number outside 1 to the count throws, while a missing backend or a refused
// open gives null, which every caller must test.
std::unique_ptr<HidHandle> THidDevices::OpenDevice(std::uint16_t DeviceNr) const {
    if (DeviceNr == 0 || DeviceNr > FNumberOfHidDevices)
        throw EUSBException(NotAvailable(DeviceNr));
    return FOs ? FOs->Open(HIDDEVICENAME[DeviceNr], OpenMode::ReadWrite) : nullptr;
}

std::uint16_t THidDevices::GetVendorID(std::uint16_t DeviceNr) const {
    const std::unique_ptr<HidHandle> handle = OpenDevice(DeviceNr);
    HidAttributes attributes;
    if (!handle || !handle->GetAttributes(attributes))
        return 0;
    return attributes.VendorID;
}

std::uint16_t THidDevices::GetProductID(std::uint16_t DeviceNr) const {
    const std::unique_ptr<HidHandle> handle = OpenDevice(DeviceNr);
    HidAttributes attributes;
    if (!handle || !handle->GetAttributes(attributes))
        return 0;
    return attributes.ProductID;
}

std::string THidDevices::GetProductString(std::uint16_t DeviceNr) const {
    const std::unique_ptr<HidHandle> handle = OpenDevice(DeviceNr);
    std::string text;
    if (!handle || !handle->GetProductString(text))
        return {};
    return text;
}

std::string THidDevices::GetSerialNumberString(std::uint16_t DeviceNr) const {
    const std::unique_ptr<HidHandle> handle = OpenDevice(DeviceNr);
    if (!handle)
        throw EUSBException("Could not open device " + std::to_string(DeviceNr));
    std::string text;
    if (!handle->GetSerialNumberString(text))
        return {};
    return text;
}

void THidDevices::HookHidDevice(THidDevice* Device) {
    FHidDeviceList.append(Device);
    Device->FHidDevices = this;
}

void THidDevices::UnhookHidDevice(THidDevice* Device) {
    Device->FHidDevices = nullptr;
    const qsizetype at = FHidDeviceList.indexOf(Device);
    if (at >= 0)
        FHidDeviceList.removeAt(at);
}

bool THidDevices::CheckDeviceChange(const TMessage& Message) {
    // The snapshot is built as an argument, so it is complete before the first rescan overwrites
    // the tables it copies.
    const bool changed = RescanAfterDeviceChange(Message, PresentDevices(FNumberOfHidDevices), [this] {
        CheckHidDevices();
        return PresentDevices(FNumberOfHidDevices);
    });
    // True means that the handler ran: with none set, a real change still gives false, although
    // the rescans have been done.
    if (changed && FOnDeviceChange) {
        FOnDeviceChange(this);
        return true;
    }
    return false;
}

void THidDevices::OnDeviceMessage(const TMessage& Message) {
    CheckDeviceChange(Message);
}

} // namespace hid
