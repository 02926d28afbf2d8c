#pragma once
// Unit hal: what the console knows about the controller, process-wide and touched on the main thread only,
// and the console's start-up.

#include "hid_os.h"
#include "report_log.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hal {

extern std::int32_t FULLSTOP;     // the value C_AN_OUT1_R starts with (full stop)
extern std::int32_t AN_OFFS;      // the value C_AN_OUT2_R starts with (analog offset)
extern std::int32_t TEL_RA;       // last RA axis position reported by the controller
extern std::int32_t TEL_DE;       // last DE axis position reported by the controller
extern std::uint8_t AN_OUT1_R;    // commanded motor output 1, high byte
extern std::uint8_t AN_OUT2_R;    // commanded motor output 1, low byte
extern std::uint8_t AN_OUT3_R;    // commanded motor output 2, high byte
extern std::uint8_t AN_OUT4_R;    // commanded motor output 2, low byte
extern std::uint8_t DIG_OUT_R;    // digital outputs as last reported
extern std::uint8_t STATE_R;      // byte 7 of the last report received
extern std::uint16_t C_AN_OUT1_R; // motor output 1 as reported, or as typed when leaving watchdog mode
extern std::uint16_t C_AN_OUT2_R; // motor output 2, likewise
extern std::array<std::string, 2> CONN_B;  // the two captions of B_connect: connect, disconnect
extern bool LOG;                           // the report log is on
extern ReportLogFile LOG_FILE;             // the report log file
extern std::vector<std::int32_t> DEVINDEX; // device number behind each entry of the device list
extern std::int32_t PREV_RA;               // RA position after the previous report
extern std::int32_t PREV_DE;               // DE position after the previous report
extern std::int32_t CNT_RA;   // next index of the graph's horizontal list that a status report writes
extern std::int32_t COUNT_RA; // control-timer ticks for which inv_RA has stayed ticked
extern std::int32_t COUNT_DE; // the same for inv_DE

// The console's start-up, run by the console window's FormCreate through DEV_INT. Each step runs only after
// the previous one succeeded; an error leaves the remaining steps undone and propagates.
void INIT();

// Sending. Every report passes SEND_DATA, the one gate: while the console's connection is not connected the
// report is dropped without a word; otherwise it is written at once (a failed write disconnects and shows
// "USB Error").
void SEND_DATA(hid::THidData DATA_R);
// The command report from AN_OUT1_R to AN_OUT4_R; LOW asks for slow control.
void SEND_COMMAND(bool LOW);
void SEND_WD();
// The text of Edit2 followed by ENDSTR, in as many text reports as it takes. A text the controller cannot
// read (TextFitsOneCommand) throws std::length_error and sends nothing.
void SEND_STR(const std::string& ENDSTR);

// A motor output as typed: the lenient integer conversion (0 for anything that is not a 32-bit whole
// number), then its low 16 bits as a signed value.
std::int16_t STRTOINTEGER(std::string_view STR);

} // namespace hal
