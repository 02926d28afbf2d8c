/*
 * Opens an HID interface by path and answers attribute, string, capability and report calls on it.
 * The open mode decides both the kind of handle and which transfer works: Write returns -1 unless
 * the mode is ReadWrite, Read returns -1 unless it is Read. The queries fill a local record or
 * buffer first and copy it out on success, so a failed one leaves the caller's output as it was.
 * Reads on one handle share a single event, so they must not overlap each other.
 */
#include "hid_windows_handle.h"

#include "hid_windows_text.h"

#include <array>
#include <cstdint>
#include <limits>

namespace hid::windows_os {

namespace {

// The string requests take a buffer of 256 UTF-16 units, its length given in bytes.
constexpr std::size_t StringUnits = 256;
constexpr ULONG StringBufferBytes = 512;
static_assert(StringUnits * sizeof(std::uint16_t) == StringBufferBytes);

using StringRequest = BOOLEAN(NTAPI*)(HANDLE, PVOID, ULONG);

bool RequestString(HANDLE device, StringRequest request, std::string& utf8) {
    // Zeroed, so units the request leaves unwritten act as the NUL that ends the text in
    // Utf16ToUtf8.
    std::array<std::uint16_t, StringUnits> units{};
    if (!request(device, units.data(), StringBufferBytes))
        return false;
    utf8 = Utf16ToUtf8(units.data(), units.size());
    return true;
}

} // namespace

WindowsHidHandle::WindowsHidHandle(FileHandle file, EventHandle readEvent, OpenMode mode)
    : file_(std::move(file)), readEvent_(std::move(readEvent)), mode_(mode) {}

bool WindowsHidHandle::GetAttributes(HidAttributes& attributes) {
    HIDD_ATTRIBUTES record{};
    record.Size = sizeof(record);
    if (!HidD_GetAttributes(file_.get(), &record))
        return false;
    attributes.VendorID = record.VendorID;
    attributes.ProductID = record.ProductID;
    attributes.VersionNumber = record.VersionNumber;
    return true;
}

bool WindowsHidHandle::GetProductString(std::string& utf8) {
    return RequestString(file_.get(), HidD_GetProductString, utf8);
}

bool WindowsHidHandle::GetSerialNumberString(std::string& utf8) {
    return RequestString(file_.get(), HidD_GetSerialNumberString, utf8);
}

bool WindowsHidHandle::GetCaps(HidCaps& caps) {
    // The owner frees the preparsed data on each return below, also when HidP_GetCaps fails.
    PreparsedData preparsed;
    if (!HidD_GetPreparsedData(file_.get(), preparsed.receive()))
        return false;
    HIDP_CAPS record{};
    if (HidP_GetCaps(preparsed.get(), &record) != HIDP_STATUS_SUCCESS)
        return false;
    caps.InputReportByteLength = record.InputReportByteLength;
    caps.OutputReportByteLength = record.OutputReportByteLength;
    caps.FeatureReportByteLength = record.FeatureReportByteLength;
    return true;
}

long WindowsHidHandle::Write(const std::uint8_t* data, std::size_t length) {
    // Writes go through the synchronous handle only; the reader's handle is overlapped.
    if (mode_ != OpenMode::ReadWrite || length > std::numeric_limits<DWORD>::max())
        return -1;
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, static_cast<DWORD>(length), &written, nullptr))
        return -1;
    return static_cast<long>(written);
}

long WindowsHidHandle::Read(std::uint8_t* buffer, std::size_t length) {
    if (mode_ != OpenMode::Read || length > std::numeric_limits<DWORD>::max())
        return -1;
    // The system writes to this stack record until the read ends, so no path may return while the
    // read is still pending.
    OVERLAPPED overlapped{};
    // ReadFile clears the event as it starts, so a signal left by a read that completed at once
    // cannot satisfy the next wait.
    overlapped.hEvent = readEvent_.get();
    DWORD count = 0;
    if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(length), nullptr, &overlapped)) {
        // ERROR_IO_PENDING means the read is under way; with another error there is nothing to
        // wait for.
        if (GetLastError() != ERROR_IO_PENDING)
            return -1;
        if (WaitForSingleObject(readEvent_.get(), INFINITE) != WAIT_OBJECT_0) {
            // The read must not outlive the caller's buffer: cancel it and let it finish before returning.
            CancelIoEx(file_.get(), &overlapped);
            GetOverlappedResult(file_.get(), &overlapped, &count, TRUE);
            return -1;
        }
    }
    // Also after a read that completed at once: the byte count of an overlapped read is its result's.
    if (!GetOverlappedResult(file_.get(), &overlapped, &count, FALSE))
        return -1;
    return static_cast<long>(count);
}

std::unique_ptr<HidHandle> OpenHidPath(const std::string& path, OpenMode mode) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (mode == OpenMode::ReadWrite) {
        // Without FILE_FLAG_OVERLAPPED the handle is synchronous, which is what lets Write pass no
        // OVERLAPPED and take the byte count straight from WriteFile.
        FileHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                    0, nullptr));
        if (!file)
            return nullptr;
        return std::make_unique<WindowsHidHandle>(std::move(file), EventHandle(), mode);
    }
    // The reader's event: automatic reset, not signalled, no name; made before the device is opened.
    EventHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!event)
        return nullptr;
    // Read access is enough because Write refuses this mode, and the overlapped flag matches the
    // OVERLAPPED that Read passes.
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr));
    if (!file)
        return nullptr;
    return std::make_unique<WindowsHidHandle>(std::move(file), std::move(event), mode);
}

} // namespace hid::windows_os
