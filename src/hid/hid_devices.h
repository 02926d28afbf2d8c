#pragma once
// The device table: the HID interfaces present on the machine, numbered from 1 (the device number), with
// per-device queries, the list of connections that follow its rescans, and the device-change watch that
// rescans it when devices come and go. Main thread only.

#include "device_change_message.h"
#include "hid_device_scan.h"
#include "hid_os.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace hid {

class THidDevice;
class THidDevices;

// The device table object: the latest one created, and none once it has gone.
extern QPointer<THidDevices> HIDDEVICES;

class THidDevices : public QObject {
public:
    // Uses the backend current at creation. The count is 0 until the first CheckHidDevices.
    explicit THidDevices(QObject* Owner);
    ~THidDevices() override;

    // Rescan; then every hooked connection finds its device again or disconnects.
    void CheckHidDevices();
    std::uint16_t GetNumberOfHidDevices() const { return static_cast<std::uint16_t>(FNumberOfHidDevices); }
    // Empty for 0 and numbers above the count.
    std::string GetDevicePath(std::uint16_t DeviceNr) const;
    // What tells the device apart from a later one on the same path; empty as GetDevicePath is.
    std::string GetDeviceIdentity(std::uint16_t DeviceNr) const;

    // Each opens the device anew and closes it again. A number of 0 or above the count raises EUSBException.
    std::uint16_t GetVendorID(std::uint16_t DeviceNr) const;    // 0 when it cannot be read
    std::uint16_t GetProductID(std::uint16_t DeviceNr) const;   // 0 when it cannot be read
    std::string GetProductString(std::uint16_t DeviceNr) const; // empty when it cannot be read
    std::string
    GetSerialNumberString(std::uint16_t DeviceNr) const; // raises when the device cannot be opened

    // Hooking appends (a connection hooked twice is listed twice); unhooking removes the first entry.
    void HookHidDevice(THidDevice* Device);
    void UnhookHidDevice(THidDevice* Device);

    // Device-change watch: ten rescans per WM_DEVICECHANGE/DBT_DEVNODES_CHANGED message, then OnDeviceChange
    // when the present devices changed (not only their number). Returns true when it fired.
    bool CheckDeviceChange(const TMessage& Message);
    void OnDeviceMessage(const TMessage& Message);

    const TNotifyEvent& OnDeviceChange() const { return FOnDeviceChange; }
    void SetOnDeviceChange(TNotifyEvent Handler) { FOnDeviceChange = std::move(Handler); }
    const std::string& About() const { return FAbout; }
    void SetAbout(const std::string& About) { FAbout = About; }

    // The backend this table enumerates and opens devices with; connections use the same one.
    const std::shared_ptr<HidOs>& Os() const { return FOs; }

private:
    std::unique_ptr<HidHandle> OpenDevice(std::uint16_t DeviceNr) const;

    TNotifyEvent FOnDeviceChange;
    std::uint32_t FNumberOfHidDevices = 0;
    // Guarded: a connection that goes while still listed (hooked twice, unhooked once) is skipped.
    QList<QPointer<THidDevice>> FHidDeviceList;
    std::string FAbout;
    std::shared_ptr<HidOs> FOs;
};

} // namespace hid
