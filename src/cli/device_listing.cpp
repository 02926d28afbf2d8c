/*
 * Turns a scan's devices into a JSON array for scripts and maps a failed device choice to an exit
 * status. ListJson builds its text by appending and passes the text values through JsonString,
 * which adds the quotes and the escapes; numbers and booleans go in bare. No state is kept between
 * calls.
 */
#include "device_listing.h"

#include "text_escape.h"

#include <cstdio>

namespace cli {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // JSON is UTF-8: a byte that forms no whole character is written as the text \xNN, as the
            // other outputs show it, so the document stays valid.
            if (const std::size_t length = hal::Utf8CharLength(std::string_view(text).substr(i));
                length > 0) {
                out.append(text, i, length);
                // The loop's own ++i steps over the last byte: a three-byte character at i = 5
                // sets i to 7, and the next pass reads byte 8.
                i += length - 1;
            } else {
                char escaped[8];
                // The doubled backslash is JSON's escape for one: a stray byte FF is written as
                // \\xFF and reads back as the text \xFF.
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

std::string ListJson(const std::vector<hid::DeviceInfo>& devices, std::int32_t vendorParam) {
    std::string out = "[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const hid::DeviceInfo& d = devices[i];
        out += i == 0 ? "\n" : ",\n";
        out += "  {\"number\": " + std::to_string(d.number) + ", \"path\": " + JsonString(d.path) +
               ", \"opened\": " + (d.opened ? "true" : "false") +
               ", \"controller\": " + (hid::IsController(d, vendorParam) ? "true" : "false");
        // A device that could not be opened has only the four keys above, so a reader of the
        // output must look at "opened" before it expects the others.
        if (d.opened) {
            out += ", \"entry\": " + JsonString(hid::EntryText(d)) +
                   ", \"product\": " + JsonString(d.product) + ", \"serial\": " + JsonString(d.serial) +
                   ", \"vendorId\": " + std::to_string(d.vendorId) +
                   ", \"productId\": " + std::to_string(d.productId) +
                   ", \"inputReportLength\": " + std::to_string(d.caps.InputReportByteLength) +
                   ", \"outputReportLength\": " + std::to_string(d.caps.OutputReportByteLength) +
                   ", \"featureReportLength\": " + std::to_string(d.caps.FeatureReportByteLength);
        }
        out += "}";
    }
    return out + (devices.empty() ? "]" : "\n]");
}

int SelectionStatus(const hid::Selected& selected) {
    switch (selected.failure) {
    case hid::SelectionFailure::None:
        return EXIT_OK;
    case hid::SelectionFailure::NoDevice:
        return EXIT_NO_DEVICE;
    // CannotOpen leaves the switch for EXIT_ERROR, as a value outside the enumeration would, so
    // only None counts as success.
    case hid::SelectionFailure::CannotOpen:
        break;
    }
    return EXIT_ERROR;
}

} // namespace cli
