#include "hid_data_port.h"

#include "hid_device.h"

namespace hid {

THidDataPort::THidDataPort(QObject* Owner) : QObject(Owner) {}

// A port that goes leaves its connection's list, so no report ever reaches it afterwards.
THidDataPort::~THidDataPort() {
    SetHidDevice(nullptr);
}

void THidDataPort::SetHidDevice(THidDevice* Device) {
    if (FHidDevice)
        FHidDevice->FHidDataPortList.removeOne(this);
    FHidDevice = Device;
    if (FHidDevice)
        FHidDevice->FHidDataPortList.append(this);
}

void THidDataPort::NewHidData(const THidData& Data) {
    if (!FAcceptUSBData)
        return;
    FData = Data;
    if (FOnHidData)
        FOnHidData(this);
}

} // namespace hid
