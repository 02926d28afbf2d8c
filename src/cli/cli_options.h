#pragma once
// The command line of zenitrak-cli (plain C++): one command and its options, the device selection and the
// backend. Options may stand before or after the command; "--" ends them, so a text to send may begin
// with '-'. Every option also takes its value as --name=value.

#include "device_catalog.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Exit statuses, the same for every command (the man page lists them).
enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_ERROR = 1,     // a device that cannot be opened, a file that cannot be written, the configuration
    EXIT_USAGE = 2,     // the command line is unusable
    EXIT_NO_DEVICE = 3, // no controller, no such device, or several without a choice
    EXIT_LOST = 4,      // the device went, a write failed, or a full stop could not be sent
    EXIT_NO_ANSWER = 5, // send: no complete answer within the wait
    EXIT_SIGNAL_BASE = 128, // stopped by a signal: 128 + its number (130 Ctrl+C, 143 SIGTERM)
};

enum class Command { None, List, Monitor, Send, Drive, Calibrate, Sync, Goto, Track, Park, Unpark, Home };
// The commands that run the mount loop (calibrate to home).
bool IsMountCommand(Command command);

// track --rate: a named rate or a custom one in arcseconds per second of hour angle.
enum class RateName { Sidereal, Solar, Lunar, Custom };
struct RateChoice {
    RateName name = RateName::Sidereal;
    double arcsecPerSecond = 0.0; // Custom only
};

// --site LON,LAT in degrees, east and north positive.
struct SiteChoice {
    double longitudeDeg = 0.0;
    double latitudeDeg = 0.0;
};
enum class Backend { Native, Simulated, Replay };

// Which device a command talks to (--device N, --serial S, --path P); none given: the only controller.
using DeviceChoice = hid::DeviceChoice;

struct Options {
    Command command = Command::None;
    Backend backend = Backend::Native;
    std::string replayFile;
    // --simulate=PROFILE: a built-in profile's name or a file
    std::string simulationProfile = "demo";
    std::string configLocation; // --config: the configuration file (as the console's -i switch)
    DeviceChoice device;

    bool help = false;
    bool version = false;

    // list
    bool all = false;
    bool json = false;
    // monitor
    bool raw = false;
    std::string logFile;
    std::optional<std::chrono::milliseconds> seconds; // monitor (optional) and drive (required)
    // send
    std::string text;
    bool cr = false;
    std::chrono::milliseconds wait{2000};
    // drive
    std::optional<std::int16_t> out1;
    std::int16_t out2 = 0;
    bool slow = false;
    bool anyVendor = false; // drive a device of another vendor than USB_Vendor_ID, on the user's word
    // the mount commands
    std::optional<double> raHours; // sync, goto: J2000
    std::optional<double> decDeg;
    RateChoice rate;                // track
    std::optional<SiteChoice> site; // stored in the controller's section of the configuration file

    std::string error; // not empty: the command line is unusable, for this reason
};

Options ParseCommandLine(const std::vector<std::string>& args);

// A duration in seconds as typed: a decimal number, fraction allowed ("1", "0.5"), from 0 up to a day,
// rounded to milliseconds. std::nullopt for anything else.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text);

// A motor output as typed: an integer text (decimal or a prefixed base, as the console reads it) within
// -32768 to 32767. std::nullopt for anything else; unlike the console's field, nothing wraps.
std::optional<std::int16_t> ParseOutput(const std::string& text);

// An angle as typed: a decimal number or sexagesimal "D:M" / "D:M:S" (with a sign before D), within
// [min, max]. std::nullopt for anything else.
std::optional<double> ParseSexagesimal(const std::string& text, double min, double max);
// "sidereal", "solar", "lunar" or a number of arcseconds per second within params::ranges::kCustomRate.
std::optional<RateChoice> ParseRate(const std::string& text);
// "LON,LAT" in degrees: longitude -180 to 180 (east positive), latitude -90 to 90.
std::optional<SiteChoice> ParseSite(const std::string& text);

extern const char* const Usage;

} // namespace cli
