#pragma once
// An optional listener on a connection: while it accepts data it keeps the last payload and fires its
// OnHidData. Attaching (SetHidDevice) puts it on the connection's list; a port detaches itself when it goes.

#include "device_change_message.h"
#include "hid_os.h"

#include <QObject>
#include <string>

namespace hid {

class THidDevice;

class THidDataPort : public QObject {
public:
    explicit THidDataPort(QObject* Owner);
    ~THidDataPort() override;

    // Detaches from the current connection and attaches to `Device` (none: only detach).
    void SetHidDevice(THidDevice* Device);
    THidDevice* HidDevice() const { return FHidDevice; }

    // Called by the connection for every report: when accepting, keeps the payload and fires OnHidData.
    void NewHidData(const THidData& Data);

    const THidData& AsHidData() const { return FData; }
    bool AcceptUSBData() const { return FAcceptUSBData; }
    void SetAcceptUSBData(bool Accept) { FAcceptUSBData = Accept; }
    const TNotifyEvent& OnHidData() const { return FOnHidData; }
    void SetOnHidData(TNotifyEvent Handler) { FOnHidData = std::move(Handler); }
    const std::string& About() const { return FAbout; }
    void SetAbout(const std::string& About) { FAbout = About; }

private:
    friend class THidDevice; // a connection that goes clears FHidDevice

    THidData FData{};
    THidDevice* FHidDevice = nullptr;
    TNotifyEvent FOnHidData;
    std::string FAbout;
    bool FAcceptUSBData = false;
};

} // namespace hid
