/*
 * Turns the arguments into one Options value, with the first problem found as its error text.
 * ParseCommandLine walks the arguments once: a rule table says whether an option takes a value,
 * the small parsers convert and range-check it, and words that are not options are collected. Once
 * the command is known, it checks that the options belong to it, that the needed ones are there
 * and that at most one device was chosen. The parsers keep no state and answer bad text with an
 * empty optional, which the caller turns into a message.
 */
#include "cli_options.h"

#include "int_text.h"
#include "number_ranges.h"
#include "report_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

namespace cli {

const char* const Usage =
    "Usage: zenitrak-cli [option...] COMMAND [argument...]\n"
    "The mount controller from a shell or a script, over the console's HID layer.\n"
    "\n"
    "Commands:\n"
    "  list [--all] [--json]             the controllers as the console lists them (--all: every\n"
    "                                    HID device), with number, path and report lengths\n"
    "  monitor [--raw] [--log FILE] [--seconds S]\n"
    "                                    one line per incoming report, decoded or (--raw) in hex;\n"
    "                                    --log writes the console's report log (for --replay)\n"
    "  send TEXT [--cr] [--wait S]       send a text command (--cr appends a carriage return) and\n"
    "                                    print the answer up to its CR (default wait 2 s); at most\n"
    "                                    255 bytes with the CR\n"
    "  drive --out1 N [--out2 N] [--slow] [--any-vendor] --seconds S\n"
    "                                    the console's 10 ms watchdog and command loop for S\n"
    "                                    seconds, positions once a second, then a full stop;\n"
    "                                    only a controller (USB_Vendor_ID) unless --any-vendor\n"
    "\n"
    "Pointing and tracking (the mount loop; figures in the configuration's [mount] section,\n"
    "or [mount serial S] for another controller, [mount simulated PROFILE] for --simulate):\n"
    "  calibrate                         measure gain, dead band, slow factor, lag and backlash\n"
    "                                    of both axes with short moves, print and store them\n"
    "  sync --ra H --dec D               the mount points at RA H hours, Dec D degrees (J2000;\n"
    "                                    decimal or H:M:S / D:M:S); kept for later runs\n"
    "  goto --ra H --dec D               slew there; prints the error and the time taken\n"
    "  track [--rate R] --seconds S      follow the sky for S seconds (R: sidereal, solar, lunar\n"
    "                                    or arcseconds per second); prints the tracking error\n"
    "  park, unpark                      slew to the stored park position and stay parked\n"
    "                                    (also in later runs), or leave it\n"
    "  home                              the mount stands at home now (counterweight down, the\n"
    "                                    tube at the pole): store its counts as the home\n"
    "  --site LON,LAT                    the site in degrees, east and north positive; stored\n"
    "\n"
    "Device and backend:\n"
    "  --device N | --serial S | --path P  the device to use (default: the only controller)\n"
    "  --simulate[=PROFILE]  the simulated controller of the console's demo mode; PROFILE:\n"
    "                     demo (the default), mount (a realistic mount) or a profile file\n"
    "  --replay FILE      a device that plays back the report log FILE\n"
    "  --config FILE      the configuration file (default: the console's, from the variable\n"
    "                     zenitrakconf, else ~/.config/Zenitrak/zenitrak.ini); its\n"
    "                     USB_Vendor_ID tells which devices are controllers\n"
    "  -h, --help, --version\n"
    "\n"
    "Exit status: 0 done, 1 error (also a refused mount command), 2 usage, 3 no (single)\n"
    "controller, 4 device lost, write failed, tick late or mount fault, 5 no answer in time,\n"
    "128+N stopped by signal N (130 Ctrl+C, 143 SIGTERM).\n";

// Whole milliseconds, rounded to the nearest: "1.5" gives 1500 and "0.0004" gives 0. Zero is valid
// here; a caller that cannot use it has to refuse it itself, as --seconds does and --wait does
// not.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    // from_chars stops at the first character it cannot use, so end != last is what refuses "5s"
    // or "1e3" (the fixed format takes no exponent). It also reads "inf" and "nan"; a NaN would
    // pass both range comparisons, hence isfinite.
    if (text.empty() || ec != std::errc{} || end != last || !std::isfinite(value) || value < 0 ||
        value > 86400.0)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(value * 1000.0));
}

