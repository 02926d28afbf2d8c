#pragma once
// The connection to one device of the device table: reads the device's report lengths, keeps a write
// handle, runs a report reader, passes every incoming report on to OnHidData and the attached data ports,
// and writes output reports. It follows the table's rescans: a renumbered device keeps its connection,
// a vanished one disconnects it. Main thread only.

#include "device_change_message.h"
#include "hid_os.h"
#include "hid_thread.h"

#include <QList>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hid {

class THidDevices;
class THidDataPort;

class THidDevice : public QObject {
public:
    explicit THidDevice(QObject* Owner);
    ~THidDevice() override;

    // Unhooks from the current table, then hooks to `Devices` (none: only unhook).
    void SetHidDevices(THidDevices* Devices);
    THidDevices* HidDevices() const { return FHidDevices; }

    // Ends a live connection first (OnDisconnect fires), then connects to device number `DeviceNr`.
    // Without a table nothing more happens. Raises EUSBException and stays disconnected on failure.
    virtual void Connect(std::uint16_t DeviceNr);
    // Stops the reader (without waiting for it), closes the write handle and fires OnDisconnect; nothing
    // when not connected.
    virtual void Disconnect();
    // One synchronous write of one output report: byte 0 the report ID, bytes 1 to 8 Data bytes 0 to 7,
    // the rest zero, the device's output report length in all. On failure it disconnects, shows
    // "USB Error" and returns false.
    virtual bool SendData(std::uint8_t ReportID, const THidData& Data);
    // Sends the value's eight bytes, most significant first, as the payload of report 0.
    virtual bool SendInt64(std::int64_t Value);

    bool GetConnected() const { return FConnected; }
    std::uint16_t DeviceIndex() const { return FDeviceIndex; }
    const std::string& DevicePath() const { return FDevicePath; }
    // The write handle; null when none is open.
    const HidHandle* Handle() const { return FHandle.get(); }
    // Report lengths as read by the last Connect that got that far.
    HidCaps Capabilities;

    // Called by the table after each rescan: follow the device's new number or disconnect.
    void DeviceListChange();
    // Main thread, from the reader: passes a report on to OnHidData (with this connection as sender), then
    // to every attached data port.
    void NewHidData(const void* Sender, std::uint8_t ReportID, const THidData& Data);
    // The device's report lengths; raises EUSBException when the number is above the count or the device
    // cannot be opened or asked.
    HidCaps GetCapabilities(std::uint16_t DeviceNr);

    const THidDataEvent& OnHidData() const { return FOnHidData; }
    void SetOnHidData(THidDataEvent Handler) { FOnHidData = std::move(Handler); }
    const TNotifyEvent& OnDisconnect() const { return FOnDisconnect; }
    void SetOnDisconnect(TNotifyEvent Handler) { FOnDisconnect = std::move(Handler); }
    const std::string& About() const { return FAbout; }
    void SetAbout(const std::string& About) { FAbout = About; }

private:
    // Raises EUSBException when the open handle is not on the device the table lists under the number.
    void RequireListedDevice(const HidHandle& Handle, std::uint16_t DeviceNr) const;
    friend class THidDevices;  // hooking sets FHidDevices
    friend class THidDataPort; // attaching edits FHidDataPortList

    TNotifyEvent FOnDisconnect;
    THidDevices* FHidDevices = nullptr;
    QList<THidDataPort*> FHidDataPortList;
    bool FConnected = false;
    std::uint16_t FDeviceIndex = 0;
    // The reader started by the last Connect, held weakly: it frees itself when it ends.
    std::weak_ptr<THidThread> FReadThread;
    THidDataEvent FOnHidData;
    std::string FDevicePath;
    std::string FDeviceIdentity; // the device's identity in the table when it was connected
    std::unique_ptr<HidHandle> FHandle;
    std::string FAbout;
    // The output report, allocated at Connect; bytes beyond the payload stay zero.
    std::vector<std::uint8_t> FOutputReport;
    // Lets a late hand-off from a reader see that this connection has gone.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// Disconnects `Device`, then shows `Message` in a modal box titled "USB Error"; returns when it is closed.
void USB_ERROR(THidDevice* Device, const std::string& Message);

// Shows a message to the user and returns when the user has seen it. The default is a modal box with an
// OK button; tests install a recorder.
using TUsbErrorPresenter = std::function<void(const std::string& Text, const std::string& Title)>;
// Installs `Presenter` (none: the default) and returns the one in use before.
TUsbErrorPresenter SetUsbErrorPresenter(TUsbErrorPresenter Presenter);

} // namespace hid
