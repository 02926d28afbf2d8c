/*
 * Reads the HID devices into a list of plain records, then filters, prints and selects from those
 * records without opening a device again. ScanDevices fills the records, and whether a device
 * could be opened decides what the other functions may say about it. SelectDevice gathers every
 * match before it judges, so no match and several matches each get their own message.
 */
#include "device_catalog.h"

#include "device_entry.h"
#include "hid_device_scan.h"
#include "report_text.h"

#include <cstdio>
#include <memory>

namespace cli {

Scan ScanDevices(hid::HidOs& os) {
    Scan scan;
    std::uint32_t count = 0;
    scan.complete = hid::FindKnownHidDevices(&os, count);
    // The name table is read from index 1 to `count`, and the index becomes the number that a
    // choice by number is compared with.
    for (std::uint32_t number = 1; number <= count; ++number) {
        DeviceInfo device;
        device.number = static_cast<std::uint16_t>(number);
        device.path = hid::HIDDEVICENAME[number];
        // A device that cannot be opened stays in the list with `opened` unset, so a choice by
        // number or path can say that it is there but cannot be opened. The handle lives only for
        // this block, so each device is closed before the next is tried.
        if (const std::unique_ptr<hid::HidHandle> handle = os.Open(device.path, hid::OpenMode::ReadWrite)) {
            device.opened = true;
            hid::HidAttributes attributes;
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

// The vendor of an unopened device was never read, so `opened` is tested first. The parameter is
// compared at full width: 70000 matches nothing, where cutting it to 16 bits would make it 4464.
bool IsController(const DeviceInfo& device, std::int32_t vendorParam) {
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
    std::string line =
        std::to_string(device.number) + "\t" + EscapeText(EntryText(device)) + "\t" + EscapeText(device.path);
    // Report lengths are known only for an opened device, so the line of any other ends after the
    // path.
    if (device.opened) {
        line += "\tin " + std::to_string(device.caps.InputReportByteLength) + " out " +
                std::to_string(device.caps.OutputReportByteLength) + " feature " +
                std::to_string(device.caps.FeatureReportByteLength);
    }
    return line;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
        // and pass for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // JSON is UTF-8: a byte that forms no whole character is written as the text \xNN, as the
            // other outputs show it, so the document stays valid.
            if (const std::size_t length = Utf8CharLength(std::string_view(text).substr(i)); length > 0) {
                out.append(text, i, length);
                // The loop's own increment steps over the last byte: a three-byte character at 4
                // moves `i` to 6 here and to 7 for the next round.
                i += length - 1;
            } else {
                char escaped[8];
                // The format puts two backslashes into the document: byte 0xFF becomes \\xFF,
                // which a JSON parser reads back as the text \xFF. A single one would be an
                // invalid escape.
                std::snprintf(escaped, sizeof escaped, "\\\\x%.2X", unsigned{byte});
                out += escaped;
            }
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned{byte});
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ListJson(const std::vector<DeviceInfo>& devices, std::int32_t vendorParam) {
    std::string out = "[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceInfo& d = devices[i];
        out += i == 0 ? "\n" : ",\n";
        out += "  {\"number\": " + std::to_string(d.number) + ", \"path\": " + JsonString(d.path) +
               ", \"opened\": " + (d.opened ? "true" : "false") +
               ", \"controller\": " + (IsController(d, vendorParam) ? "true" : "false");
        // These keys are left out for an unopened device, so a reader of the JSON must look at
        // "opened" before relying on them.
        if (d.opened) {
            out += ", \"entry\": " + JsonString(EntryText(d)) + ", \"product\": " + JsonString(d.product) +
                   ", \"serial\": " + JsonString(d.serial) + ", \"vendorId\": " + std::to_string(d.vendorId) +
                   ", \"productId\": " + std::to_string(d.productId) +
                   ", \"inputReportLength\": " + std::to_string(d.caps.InputReportByteLength) +
                   ", \"outputReportLength\": " + std::to_string(d.caps.OutputReportByteLength) +
                   ", \"featureReportLength\": " + std::to_string(d.caps.FeatureReportByteLength);
        }
        out += "}";
    }
    // An empty list gives "[]" on one line; otherwise the closing bracket stands on its own line.
    return out + (devices.empty() ? "]" : "\n]");
}

namespace {

// Each entry begins with its line break, so the result can be appended straight to a message that
// ends in a colon.
std::string Listing(const std::vector<const DeviceInfo*>& devices) {
    std::string out;
    for (const DeviceInfo* d : devices)
        out += "\n  " + ListLine(*d);
    return out;
}

} // namespace

// If several choices are set, the number goes before the path and the path before the serial. The
// vendor counts only when none is set, so an explicit choice can return a device that is no
// controller. The returned pointer leads into `devices`, which must outlive it and stay unchanged.
Selected SelectDevice(const std::vector<DeviceInfo>& devices, const DeviceChoice& choice,
                      std::int32_t vendorParam) {
    std::vector<const DeviceInfo*> candidates;
    std::string wanted;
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
        wanted = "serial number " + JsonString(*choice.serial);
        // Serials are read only from opened devices, so the others are passed over here.
        for (const DeviceInfo& d : devices)
            if (d.opened && d.serial == *choice.serial)
                candidates.push_back(&d);
    } else {
        for (const DeviceInfo& d : devices)
            if (IsController(d, vendorParam))
                candidates.push_back(&d);
        char vendor[16];
        // Four hex digits, as vendor identifiers are usually written: 4660 shows as 1234. The mask
        // would show -1 as FFFF, so values outside 16 bits get a message of their own below, in
        // decimal.
        std::snprintf(vendor, sizeof vendor, "%.4X", static_cast<unsigned>(vendorParam) & 0xFFFFu);
        if (candidates.empty()) {
            if (vendorParam < 0 || vendorParam > 0xFFFF)
                return {nullptr,
                        "no controller: USB_Vendor_ID " + std::to_string(vendorParam) +
                            " is no USB vendor identifier",
                        EXIT_NO_DEVICE};
            return {nullptr, std::string("no controller found (USB_Vendor_ID ") + vendor + ")",
                    EXIT_NO_DEVICE};
        }
        if (candidates.size() > 1)
            return {nullptr,
                    "several controllers; choose one with --device N, --serial S or --path P:" +
                        Listing(candidates),
                    EXIT_NO_DEVICE};
        // No test of `opened` is needed on this path, since IsController accepts only opened
        // devices.
        return {candidates.front(), "", EXIT_OK};
    }
    if (candidates.empty())
        return {nullptr, "no device with " + wanted, EXIT_NO_DEVICE};
    // Devices can share a serial, so the message points to the number, which the scan gives out
    // one per device.
    if (candidates.size() > 1)
        return {nullptr,
                "several devices with " + wanted + "; choose one with --device N:" + Listing(candidates),
                EXIT_NO_DEVICE};
    // Reached with a choice by number or path. The device exists, so the status is EXIT_ERROR and
    // not EXIT_NO_DEVICE.
    if (!candidates.front()->opened)
        return {nullptr, "the device " + candidates.front()->path + " cannot be opened", EXIT_ERROR};
    return {candidates.front(), "", EXIT_OK};
}

} // namespace cli
