/*
 * Reads what the listed HID devices say about themselves and picks the one a command is to use.
 * ScanDevices enumerates, opens each path for a moment and stores the answers in DeviceInfo
 * records; SelectDevice then works on those records alone, without opening a device again. When a
 * choice is ambiguous, it shows the candidates with the same lines that ListLine builds for a
 * listing. Paths come from the shared HIDDEVICENAME table, so the enumeration has to run before
 * they are read.
 */
#include "device_catalog.h"

#include "device_entry.h"
#include "hid_device_scan.h"
#include "text_escape.h"

#include <cstdio>
#include <memory>

namespace hid {

Scan ScanDevices(HidOs& os) {
    Scan scan;
    std::uint32_t count = 0;
    // The loop below uses count even when complete comes back false, so a caller that needs a full
    // scan has to look at complete.
    scan.complete = FindKnownHidDevices(&os, count);
    for (std::uint32_t number = 1; number <= count; ++number) {
        DeviceInfo device;
        device.number = static_cast<std::uint16_t>(number);
        device.path = HIDDEVICENAME[number];
        // The handle lives only for this block and is released before the next device is opened. A
        // device that cannot be opened still gets a record, so the numbers in the list have no
        // gaps.
        if (const std::unique_ptr<HidHandle> handle = os.Open(device.path, OpenMode::ReadWrite)) {
            device.opened = true;
            HidAttributes attributes;
            if (handle->GetAttributes(attributes)) {
                device.vendorId = attributes.VendorID;
                device.productId = attributes.ProductID;
            }
            handle->GetProductString(device.product);
            handle->GetSerialNumberString(device.serial);
            handle->GetCaps(device.caps);
        }
        scan.devices.push_back(std::move(device));
    }
    return scan;
}

bool IsController(const DeviceInfo& device, std::int32_t vendorParam) {
    // The test of opened matters for a vendorParam of 0: a vendorId that was never read is also 0
    // and would match.
    return device.opened && std::int32_t{device.vendorId} == vendorParam;
}

std::string EntryText(const DeviceInfo& device) {
    if (!device.opened)
        return "(cannot be opened)";
    return hal::DeviceEntryText(device.product, device.serial, device.vendorId, device.productId);
}

std::string ListLine(const DeviceInfo& device) {
    // Device strings come from the device: escaped, so a tab, a line break or an escape sequence in them can
    // neither break the columns nor play on the terminal.
    std::string line = std::to_string(device.number) + "\t" + hal::EscapeText(EntryText(device)) + "\t" +
                       hal::EscapeText(device.path);
    if (device.opened) {
        line += "\tin " + std::to_string(device.caps.InputReportByteLength) + " out " +
                std::to_string(device.caps.OutputReportByteLength) + " feature " +
                std::to_string(device.caps.FeatureReportByteLength);
    }
    return line;
}

namespace {

std::string Listing(const std::vector<const DeviceInfo*>& devices) {
    std::string out;
    // Each entry brings its own leading line break, so the result can follow directly after the
    // colon of an error text.
    for (const DeviceInfo* d : devices)
        out += "\n  " + ListLine(*d);
    return out;
}

} // namespace

Selected SelectDevice(const std::vector<DeviceInfo>& devices, const DeviceChoice& choice,
                      std::int32_t vendorParam) {
    // These point into the caller's vector, and so does the device in the result: it is valid only
    // while that vector lives and is not changed.
    std::vector<const DeviceInfo*> candidates;
    std::string wanted;
    // Only one criterion counts, even if several are set: the number goes before the path, and the
    // path before the serial number.
    if (choice.number) {
        wanted = "device number " + std::to_string(*choice.number);
        for (const DeviceInfo& d : devices)
            if (d.number == *choice.number)
                candidates.push_back(&d);
    } else if (choice.path) {
        wanted = "device path " + *choice.path;
        for (const DeviceInfo& d : devices)
            if (d.path == *choice.path)
                candidates.push_back(&d);
    } else if (choice.serial) {
        wanted = "serial number " + hal::QuoteText(*choice.serial);
        // No serial number was read from an unopened device, so it cannot match here and the
        // outcome is NoDevice rather than CannotOpen.
        for (const DeviceInfo& d : devices)
            if (d.opened && d.serial == *choice.serial)
                candidates.push_back(&d);
    } else {
        for (const DeviceInfo& d : devices)
            if (IsController(d, vendorParam))
                candidates.push_back(&d);
        char vendor[16];
        std::snprintf(vendor, sizeof vendor, "%.4X", static_cast<unsigned>(vendorParam) & 0xFFFFu);
        if (candidates.empty()) {
            // Such a value is reported in decimal because the four hex digits would mislead: 65537
            // masked to 16 bits would read 0001.
            if (vendorParam < 0 || vendorParam > 0xFFFF)
                return {nullptr,
                        "no controller: USB_Vendor_ID " + std::to_string(vendorParam) +
                            " is no USB vendor identifier",
                        SelectionFailure::NoDevice};
            return {nullptr, std::string("no controller found (USB_Vendor_ID ") + vendor + ")",
                    SelectionFailure::NoDevice};
        }
        if (candidates.size() > 1)
            return {nullptr,
                    "several controllers; choose one with --device N, --serial S or --path P:" +
                        Listing(candidates),
                    SelectionFailure::NoDevice};
        return {candidates.front(), "", SelectionFailure::None};
    }
    if (candidates.empty())
        return {nullptr, "no device with " + wanted, SelectionFailure::NoDevice};
    if (candidates.size() > 1)
        return {nullptr,
                "several devices with " + wanted + "; choose one with --device N:" + Listing(candidates),
                SelectionFailure::NoDevice};
    // Only a choice by number or path can arrive here with an unopened device, since the serial
    // search skips those.
    if (!candidates.front()->opened)
        return {nullptr, "the device " + candidates.front()->path + " cannot be opened",
                SelectionFailure::CannotOpen};
    return {candidates.front(), "", SelectionFailure::None};
}

} // namespace hid
