#pragma once
// One open HID interface on Windows. Opened for queries and writes it is a synchronous handle; opened for
// the report reader it is an overlapped handle with an event of its own that serves every read.

#include "hid_os.h"
#include "hid_windows_raii.h"

#include <memory>
#include <string>

namespace hid::windows_os {

class WindowsHidHandle : public HidHandle {
public:
    WindowsHidHandle(FileHandle file, EventHandle readEvent, OpenMode mode);

    bool GetAttributes(HidAttributes& attributes) override;
    bool GetProductString(std::string& utf8) override;
    bool GetSerialNumberString(std::string& utf8) override;
    bool GetCaps(HidCaps& caps) override;
    long Write(const std::uint8_t* data, std::size_t length) override;
    long Read(std::uint8_t* buffer, std::size_t length) override;

private:
    // Declared before the event: the event is closed first, then the device, as the reader does.
    FileHandle file_;
    EventHandle readEvent_;
    OpenMode mode_;
};

// Opens `path` (the 8-bit path of the device-setup service) for reading and writing, sharing both, or, for
// the reader, for reading with overlapped completion. nullptr when it cannot be opened.
std::unique_ptr<HidHandle> OpenHidPath(const std::string& path, OpenMode mode);

} // namespace hid::windows_os
