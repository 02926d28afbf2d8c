#pragma once
// The operating-system services that the HID layer needs, as one small interface. The device table, the
// connection and the reader are written once against it; each platform (and the simulated bus) supplies one
// backend. Plain C++: no Qt here, so every backend builds and is tested on its own.
//
// Framing is fixed at this boundary: every report that crosses it starts with the report ID in byte 0
// (0 for devices without numbered reports), on every backend.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace hid {

// One report payload as it travels between the HID layer and the console: bytes 0 to 7 are the payload,
// byte 8 is never sent and reads 0 in received reports of nine bytes.
using THidData = std::array<std::uint8_t, 9>;

// The HID layer's exception; each raise carries a one-line English message.
class EUSBException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one enumeration step at a given index yields.
struct EnumStep {
    enum class Kind {
        Path,         // an interface exists at this index; `path` holds its path
        End,          // no interface at this index (or the enumeration call failed): the enumeration ends
        DetailFailed, // the interface exists but its detail (path) request failed
        Vanished,     // the interface went away since the enumeration began: it is skipped
    };
    Kind kind = Kind::End;
    std::string path;
    // What tells this device apart from one that later gets the same path (a node number the kernel
    // reused); empty where the path alone does.
    std::string identity;
};

// USB identifiers of a device (the HID attributes record).
struct HidAttributes {
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::uint16_t VersionNumber = 0;
};

// Report lengths of a device, in bytes including the report-ID byte (the HID capabilities record).
struct HidCaps {
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
    std::uint16_t FeatureReportByteLength = 0;
};

enum class OpenMode {
    ReadWrite, // queries and writes
    Read,      // the report reader's own handle
};

// One open device handle. Closing is the destructor's job (RAII); a handle never outlives what it needs
// of its backend.
class HidHandle {
public:
    virtual ~HidHandle() = default;
    HidHandle() = default;
    HidHandle(const HidHandle&) = delete;
    HidHandle& operator=(const HidHandle&) = delete;

    // Each returns false when the request fails; the output is then left as it was.
    virtual bool GetAttributes(HidAttributes& attributes) = 0;
    virtual bool GetProductString(std::string& utf8) = 0;
    virtual bool GetSerialNumberString(std::string& utf8) = 0;
    virtual bool GetCaps(HidCaps& caps) = 0;

    // One synchronous write of one output report (byte 0 the report ID). Returns the number of bytes the
    // device took, or -1 when the write failed.
    virtual long Write(const std::uint8_t* data, std::size_t length) = 0;

    // The identity of the device this handle is open on, in the form the enumeration gives it
    // (EnumStep::identity); empty where the backend has none.
    virtual std::string Identity() const { return {}; }

    // Blocks until one input report arrives and stores it framed (byte 0 the report ID), at most `length`
    // bytes. Returns the number of bytes stored, or -1 when the read failed (for example the device went
    // away).
    virtual long Read(std::uint8_t* buffer, std::size_t length) = 0;
};

// One enumeration of the present HID interfaces (the device information set); released by the destructor.
class HidDeviceInfoSet {
public:
    virtual ~HidDeviceInfoSet() = default;
    // The interface at `index`, counted from 0, in the platform's enumeration order.
    virtual EnumStep Interface(std::uint32_t index) = 0;
};

// The services of one platform.
class HidOs {
public:
    virtual ~HidOs() = default;

    virtual std::unique_ptr<HidDeviceInfoSet> Enumerate() = 0;
    // nullptr when the path cannot be opened in that mode.
    virtual std::unique_ptr<HidHandle> Open(const std::string& path, OpenMode mode) = 0;

    // Device-node changes. A backend either offers a descriptor that becomes readable on a change (the Qt
    // side watches it on the main thread and then calls ReadDeviceChanges), or calls the sink itself, from
    // any thread, once per added or removed device.
    virtual int DeviceChangeFd() { return -1; }
    // Drains what made the descriptor readable; returns the number of device additions and removals seen.
    virtual int ReadDeviceChanges() { return 0; }
    virtual void SetDeviceChangeSink(std::function<void()> sink) { (void)sink; }
};

// The backend in use by this process: the native one unless the process chose another at start
// (the simulated bus for tests and the demo mode).
std::shared_ptr<HidOs> CurrentHidOs();
void SetHidOs(std::shared_ptr<HidOs> os);
// The platform's own backend, picked by CMake (one file per platform).
std::shared_ptr<HidOs> MakeNativeHidOs();

} // namespace hid
