#pragma once
// Controller report payloads: builders and decoders (plain C++).
//
// Every payload is eight bytes (indices 0 to 7 of a THidData; byte 8 is never sent and never read). Byte 0 is
// the report kind; numbers of more than one byte are big-endian, signed ones two's complement.
//
// Status reports (kind 0x04) select their sub-kind by byte 7. The sub-kinds 0xC0-0xFF (motor output 2,
// coarse), 0x40-0x7F (digital outputs) and 0x30-0x3F (motor output 2, high byte) carry one byte value, and
// the controller puts it in payload byte 1; bytes 2 to 6 of these sub-kinds carry nothing.
#include "hid_os.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hal {

using hid::THidData;

inline constexpr std::uint8_t KIND_STATUS = 0x04;
inline constexpr std::uint8_t KIND_COMMAND = 0x05;  // sent
inline constexpr std::uint8_t KIND_POSITION = 0x05; // received
inline constexpr std::uint8_t KIND_TEXT = 0x06;
inline constexpr std::uint8_t KIND_WATCHDOG = 0xF0;

// Byte 7 of every watchdog report; the controller's firmware accepts a watchdog report only with this value.
inline constexpr std::uint8_t WD_MARKER = 0xA5;

// Byte 7 of a command report when slow control is asked for.
inline constexpr std::uint8_t SLOW_FLAG = 0x02;

// The command report: the high and low bytes of motor output 1, then of motor output 2.
THidData BuildCommandReport(std::uint8_t out1High, std::uint8_t out1Low, std::uint8_t out2High,
                            std::uint8_t out2Low, bool slow);

THidData BuildWatchdogReport();

// The reports that carry `text` (its bytes, UTF-8 as it stands), in sending order: the first holds the length
// modulo 256 and up to 6 bytes, every further one up to 7; an empty text is one report 06 00. Only a text
// that passes TextFitsOneCommand reaches the controller as it was meant.
std::vector<THidData> BuildTextReports(std::string_view text);

// The longest text the controller reads: the first text report's length byte counts to 255. A longer count
// would wrap, and the controller would take the reports that follow for new texts.
inline constexpr std::size_t MaxTextBytes = 255;

// Whether `text`, its bytes exactly as they are to be sent (a final CR included), fits that length byte.
// Every sender checks it and refuses a text that does not fit, sending none of it.
constexpr bool TextFitsOneCommand(std::string_view text) {
    return text.size() <= MaxTextBytes;
}

// The error for a text of `bytes` bytes that does not fit, e.g. "The text is 256 bytes long; the controller
// reads at most 255 bytes, a final CR included. Nothing was sent."
std::string TextTooLongMessage(std::size_t bytes);

// Status report sub-kinds, one type each.
struct ReportedOutputs { // byte 7 0x80-0xBF
    std::uint16_t out1 = 0;
    std::uint16_t out2 = 0;
    bool operator==(const ReportedOutputs&) const = default;
};
struct Output2Coarse { // byte 7 0xC0-0xFF; the reported motor output 2 is four times `value`
    std::uint8_t value = 0;
    bool operator==(const Output2Coarse&) const = default;
};
struct DigitalOutputs { // byte 7 0x40-0x7F
    std::uint8_t value = 0;
    bool operator==(const DigitalOutputs&) const = default;
};
struct Output2HighByte { // byte 7 0x30-0x3F
    std::uint8_t value = 0;
    bool operator==(const Output2HighByte&) const = default;
};
struct RaHighRes { // byte 7 0x00
    std::int32_t position = 0;
    bool operator==(const RaHighRes&) const = default;
};
struct DeHighRes { // byte 7 0x01
    std::int32_t position = 0;
    bool operator==(const DeHighRes&) const = default;
};
struct NoStatusField { // byte 7 0x02-0x2F
    bool operator==(const NoStatusField&) const = default;
};

using StatusFields = std::variant<NoStatusField, ReportedOutputs, Output2Coarse, DigitalOutputs,
                                  Output2HighByte, RaHighRes, DeHighRes>;

// Decodes a payload as a status report (the caller has checked byte 0 is KIND_STATUS).
StatusFields DecodeStatusReport(const THidData& payload);

// The two 24-bit unsigned axis positions of a position report (0 to 16 777 215, never negative).
struct Positions {
    std::int32_t ra = 0;
    std::int32_t de = 0;
    bool operator==(const Positions&) const = default;
};

// Decodes a payload as a position report (the caller has checked byte 0 is KIND_POSITION).
Positions DecodePositionReport(const THidData& payload);

// The text bytes of a received text report: bytes 1 to 7 up to the first 0 byte.
std::string DecodeTextReport(const THidData& payload);

// Bytes 0 to 7 each as two upper-case hex digits and a comma, e.g. "05,00,12,34,56,00,00,01," (24
// characters).
std::string ReportLine(const THidData& payload);

// One report log line, without its line break: the day fraction with 10 decimals and `decimalSeparator` in
// place of the point, then bytes 0 to 7 in upper-case hex right-aligned in two columns, comma-separated,
// e.g. "0.5000000000, 5, 0, 0, 0, A, 0, 0,14".
std::string ReportLogLine(double dayFraction, const THidData& payload, std::string_view decimalSeparator);

// The local time of day as a fraction of a day, from milliseconds since midnight (0 at midnight, 0.5 at
// noon).
double DayFraction(std::uint32_t msSinceMidnight);

// The log file name for a device list entry: the entry text plus ".log", made safe to create in the current
// directory. Path separators, characters not portable in file names (\ / : * ? " < > |) and control bytes
// become
// '_', and a leading '.' becomes '_', so the name never leaves the directory, never hides and never is "." or
// "..". Works on UTF-8 bytes; multi-byte characters are kept.
std::string SafeLogFileName(std::string_view entryText);

// The manual-mode text of a reported motor output: values above 10000 are shown as negative ("-" + (65536 -
// v)).
std::string ManualOutputText(std::uint16_t reported);

} // namespace hal
