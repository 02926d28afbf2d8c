#include "hid_device.h"

#include "hid_data_port.h"
#include "hid_devices.h"
#include "qt_main_thread_dispatcher.h"

#include <QMessageBox>
#include <QString>
#include <algorithm>
#include <utility>

namespace hid {

namespace {

// The framing's own length: the report ID and 64 bytes; longer devices get a longer buffer.
constexpr std::size_t MinOutputReportSize = 65;
// The report ID and the eight payload bytes: a write that puts fewer on the device has failed.
constexpr long FullReportLength = 9;

TUsbErrorPresenter& UsbErrorPresenter() {
    static TUsbErrorPresenter presenter;
    return presenter;
}

void ShowMessageBox(const std::string& Text, const std::string& Title) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Title), QString::fromStdString(Text),
                    QMessageBox::Ok);
    box.exec();
}

std::string NotAvailable(std::uint16_t DeviceNr) {
    return "Device " + std::to_string(DeviceNr) + " is not available.";
}

} // namespace

TUsbErrorPresenter SetUsbErrorPresenter(TUsbErrorPresenter Presenter) {
    return std::exchange(UsbErrorPresenter(), std::move(Presenter));
}

void USB_ERROR(THidDevice* Device, const std::string& Message) {
    Device->Disconnect();
    const std::string title = "USB Error";
    if (const TUsbErrorPresenter& presenter = UsbErrorPresenter())
        presenter(Message, title);
    else
        ShowMessageBox(Message, title);
}

THidDevice::THidDevice(QObject* Owner) : QObject(Owner) {}

THidDevice::~THidDevice() {
    Disconnect();
    if (FHidDevices)
        FHidDevices->UnhookHidDevice(this);
    for (THidDataPort* port : FHidDataPortList)
        port->FHidDevice = nullptr;
}

void THidDevice::SetHidDevices(THidDevices* Devices) {
    if (FHidDevices)
        FHidDevices->UnhookHidDevice(this);
    if (Devices)
        Devices->HookHidDevice(this);
}

void THidDevice::Connect(std::uint16_t DeviceNr) {
    Disconnect();
    if (!FHidDevices)
        return;
    if (DeviceNr == 0 || DeviceNr > FHidDevices->GetNumberOfHidDevices())
        throw EUSBException(NotAvailable(DeviceNr));
    Capabilities = GetCapabilities(DeviceNr);

    const std::shared_ptr<HidOs>& os = FHidDevices->Os();
    std::unique_ptr<HidHandle> handle = os->Open(FHidDevices->GetDevicePath(DeviceNr), OpenMode::ReadWrite);
    if (!handle)
        throw EUSBException("Could not connect to device " + std::to_string(DeviceNr));
    RequireListedDevice(*handle, DeviceNr);
    FHandle = std::move(handle);
    FDeviceIndex = DeviceNr;
    FDevicePath = FHidDevices->GetDevicePath(FDeviceIndex);
    FDeviceIdentity = FHidDevices->GetDeviceIdentity(FDeviceIndex);
    FOutputReport.assign(std::max<std::size_t>(MinOutputReportSize, Capabilities.OutputReportByteLength), 0);

    std::shared_ptr<THidThread> reader = THidThread::Create(os, QtMainThreadDispatcher::Instance());
    reader->DataSize = Capabilities.InputReportByteLength;
    // Runs on the main thread; a report still under way when this connection goes is dropped there.
    reader->SetOnHidData([this, alive = std::weak_ptr<int>(FAlive)](const void* Sender, std::uint8_t ReportID,
                                                                    const THidData& Data) {
        if (alive.lock())
            NewHidData(Sender, ReportID, Data);
    });
    reader->SetDevicePath(FDevicePath);
    reader->Start();
    FReadThread = reader;
    FConnected = true;
}

HidCaps THidDevice::GetCapabilities(std::uint16_t DeviceNr) {
    const std::uint16_t count = FHidDevices ? FHidDevices->GetNumberOfHidDevices() : 0;
    if (DeviceNr > count)
        throw EUSBException(NotAvailable(DeviceNr));
    const std::string path = FHidDevices ? FHidDevices->GetDevicePath(DeviceNr) : std::string();
    const std::unique_ptr<HidHandle> handle =
        FHidDevices && FHidDevices->Os() ? FHidDevices->Os()->Open(path, OpenMode::ReadWrite) : nullptr;
    if (!handle)
        throw EUSBException("Could not open device " + std::to_string(DeviceNr));
    RequireListedDevice(*handle, DeviceNr);
    HidCaps caps;
    // Without its report lengths neither the reader nor a write could work with the device.
    if (!handle->GetCaps(caps))
        throw EUSBException("Could not read the capabilities of device " + std::to_string(DeviceNr));
    return caps;
}

void THidDevice::RequireListedDevice(const HidHandle& Handle, std::uint16_t DeviceNr) const {
    // The device may have gone since the last rescan and another may have been given its path: the number
    // no longer stands for anything present.
    const std::string listed = FHidDevices->GetDeviceIdentity(DeviceNr);
    if (!listed.empty() && Handle.Identity() != listed)
        throw EUSBException(NotAvailable(DeviceNr));
}

void THidDevice::Disconnect() {
    if (!FConnected)
        return;
    if (std::shared_ptr<THidThread> reader = FReadThread.lock())
        reader->GoAway();
    FReadThread.reset();
    FDevicePath.clear();
    FDeviceIdentity.clear();
    FDeviceIndex = 0;
    FHandle.reset();
    FConnected = false;
    if (FOnDisconnect)
        FOnDisconnect(this);
}

void THidDevice::DeviceListChange() {
    if (!FConnected)
        return;
    const std::uint16_t count = FHidDevices ? FHidDevices->GetNumberOfHidDevices() : 0;
    // The path and the identity: another device may have been given the path meanwhile.
    for (std::uint16_t number = 1; number <= count; ++number) {
        if (FHidDevices->GetDevicePath(number) == FDevicePath &&
            FHidDevices->GetDeviceIdentity(number) == FDeviceIdentity) {
            FDeviceIndex = number;
            return;
        }
    }
    Disconnect();
}

void THidDevice::NewHidData(const void* Sender, std::uint8_t ReportID, const THidData& Data) {
    (void)Sender;
    if (FOnHidData)
        FOnHidData(this, ReportID, Data);
    // A handler may detach ports meanwhile: never index past the list as it now is.
    for (qsizetype i = 0; i < FHidDataPortList.size(); ++i)
        FHidDataPortList[i]->NewHidData(Data);
}

bool THidDevice::SendData(std::uint8_t ReportID, const THidData& Data) {
    if (!GetConnected()) {
        USB_ERROR(this, "The USB device is not connected.");
        return false;
    }
    FOutputReport[0] = ReportID;
    std::copy_n(Data.begin(), 8, FOutputReport.begin() + 1);
    const long written = FHandle->Write(FOutputReport.data(), Capabilities.OutputReportByteLength);
    if (written <= 0) {
        USB_ERROR(this, "Unable to write to the USB device.");
        return false;
    }
    if (written < FullReportLength) {
        USB_ERROR(this, "Unable to write all bytes to the USB device.");
        return false;
    }
    return true;
}

bool THidDevice::SendInt64(std::int64_t Value) {
    THidData data{};
    const auto bits = static_cast<std::uint64_t>(Value);
    for (std::size_t i = 0; i < 8; ++i)
        data[i] = static_cast<std::uint8_t>(bits >> (8 * (7 - i)));
    return SendData(0, data);
}

} // namespace hid
