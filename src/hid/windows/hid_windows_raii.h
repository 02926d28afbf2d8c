#pragma once
// Owners for the system handles of the Windows backend: each closes its handle with the call that belongs
// to it when it goes, and never closes the handle's "invalid" value.

// The layer's own names of the device-change constants are declared before windows.h makes macros of them.
#include "device_change_message.h"

// clang-format off
// windows.h first: the device-setup and HID headers build on its types. The HID headers declare C functions
// without saying so to a C++ compiler.
#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <utility>

namespace hid::windows_os {

template <class Traits>
class UniqueWin {
public:
    using Value = typename Traits::Value;

    UniqueWin() = default;
    explicit UniqueWin(Value value) : value_(value) {}
    ~UniqueWin() { reset(); }
    UniqueWin(UniqueWin&& other) noexcept : value_(std::exchange(other.value_, Traits::Invalid())) {}
    UniqueWin& operator=(UniqueWin&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = std::exchange(other.value_, Traits::Invalid());
        }
        return *this;
    }
    UniqueWin(const UniqueWin&) = delete;
    UniqueWin& operator=(const UniqueWin&) = delete;

    Value get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::Invalid(); }
    void reset() {
        if (*this)
            Traits::Close(value_);
        value_ = Traits::Invalid();
    }
    // For calls that hand a new handle back through a pointer: the old one is closed first.
    Value* receive() {
        reset();
        return &value_;
    }

private:
    Value value_ = Traits::Invalid();
};

// A file or device opened with CreateFileA.
struct FileTraits {
    using Value = HANDLE;
    static Value Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Value value) { CloseHandle(value); }
};
// An event made with CreateEventA, which reports failure as NULL.
struct EventTraits {
    using Value = HANDLE;
    static Value Invalid() { return nullptr; }
    static void Close(Value value) { CloseHandle(value); }
};
struct DeviceInfoSetTraits {
    using Value = HDEVINFO;
    static Value Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Value value) { SetupDiDestroyDeviceInfoList(value); }
};
struct PreparsedDataTraits {
    using Value = PHIDP_PREPARSED_DATA;
    static Value Invalid() { return nullptr; }
    static void Close(Value value) { HidD_FreePreparsedData(value); }
};
struct WindowTraits {
    using Value = HWND;
    static Value Invalid() { return nullptr; }
    static void Close(Value value) { DestroyWindow(value); }
};

using FileHandle = UniqueWin<FileTraits>;
using EventHandle = UniqueWin<EventTraits>;
using DeviceInfoSet = UniqueWin<DeviceInfoSetTraits>;
using PreparsedData = UniqueWin<PreparsedDataTraits>;
using WindowHandle = UniqueWin<WindowTraits>;

} // namespace hid::windows_os