std::optional<std::int16_t> ParseOutput(const std::string& text) {
    std::int32_t value = 0;
    // Read as 32 bits and tested before the cast, so 40000 is refused instead of wrapping to
    // -25536.
    if (!params::TryStrToInt(text, value) || value < -32768 || value > 32767)
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

// The default label makes a command that is not listed count as no mount command, without a
// compiler warning: a new one for the mount loop must be added by hand.
bool IsMountCommand(Command command) {
    switch (command) {
    case Command::Calibrate:
    case Command::Sync:
    case Command::Goto:
    case Command::Track:
    case Command::Park:
    case Command::Unpark:
    case Command::Home:
        return true;
    default:
        return false;
    }
}

namespace {

// Plain decimal text with nothing before or after it: from_chars skips no blanks and takes no plus
// sign, so " 5" and "+5" give nothing. A minus is accepted, and the callers do their own range
// tests.
std::optional<double> ParseDecimal(std::string_view text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// Adds up to three parts, each divided by 60 once more than the one before; a text without a colon
// is just the first part. "-5:24:00" drops the sign, adds 5 + 24/60 + 0/3600 = 5.4 and gives -5.4.
// min and max themselves are accepted.
std::optional<double> ParseSexagesimal(const std::string& text, double min, double max) {
    std::string_view rest = text;
    // The sign is kept apart because it holds for the whole value: read as part of the degrees,
    // "-0:30" would lose it, as -0 + 0.5 is 0.5 and not -0.5.
    const bool negative = rest.starts_with('-');
    if (negative || rest.starts_with('+'))
        rest.remove_prefix(1);
    // Stops "--0:30": the part would read as -0, which the test for numbers below zero lets
    // through.
    if (rest.starts_with('-') || rest.starts_with('+'))
        return std::nullopt;
    double value = 0;
    double scale = 1;
    for (int part = 0; part < 3; ++part) {
        const std::size_t colon = rest.find(':');
        // Without a colon, substr(0, npos) is all that is left. After a final colon, as in "5:",
        // the next part is empty and ParseDecimal refuses it.
        const auto number = ParseDecimal(rest.substr(0, colon));
        // Minutes and seconds lie below 60; only the last part may have a fraction.
        if (!number || *number < 0 || (part > 0 && *number >= 60) ||
            (colon != std::string_view::npos && *number != std::floor(*number)))
            return std::nullopt;
        value += *number / scale;
        scale *= 60;
        if (colon == std::string_view::npos) {
            value = negative ? -value : value;
            // The limits apply to the complete signed sum, not to the first part: with a max of
            // 90, "90" passes and "90:00:01" does not.
            if (value < min || value > max)
                return std::nullopt;
            return value;
        }
        rest.remove_prefix(colon + 1);
    }
    // Reached only when a colon follows the third part too, as in "1:2:3:4".
    return std::nullopt;
}

std::optional<RateChoice> ParseRate(const std::string& text) {
    if (text == "sidereal")
        return RateChoice{RateName::Sidereal};
    if (text == "solar")
        return RateChoice{RateName::Solar};
    if (text == "lunar")
        return RateChoice{RateName::Lunar};
    // The names above must match exactly, so "Solar" ends up here and is refused as not being a
    // number.
    const auto value = ParseDecimal(text);
    if (!value || !params::InRange(params::ranges::kCustomRate, *value))
        return std::nullopt;
    return RateChoice{RateName::Custom, *value};
}

std::optional<SiteChoice> ParseSite(const std::string& text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    // The split is at the first comma, so in "10,50,3" the latitude would be "50,3", which
    // ParseDecimal refuses, as it does the blank in "10, 50".
    const auto longitude = ParseDecimal(std::string_view(text).substr(0, comma));
    const auto latitude = ParseDecimal(std::string_view(text).substr(comma + 1));
    if (!longitude || !latitude || !params::InRange(params::ranges::kLongitude, *longitude) ||
        !params::InRange(params::ranges::kLatitude, *latitude))
        return std::nullopt;
    return SiteChoice{*longitude, *latitude};
}

namespace {

// The inverse of CommandName below; the two lists have to stay in step.
std::optional<Command> CommandNamed(std::string_view name) {
    if (name == "list")
        return Command::List;
    if (name == "monitor")
        return Command::Monitor;
    if (name == "send")
        return Command::Send;
    if (name == "drive")
        return Command::Drive;
    if (name == "calibrate")
        return Command::Calibrate;
    if (name == "sync")
        return Command::Sync;
    if (name == "goto")
        return Command::Goto;
    if (name == "track")
        return Command::Track;
    if (name == "park")
        return Command::Park;
    if (name == "unpark")
        return Command::Unpark;
    if (name == "home")
        return Command::Home;
    return std::nullopt;
}

// Without a default label, a compiler that warns about unhandled enumerators can point here when a
// command is added. None leads to the empty string below.
const char* CommandName(Command command) {
    switch (command) {
    case Command::List:
        return "list";
    case Command::Monitor:
        return "monitor";
    case Command::Send:
        return "send";
    case Command::Drive:
        return "drive";
    case Command::Calibrate:
        return "calibrate";
    case Command::Sync:
        return "sync";
    case Command::Goto:
        return "goto";
    case Command::Track:
        return "track";
    case Command::Park:
        return "park";
    case Command::Unpark:
        return "unpark";
    case Command::Home:
        return "home";
    case Command::None:
        break;
    }
    return "";
}

// Which commands an option belongs to; global options belong to all.
struct OptionRule {
    bool takesValue = false;
    std::vector<Command> commands; // empty: every command
};

} // namespace

// args[0] is skipped. Problems are reported in error, which the caller has to look at before it
// uses the other fields, as these may be only partly set.
Options ParseCommandLine(const std::vector<std::string>& args) {
    Options options;
    // Keeps the first reason. Later checks rely on that: after "drive --out1 5 --seconds x" the
    // seconds are empty, and the complaint that --seconds is missing must not replace the one
    // about its value.
    const auto fail = [&](const std::string& reason) {
        if (options.error.empty())
            options.error = reason;
    };

    // A new option needs a row here and a branch in the chain below: without the row it is
    // unknown, without the branch it would be accepted and do nothing.
    const std::map<std::string, OptionRule, std::less<>> rules = {
        {"--help", {}},
        {"--version", {}},
        {"--simulate", {}},
        {"--replay", {true, {}}},
        {"--config", {true, {}}},
        {"--device", {true, {}}},
        {"--serial", {true, {}}},
        {"--path", {true, {}}},
        {"--all", {false, {Command::List}}},
        {"--json", {false, {Command::List}}},
        {"--raw", {false, {Command::Monitor}}},
        {"--log", {true, {Command::Monitor}}},
        {"--seconds", {true, {Command::Monitor, Command::Drive, Command::Track}}},
        {"--cr", {false, {Command::Send}}},
        {"--wait", {true, {Command::Send}}},
        {"--out1", {true, {Command::Drive}}},
        {"--out2", {true, {Command::Drive}}},
        {"--slow", {false, {Command::Drive}}},
        {"--any-vendor", {false, {Command::Drive}}},
        {"--ra", {true, {Command::Sync, Command::Goto}}},
        {"--dec", {true, {Command::Sync, Command::Goto}}},
        {"--rate", {true, {Command::Track}}},
        {"--site",
         {true,
          {Command::Calibrate, Command::Sync, Command::Goto, Command::Track, Command::Park, Command::Unpark,
           Command::Home}}},
    };

    std::vector<std::string> positional;
    std::vector<std::string> given; // option names in order, to check them against the command afterwards
    // Counts uses, not kinds: "--device 1 --device 2" is refused like "--device 1 --serial A",
    // while for a repeated option such as --log the last value holds.
    int selections = 0;
    bool endOfOptions = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!endOfOptions && arg == "-h") {
            options.help = true;
            continue;
        }
        // One dash does not make an option: "-5" or "-x" is a positional word. A text with two
        // dashes in front needs the end mark before it, as in "send -- --raw".
        if (endOfOptions || arg.size() < 2 || !arg.starts_with("--")) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto rule = rules.find(name);
        if (rule == rules.end()) {
            fail("unknown option " + name);
            continue;
        }
        std::string value;
        if (rule->second.takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // Taken whatever it looks like, which lets negative numbers through ("--dec
                // -5:24:00"); it also means that "--log --raw" names the log file "--raw".
                value = args[++i];
            } else {
                fail(name + " needs a value");
                continue;
            }
        } else if (equals != std::string::npos) {
            // In "--simulate mount list" the word mount is therefore taken as the command and
            // refused as unknown.
            if (name != "--simulate") { // the one option whose value is optional, and only after "="
                fail(name + " takes no value");
                continue;
            }
            value = arg.substr(equals + 1);
        }
        // Only names found in rules get here, so the lookup after the loop can use the result of
        // find without testing it.
        given.push_back(name);

        if (name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--simulate" || name == "--replay") {
            const Backend backend = name == "--simulate" ? Backend::Simulated : Backend::Replay;
            if (options.backend != Backend::Native && options.backend != backend)
                fail("--simulate and --replay cannot be combined");
            options.backend = backend;
            if (backend == Backend::Simulated) {
                // equals, not the value, tells the plain form from "--simulate=" with nothing
                // behind it: the first means demo, the second is an error.
                options.simulationProfile = equals == std::string::npos ? "demo" : value;
                if (value.empty() && equals != std::string::npos)
                    fail("--simulate= needs a simulation profile: demo, mount or a file");
            } else {
                options.replayFile = value;
                if (value.empty())
                    fail("--replay needs the name of a report log file");
            }
        } else if (name == "--config") {
            options.configLocation = value;
            if (value.empty())
                fail("--config needs a file name");
        } else if (name == "--device") {
            ++selections;
            std::int32_t number = 0;
            if (!params::TryStrToInt(value, number) || number < 1 || number > 127)
                fail("--device needs a device number from 1 to 127, not \"" + value + "\"");
            else
                options.device.number = static_cast<std::uint16_t>(number);
        } else if (name == "--serial") {
            ++selections;
            options.device.serial = value;
        } else if (name == "--path") {
            ++selections;
            options.device.path = value;
            if (value.empty())
                fail("--path needs a device path");
        } else if (name == "--all") {
            options.all = true;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--raw") {
            options.raw = true;
        } else if (name == "--log") {
            options.logFile = value;
            if (value.empty())
                fail("--log needs a file name");
        } else if (name == "--seconds") {
            options.seconds = ParseSeconds(value);
            // Zero covers times that round to it, such as 0.0004. The field stays empty when the
            // option is absent, which monitor accepts and drive and track refuse below.
            if (!options.seconds || options.seconds->count() == 0)
                fail("--seconds needs a number of seconds from 0.001 to 86400, not \"" + value + "\"");
        } else if (name == "--cr") {
            options.cr = true;
        } else if (name == "--wait") {
            const auto wait = ParseSeconds(value);
            if (!wait)
                fail("--wait needs a number of seconds from 0 to 86400, not \"" + value + "\"");
            else
                options.wait = *wait;
        } else if (name == "--out1" || name == "--out2") {
            // out1 keeps the optional, as drive must tell a missing --out1 from an output of 0;
            // out2 may be left out.
            const auto output = ParseOutput(value);
            if (!output)
                fail(name + " needs an integer from -32768 to 32767, not \"" + value + "\"");
            else if (name == "--out1")
                options.out1 = output;
            else
                options.out2 = *output;
        } else if (name == "--slow") {
            options.slow = true;
        } else if (name == "--any-vendor") {
            options.anyVendor = true;
        } else if (name == "--ra") {
            using params::ranges::kRightAscension;
            options.raHours = ParseSexagesimal(value, kRightAscension.min, kRightAscension.max);
            // The parser accepts max itself; this test refuses it, so the range is half open and a
            // full circle does not pass as a second form of 0 hours.
            if (!options.raHours || *options.raHours >= kRightAscension.max)
                fail("--ra needs hours from 0 to 24 (5.5 or 5:30:00), not \"" + value + "\"");
        } else if (name == "--dec") {
            using params::ranges::kDeclination;
            options.decDeg = ParseSexagesimal(value, kDeclination.min, kDeclination.max);
            if (!options.decDeg)
                fail("--dec needs degrees from -90 to 90 (-5.4 or -5:24:00), not \"" + value + "\"");
        } else if (name == "--rate") {
            const auto rate = ParseRate(value);
            if (!rate)
                fail("--rate needs sidereal, solar, lunar or arcseconds per second (" +
                     params::RangeText(params::ranges::kCustomRate) + "), not \"" + value + "\"");
            else
                options.rate = *rate;
        } else if (name == "--site") {
            options.site = ParseSite(value);
            if (!options.site)
                fail("--site needs LON,LAT in degrees (longitude " +
                     params::RangeText(params::ranges::kLongitude) + ", latitude " +
                     params::RangeText(params::ranges::kLatitude) + "), not \"" + value + "\"");
        }
    }
    // Ahead of the command checks, so that "--help" alone is not reported as a missing command. An
    // error from the loop above may still be set next to the flag.
    if (options.help || options.version)
        return options;

    if (positional.empty()) {
        fail("no command given (list, monitor, send, drive, calibrate, sync, goto, track, park, unpark or "
             "home)");
        return options;
    }
    const auto command = CommandNamed(positional.front());
    if (!command) {
        fail("unknown command \"" + positional.front() + "\"");
        return options;
    }
    options.command = *command;
    positional.erase(positional.begin());
    if (options.command == Command::Send) {
        if (positional.empty())
            fail("send needs the text to send");
        else
            options.text = positional.front();
        if (positional.size() > 1)
            fail("send takes one text; quote a text with blanks");
        // The controller reads a text by its one-byte length: a longer one would wrap it and turn the
        // following reports into texts of their own.
        const std::size_t bytes = options.text.size() + (options.cr ? 1 : 0);
        // Checked after the loop because --cr may follow the text. With the limit of 255 given in
        // the usage text, 255 bytes pass alone and fail with --cr as 256.
        if (bytes > hal::MaxTextBytes)
            fail("send takes at most " + std::to_string(hal::MaxTextBytes) + " bytes (with --cr's carriage " +
                 "return), not " + std::to_string(bytes));
    } else if (!positional.empty()) {
        fail(std::string(CommandName(options.command)) + " takes no argument \"" + positional.front() + "\"");
    }

    // Waits for the command, as options may come before it: in "--raw list", --raw is read before
    // list is known. An empty command list in the rule fits every command.
    for (const std::string& name : given) {
        const auto& commands = rules.find(name)->second.commands;
        if (!commands.empty() &&
            std::find(commands.begin(), commands.end(), options.command) == commands.end())
            fail(name + " does not apply to " + CommandName(options.command));
    }
    if (selections > 1)
        fail("choose the device once: --device, --serial or --path");
    if (options.command == Command::Drive) {
        if (!options.out1)
            fail("drive needs --out1");
        if (!options.seconds)
            fail("drive needs --seconds (there is no default)");
    }
    // Tests for an empty field, not for zero: right ascension 0 and declination 0 are valid
    // targets.
    if (options.command == Command::Sync || options.command == Command::Goto) {
        if (!options.raHours || !options.decDeg)
            fail(std::string(CommandName(options.command)) + " needs --ra and --dec");
    }
    if (options.command == Command::Track && !options.seconds)
        fail("track needs --seconds (there is no default)");
    return options;
}

} // namespace cli
