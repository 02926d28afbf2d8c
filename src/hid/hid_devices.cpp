#include "hid_devices.h"

#include "device_change_watch.h"
#include "hid_device.h"

#include <stdexcept>

namespace hid {

THidDeviceNames HIDDEVICENAME;
QPointer<THidDevices> HIDDEVICES;

std::string& THidDeviceNames::operator[](std::uint32_t DeviceNr) {
    if (DeviceNr == 0 || DeviceNr > Size)
        throw std::out_of_range("device number " + std::to_string(DeviceNr) + " is outside the table");
    return FNames[DeviceNr - 1];
}

namespace {
std::string NotAvailable(std::uint16_t DeviceNr) {
    return "Device " + std::to_string(DeviceNr) + " is not available.";
}
} // namespace

bool FindKnownHidDevices(HidOs* Os, std::uint32_t& NumberOfDevices) {
    std::unique_ptr<HidDeviceInfoSet> set = Os ? Os->Enumerate() : nullptr;
    std::uint32_t index = 0;
    // The table's size ends the enumeration too: interfaces beyond it are not listed.
    while (set && index < THidDeviceNames::Size) {
        EnumStep step = set->Interface(index);
        if (step.kind == EnumStep::Kind::End)
            break;
        if (step.kind == EnumStep::Kind::DetailFailed)
            return false;
        HIDDEVICENAME[index + 1] = std::move(step.path);
        ++index;
    }
    NumberOfDevices = index;
    return true;
}

THidDevices::THidDevices(QObject* Owner) : QObject(Owner), FOs(CurrentHidOs()) {
    HIDDEVICES = this;
    new DeviceChangeWatch(
        FOs, [this](const TMessage& Message) { OnDeviceMessage(Message); }, this); // owned by the table
}

THidDevices::~THidDevices() {
    for (const QPointer<THidDevice>& device : FHidDeviceList) {
        if (device)
            device->FHidDevices = nullptr;
    }
}

void THidDevices::CheckHidDevices() {
    FNumberOfHidDevices = 0;
    FindKnownHidDevices(FOs.get(), FNumberOfHidDevices);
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
    if (Message.Msg != WM_DEVICECHANGE || Message.WParam != DBT_DEVNODES_CHANGED)
        return false;
    const std::uint32_t before = FNumberOfHidDevices;
    for (int i = 0; i < 10; ++i)
        CheckHidDevices();
    if (FNumberOfHidDevices != before && FOnDeviceChange) {
        FOnDeviceChange(this);
        return true;
    }
    return false;
}

void THidDevices::OnDeviceMessage(const TMessage& Message) {
    CheckDeviceChange(Message);
}

} // namespace hid
