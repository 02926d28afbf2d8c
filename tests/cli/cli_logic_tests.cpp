// The command-line tool's plain logic: its command line, the device selection and listing, the lines it
// prints for reports, and the interval figures of the drive loop.
#include "cli_options.h"
#include "device_listing.h"
#include "drive_loop.h"
#include "gated_buffer.h"
#include "interval_stats.h"
#include "line_output.h"
#include "report_text.h"
#include "tick_reports.h"

#include <condition_variable>
#include <csignal>
#include <gmock/gmock.h>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using testsupport::GatedBuffer;

using namespace std::chrono_literals;
using cli::Command;
using cli::Options;
using cli::ParseCommandLine;
using ::testing::HasSubstr;

// Puts the program's name in front, as in argv, so that the tests write just the arguments that
// follow it.
Options Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "zenitrak-cli");
    return ParseCommandLine(args);
}

TEST(CliOptions, CommandsWithTheirOptionsInAnyOrder) {
    // Options may stand before or after the command. A bare --simulate selects the profile "demo";
    // another profile has to be joined with "=", so that in "--simulate list" the second word is
    // still the command.
    const Options list = Parse({"--json", "list", "--all", "--simulate"});
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.command, Command::List);
    EXPECT_TRUE(list.all && list.json);
    EXPECT_EQ(list.backend, cli::Backend::Simulated);
    EXPECT_EQ(list.simulationProfile, "demo");
    EXPECT_EQ(Parse({"--simulate=mount", "list"}).simulationProfile, "mount");
    EXPECT_EQ(Parse({"list", "--simulate=my mount.profile"}).simulationProfile, "my mount.profile");

    const Options monitor =
        Parse({"monitor", "--raw", "--log=a.log", "--seconds", "2.5", "--replay", "x.log"});
    EXPECT_EQ(monitor.error, "");
    EXPECT_TRUE(monitor.raw);
    EXPECT_EQ(monitor.logFile, "a.log");
    // Fractions of a second are kept as milliseconds: 2.5 becomes 2500.
    EXPECT_EQ(monitor.seconds, 2500ms);
    EXPECT_EQ(monitor.backend, cli::Backend::Replay);
    EXPECT_EQ(monitor.replayFile, "x.log");

    // "--" lets a text begin with a dash.
    const Options send = Parse({"--serial", "ZK-1", "send", "--cr", "--wait", "0.25", "--", "--help"});
    EXPECT_EQ(send.error, "");
    EXPECT_FALSE(send.help);
    EXPECT_EQ(send.text, "--help");
    EXPECT_TRUE(send.cr);
    EXPECT_EQ(send.wait, 250ms);
    EXPECT_EQ(send.device.serial, "ZK-1");

    const Options drive =
        Parse({"drive", "--out1", "-300", "--out2", "$7FFF", "--slow", "--seconds", "3", "--device", "2"});
    EXPECT_EQ(drive.error, "");
    // A value may begin with a dash: -300 belongs to --out1 and is not read as an option. A "$"
    // marks hexadecimal, and $7FFF is 32767, the largest output.
    EXPECT_EQ(drive.out1, std::int16_t{-300});
    EXPECT_EQ(drive.out2, 32767);
    EXPECT_TRUE(drive.slow);
    EXPECT_EQ(drive.seconds, 3000ms);
    EXPECT_EQ(drive.device.number, 2);
}

// Each row is a command line with a part of the message it must give. A command line is refused
// for an unknown word, an option that belongs to another command, a missing or surplus argument,
// or a value outside its range.
TEST(CliOptions, UnusableCommandLinesSayWhy) {
    const struct {
        std::vector<std::string> args;
        // A substring is enough, so a row can quote just the part that matters, such as the range
        // or the refused value.
        const char* reason;
    } cases[] = {
        {{}, "no command"},
        {{"lsit"}, "unknown command \"lsit\""},
        {{"list", "--bogus"}, "unknown option --bogus"},
        {{"list", "--raw"}, "--raw does not apply to list"},
        {{"monitor", "--cr"}, "--cr does not apply to monitor"},
        {{"list", "extra"}, "list takes no argument"},
        {{"send"}, "send needs the text"},
        {{"send", "a", "b"}, "send takes one text"},
        {{"drive", "--seconds", "1"}, "drive needs --out1"},
        {{"drive", "--out1", "5"}, "drive needs --seconds"},
        {{"drive", "--out1", "32768", "--seconds", "1"}, "--out1 needs an integer from -32768 to 32767"},
        {{"drive", "--out1", "abc", "--seconds", "1"}, "--out1 needs an integer"},
        {{"drive", "--out1", "1", "--seconds", "0"},
         "--seconds needs a number of seconds from 0.001 to 86400"},
        {{"drive", "--out1", "1", "--seconds", "86401"}, "from 0.001 to 86400, not \"86401\""},
        {{"drive", "--out1", "1", "--seconds", "0.0004"}, "from 0.001 to 86400, not \"0.0004\""},
        {{"list", "--any-vendor"}, "--any-vendor does not apply to list"},
        {{"send", std::string(256, 'x')},
         "send takes at most 255 bytes (with --cr's carriage return), not 256"},
        {{"send", std::string(255, 'x'), "--cr"}, "at most 255 bytes"},
        {{"monitor", "--seconds", "-1"}, "--seconds needs"},
        {{"monitor", "--seconds", "1e3"}, "--seconds needs"},
        {{"send", "x", "--wait"}, "--wait needs a value"},
        {{"list", "--all=yes"}, "--all takes no value"},
        {{"list", "--simulate", "--replay", "f"}, "cannot be combined"},
        {{"list", "--replay="}, "--replay needs the name"},
        {{"list", "--simulate="}, "--simulate= needs a simulation profile"},
        {{"list", "--simulate=mount", "--replay", "f"}, "cannot be combined"},
        {{"list", "--device", "0"}, "--device needs a device number from 1 to 127"},
        {{"list", "--device", "128"}, "--device needs a device number from 1 to 127"},
        {{"list", "--device", "1", "--serial", "x"}, "choose the device once"},
        {{"sync", "--ra", "5"}, "sync needs --ra and --dec"},
        {{"goto", "--dec", "5"}, "goto needs --ra and --dec"},
        {{"goto", "--ra", "24", "--dec", "0"}, "--ra needs hours from 0 to 24"},
        {{"goto", "--ra", "1", "--dec", "90.5"}, "--dec needs degrees from -90 to 90"},
        {{"track"}, "track needs --seconds"},
        {{"track", "--seconds", "1", "--rate", "stellar"}, "--rate needs sidereal, solar, lunar"},
        {{"park", "--rate", "solar"}, "--rate does not apply to park"},
        {{"list", "--site", "1,2"}, "--site does not apply to list"},
        {{"park", "--site", "181,0"}, "--site needs LON,LAT"},
        {{"park", "--site", "10"}, "--site needs LON,LAT"},
        {{"calibrate", "now"}, "calibrate takes no argument"},
    };
    for (const auto& c : cases) {
        // Names the row's arguments in a failure message, as the expectation itself stands in one
        // shared line.
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_THAT(Parse(c.args).error, HasSubstr(c.reason));
    }
}

TEST(CliOptions, HelpAndVersionNeedNoCommand) {
    // Help is asked for without a command, which would otherwise be the error "no command"; both
    // spellings have to leave the error empty.
    for (const char* help : {"--help", "-h"}) {
        EXPECT_TRUE(Parse({help}).help) << help;
        EXPECT_EQ(Parse({help}).error, "") << help;
    }
    EXPECT_EQ(Parse({"send", "--", "-h"}).text, "-h"); // after "--" it is a text
    EXPECT_FALSE(Parse({"send", "--", "-h"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
}

// The limit is 255 because the length travels in one byte. With --cr the text itself may have 254
// bytes: 254 + 1 = 255 fits, 255 + 1 = 256 does not.
TEST(CliOptions, TextsUpToTheControllersLengthByte) {
    // Bytes count, not characters; the carriage return of --cr counts too.
    const struct {
        std::string text;
        bool cr;
        bool fits;
    } cases[] = {
        {std::string(255, 'x'), false, true},
        {std::string(254, 'x'), true, true},
        {std::string(256, 'x'), false, false},
        {std::string(255, 'x'), true, false},
        {"\xE2\x82\xAC" + std::string(252, 'x'), false, true}, // a 3-byte character: 255 bytes
        {"\xE2\x82\xAC" + std::string(253, 'x'), false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"send", c.text};
        if (c.cr)
            args.push_back("--cr");
        SCOPED_TRACE(c.text.size());
        // The message is printed on failure, so a text refused for a reason other than its length
        // can be told apart.
        EXPECT_EQ(Parse(args).error.empty(), c.fits) << Parse(args).error;
    }
    // The counterpart of the refusal above: --any-vendor applies to drive, though not to list.
    EXPECT_TRUE(Parse({"drive", "--out1", "1", "--seconds", "1", "--any-vendor"}).anyVendor);
}

TEST(CliOptions, SecondsAndOutputsAsTyped) {
    // Zero is a valid number of seconds here, while drive refuses "--seconds 0" in the table
    // above: the lower limit of 0.001 comes from the option, not from this function.
    EXPECT_EQ(cli::ParseSeconds("0"), 0ms);
    // 1.0005 s is 1000.5 ms, and the half is rounded up to 1001.
    EXPECT_EQ(cli::ParseSeconds("1.0005"), 1001ms);
    EXPECT_EQ(cli::ParseSeconds("86400"), 86400000ms);
    // The whole text has to be a plain decimal number: no blank, unit, sign, comma or word, and
    // nothing above one day, 86400 s.
    for (const char* bad : {"", " 1", "1s", "-0.5", "86400.5", "nan", "inf", "1,5"})
        EXPECT_EQ(cli::ParseSeconds(bad), std::nullopt) << bad;
    // The lowest value a signed 16-bit output holds; one further and the text is refused rather
    // than wrapped.
    EXPECT_EQ(cli::ParseOutput("-32768"), std::int16_t{-32768});
    EXPECT_EQ(cli::ParseOutput("$FF"), std::int16_t{255});
    EXPECT_EQ(cli::ParseOutput("65535"), std::nullopt); // no wrapping, unlike the console's field
    EXPECT_EQ(cli::ParseOutput(""), std::nullopt);
}

TEST(CliOptions, MountCommandsAndTheirAngles) {
    // The values of --site and --dec begin with a dash and are still taken as values. The site is
    // given before the command and reads longitude first, then latitude.
    const Options go = Parse({"--site", "-70.4,-24.6", "goto", "--ra", "5:35:17.3", "--dec", "-5:23:28"});
    EXPECT_EQ(go.error, "");
    EXPECT_EQ(go.command, Command::Goto);
    // Minutes count as sixtieths and seconds as 3600ths: 5:35:17.3 is 5 + 0.58333 + 0.00481 =
    // 5.58814 hours.
    EXPECT_NEAR(*go.raHours, 5 + 35 / 60.0 + 17.3 / 3600.0, 1e-12);
    // The sign covers the whole angle, not just the degrees: -5:23:28 is -5.39111, not -5 +
    // 0.39111.
    EXPECT_NEAR(*go.decDeg, -(5 + 23 / 60.0 + 28 / 3600.0), 1e-12);
    EXPECT_EQ(go.site->longitudeDeg, -70.4);
    EXPECT_EQ(go.site->latitudeDeg, -24.6);
    EXPECT_TRUE(cli::IsMountCommand(go.command));
    EXPECT_FALSE(cli::IsMountCommand(Command::Drive));

    // An empty value marks a text that must be refused. "-0:30" is -0.5, so the sign must be taken
    // from the text: the number -0 alone would lose it. "+1:30:36" is 1 + 0.5 + 0.01 = 1.51.
    // Minutes and seconds stay below 60, a fraction is allowed in the last field alone, and
    // "90:00:01" is past the limit by one second of arc.
    const struct {
        const char* text;
        std::optional<double> value; // within -90 to 90
    } angles[] = {
        {"12.5", 12.5},   {"-0:30", -0.5}, {"+1:30:36", 1.51}, {"-0:00:36", -0.01}, {"90", 90.0},
        {"90:00:01", {}}, {"1:60", {}},    {"1:2:60", {}},     {"1.5:30", {}},      {"1:2:3:4", {}},
        {"--1", {}},      {"", {}},        {"1:", {}},         {"a", {}},           {" 1", {}},
    };
    for (const auto& a : angles) {
        SCOPED_TRACE(a.text);
        const auto parsed = cli::ParseSexagesimal(a.text, -90, 90);
        // Stops the test at a mismatch, so that the value below is dereferenced when both sides
        // have one.
        ASSERT_EQ(parsed.has_value(), a.value.has_value());
        if (a.value) {
            EXPECT_NEAR(*parsed, *a.value, 1e-12);
        }
    }

    // Runs a complete track command line, so the rate is checked as the command receives it. A
    // number in place of a name gives a custom rate in arcseconds per second; without --rate the
    // rate is sidereal.
    const auto rate = [](const char* text) {
        return Parse({"track", "--seconds", "1", "--rate", text}).rate;
    };
    EXPECT_EQ(rate("lunar").name, cli::RateName::Lunar);
    EXPECT_EQ(rate("solar").name, cli::RateName::Solar);
    EXPECT_EQ(rate("-7.5").name, cli::RateName::Custom);
    EXPECT_EQ(rate("-7.5").arcsecPerSecond, -7.5);
    EXPECT_EQ(Parse({"track", "--seconds", "1"}).rate.name, cli::RateName::Sidereal);
}

// Builds a listing entry without hardware. The path counts from 0 and the number from 1, so number
// 3 is /dev/hidraw2. An unopened device gets vendor 0 whatever is passed, as its identity could
// not be read. The caps are the in, out and feature lengths.
hid::DeviceInfo Device(std::uint16_t number, std::uint16_t vendor, std::string serial, bool opened = true) {
    hid::DeviceInfo d;
    d.number = number;
    d.path = "/dev/hidraw" + std::to_string(number - 1);
    d.opened = opened;
    d.vendorId = opened ? vendor : 0;
    d.productId = 0x5A4B;
    d.product = "Mount";
    d.serial = std::move(serial);
    d.caps = {9, 9, 0};
    return d;
}

TEST(DeviceCatalog, ListLinesAndJsonCarryTheConsolesEntry) {
    const auto controller = Device(3, 0x04D8, "");
    // An empty serial keeps its blank, as in the console's list.
    EXPECT_EQ(hid::ListLine(controller), "3\tMount  VID 04D8:5A4B\t/dev/hidraw2\tin 9 out 9 feature 0");
    // An unopened device shows neither name nor lengths, even though this entry carries both.
    EXPECT_EQ(hid::ListLine(Device(1, 0, "", false)), "1\t(cannot be opened)\t/dev/hidraw0");

    auto odd = Device(2, 0x1209, "a\"b\\c\x01");
    const std::string json = cli::ListJson({odd, controller}, 0x04D8);
    EXPECT_THAT(json, HasSubstr(R"("serial": "a\"b\\c\u0001")"));
    EXPECT_THAT(json,
                HasSubstr(R"("number": 3, "path": "/dev/hidraw2", "opened": true, "controller": true)"));
    // Whether an entry is a controller depends on the vendor passed in: 0x1209 differs from
    // 0x04D8, so this one is not.
    EXPECT_THAT(json, HasSubstr(R"("controller": false)"));
    EXPECT_EQ(cli::ListJson({}, 0x04D8), "[]");
}

TEST(DeviceCatalog, DeviceTextThatIsNotUtf8OrHoldsControlsIsEscaped) {
    // Strings come from the device as bytes: JSON stays valid UTF-8 and a listed line stays one line with
    // nothing a terminal would act on.
    auto device = Device(4, 0x04D8, "S\xFF\x80N");
    // The name mixes what may stay with what may not: a valid two-byte character, a tab, an escape
    // sequence that would clear a terminal, and at the end a lead byte without its second byte.
    device.product = "M\xC3\xA9ter\t\x1B[2J\xC3";
    const std::string json = cli::ListJson({device}, 0x04D8);
    // JSON has no escape for a raw byte, so the byte is written as the text \xFF, whose backslash
    // JSON then doubles.
    EXPECT_THAT(json, HasSubstr(R"("serial": "S\\xFF\\x80N")"));
    EXPECT_THAT(json, HasSubstr("\"product\": \"M\xC3\xA9ter\\u0009\\u001b[2J\\\\xC3\""));
    EXPECT_EQ(
        hid::ListLine(device),
        "4\tM\xC3\xA9ter\\t\\x1B[2J\\xC3 S\\xFF\\x80N VID 04D8:5A4B\t/dev/hidraw3\tin 9 out 9 feature 0");
    // Quotes stay as they are, unlike in QuoteText, since nothing encloses this text. A backslash
    // is doubled, so that a literal "\x07" in a name cannot be mistaken for an escaped byte.
    EXPECT_EQ(cli::EscapeText("say \"hi\"\r\x07\\"), "say \"hi\"\\r\\x07\\\\");
}

TEST(DeviceCatalog, TheOnlyControllerIsTheDefault) {
    const std::vector devices{Device(1, 0x1209, "K"), Device(2, 0x04D8, "A"), Device(3, 0, "", false)};
    // With an empty choice the single opened device of the vendor is taken. The vendor is compared
    // unshortened: 0x104D8 cut to 16 bits would be 0x04D8 and would wrongly find device 2.
    const auto selected = hid::SelectDevice(devices, {}, 0x04D8);
    ASSERT_NE(selected.device, nullptr);
    EXPECT_EQ(selected.device->number, 2);

    // A vendor parameter outside 16 bits matches nothing; not even an unopened device's 0 matches 0.
    EXPECT_EQ(cli::SelectionStatus(hid::SelectDevice(devices, {}, 0x104D8)), cli::EXIT_NO_DEVICE);
    const auto none = hid::SelectDevice(devices, {}, 0);
    EXPECT_EQ(none.device, nullptr);
    EXPECT_EQ(cli::SelectionStatus(none), cli::EXIT_NO_DEVICE);
    EXPECT_THAT(none.error, HasSubstr("no controller found (USB_Vendor_ID 0000)"));
}

TEST(DeviceCatalog, SeveralControllersNeedAChoice) {
    // Devices 1 and 2 share the vendor, so there is no default. Devices 1 and 3 share the serial
    // number across vendors, and device 4 cannot be opened.
    const std::vector devices{Device(1, 0x04D8, "A"), Device(2, 0x04D8, "B"), Device(3, 0x1209, "A"),
                              Device(4, 0, "", false)};
    const auto ambiguous = hid::SelectDevice(devices, {}, 0x04D8);
    EXPECT_EQ(cli::SelectionStatus(ambiguous), cli::EXIT_NO_DEVICE);
    EXPECT_THAT(ambiguous.error, HasSubstr("several controllers"));
    // The message lists the candidates, one indented line each, so that the user can pick a number
    // or serial number from it.
    EXPECT_THAT(ambiguous.error, HasSubstr("\n  1\tMount A VID 04D8:5A4B"));
    EXPECT_THAT(ambiguous.error, HasSubstr("\n  2\tMount B VID 04D8:5A4B"));

    // An explicit choice looks at the devices of every vendor, so serial "A" fits devices 1 and 3
    // and is ambiguous. An empty serial is still a choice: it finds nothing and does not fall back
    // to the default. Finding a device that cannot be opened gives EXIT_ERROR, not EXIT_NO_DEVICE.
    const struct {
        cli::DeviceChoice choice;
        int number; // 0: none chosen
        int status;
        const char* error;
    } cases[] = {
        {{.number = 2}, 2, cli::EXIT_OK, ""},
        {{.number = 3}, 3, cli::EXIT_OK, ""}, // any device, not only controllers
        {{.number = 9}, 0, cli::EXIT_NO_DEVICE, "no device with device number 9"},
        {{.number = 4}, 0, cli::EXIT_ERROR, "cannot be opened"},
        {{.serial = "B"}, 2, cli::EXIT_OK, ""},
        {{.serial = "A"}, 0, cli::EXIT_NO_DEVICE, "several devices with serial number \"A\""},
        {{.serial = ""}, 0, cli::EXIT_NO_DEVICE, "no device with serial number"},
        {{.path = "/dev/hidraw0"}, 1, cli::EXIT_OK, ""},
        {{.path = "/dev/hidraw9"}, 0, cli::EXIT_NO_DEVICE, "no device with device path /dev/hidraw9"},
    };
    for (const auto& c : cases) {
        const auto selected = hid::SelectDevice(devices, c.choice, 0x04D8);
        // Device numbers start at 1, so 0 can stand for no device.
        EXPECT_EQ(selected.device ? selected.device->number : 0, c.number);
        EXPECT_EQ(cli::SelectionStatus(selected), c.status);
        // For the successful rows the expected text is empty, which any string contains; there the
        // number and the status decide.
        EXPECT_THAT(selected.error, HasSubstr(c.error));
    }
}

// The bytes not given are zero. The list must not be longer than a THidData, since the copy does
// not check the length.
hid::THidData Payload(std::initializer_list<std::uint8_t> bytes) {
    hid::THidData data{};
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return data;
}

TEST(ReportText, EveryKindAndSubKindByName) {
    // The first byte is the kind; for a status report byte 7 selects the sub-kind. A 0x05 report
    // has three bytes per axis, high byte first and unsigned: FF FF FF is 16777215, while the
    // four-byte status positions are signed and FF FF FF FE is -2. An output up to 10000 stands as
    // it is and a larger word has 65536 taken off: 0x2711 is 10001, printed as -55535, and 0xFF9C
    // is 65436, printed as -100. A text ends at its first zero byte.
    const struct {
        hid::THidData payload;
        const char* line;
    } cases[] = {
        {Payload({0x05, 0x77, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF}), "position ra=256 de=16777215"},
        {Payload({0x04, 0x01, 0x2C, 0xFF, 0x9C, 0, 0, 0x85}), "status outputs out1=300 out2=-100"},
        {Payload({0x04, 0x27, 0x11, 0x27, 0x10, 0, 0, 0x80}), "status outputs out1=-55535 out2=10000"},
        {Payload({0x04, 25, 0, 0, 0, 0, 0, 0xC0}), "status output2-coarse value=25 out2=100"},
        {Payload({0x04, 0x05, 0, 0, 0, 0, 0, 0x40}), "status digital-outputs value=0x05"},
        {Payload({0x04, 0x01, 0, 0, 0, 0, 0, 0x3F}), "status output2-high-byte value=0x01"},
        {Payload({0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0x00}), "status ra-position ra=-2"},
        {Payload({0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0x01}), "status de-position de=-2"},
        {Payload({0x04, 1, 2, 3, 4, 0, 0, 0x2A}), "status none byte7=0x2A"},
        {Payload({0x06, 'H', 'i', 0x0D, 0x00, 'A', 'B', 'C'}), "text \"Hi\\r\""},
        {Payload({0x33, 0x00, 0xAB}), "other 33 00 AB 00 00 00 00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::DescribeReport(c.payload), c.line);
    EXPECT_EQ(cli::HexPayload(Payload({0x05, 0x0A, 0, 0, 0, 0, 0, 0x14})), "05 0A 00 00 00 00 00 14");
}

TEST(ReportText, TextIsQuotedSoEveryReportStaysOneLine) {
    EXPECT_EQ(cli::QuoteText("a\"b\\c\n\t\x01\x7F"), R"("a\"b\\c\n\t\x01\x7F")");
    EXPECT_EQ(cli::QuoteText("\xC3\xA9t\xC3\xA9"), "\"\xC3\xA9t\xC3\xA9\""); // whole characters stay
    EXPECT_EQ(cli::QuoteText("x\xC3"), R"("x\xC3")");                        // cut at the report's end
    EXPECT_EQ(cli::QuoteText("\xED\xA0\x80"), R"("\xED\xA0\x80")");          // a surrogate is no character
    EXPECT_EQ(cli::QuoteText("\xF0\x9F\x94\xAD\xC0\xAF"),
              "\"\xF0\x9F\x94\xAD\\xC0\\xAF\""); // overlong form escaped
}

TEST(ReportText, TheAnswerEndsAtItsCarriageReturn) {
    // Reports are joined without a separator: "RA 1 DE" and " 2" give "RA 1 DE 2". A report of
    // another kind adds nothing. After the carriage return the answer is closed, so neither the
    // "z" behind it nor the next report gets in.
    cli::TextAnswer answer;
    answer.Feed(Payload({0x05, 0, 0, 0, 'x'})); // not text
    answer.Feed(Payload({0x06, 'R', 'A', ' ', '1', ' ', 'D', 'E'}));
    EXPECT_FALSE(answer.Complete());
    EXPECT_EQ(answer.Text(), "RA 1 DE");
    answer.Feed(Payload({0x06, ' ', '2', 0x0D, 'z'}));
    answer.Feed(Payload({0x06, 'n', 'e', 'x', 't', 0x0D}));
    EXPECT_TRUE(answer.Complete());
    EXPECT_EQ(answer.Text(), "RA 1 DE 2");
}

TEST(ReportText, PositionsFollowBothResolutionsAsTheConsoleDoes) {
    cli::PositionTracker positions;
    // A status report with the outputs carries no position, so nothing is known after it.
    positions.Update(Payload({0x04, 0x01, 0x2C, 0, 0, 0, 0, 0x80}));
    EXPECT_FALSE(positions.Known());
    positions.Update(Payload({0x05, 0, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(positions.Ra(), 256);
    EXPECT_EQ(positions.De(), 16777215);
    // A status position updates one axis and leaves the other: De becomes the signed -2, Ra keeps
    // the 256 of the report before.
    positions.Update(Payload({0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0x01}));
    EXPECT_EQ(positions.Ra(), 256);
    EXPECT_EQ(positions.De(), -2);
    // The sign bit alone gives the smallest 32-bit value, so the four bytes are taken as signed
    // over their full range.
    positions.Update(Payload({0x04, 0x80, 0x00, 0x00, 0x00, 0, 0, 0x00}));
    EXPECT_EQ(positions.Ra(), std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(positions.Known());
}

TEST(IntervalStats, NearestRankPercentiles) {
    // Without intervals there is no percentile to give, so the summary prints the count alone.
    EXPECT_EQ(hid::FormatSummary(hid::IntervalStats().Summary()), "intervals 0");

    hid::IntervalStats stats;
    // 100 intervals: 97 of 10 ms, one each of 12, 13 and 25 ms, in no order.
    stats.Add(25ms);
    for (int i = 0; i < 97; ++i)
        stats.Add(10ms);
    stats.Add(13ms);
    stats.Add(12ms);
    const auto summary = stats.Summary();
    EXPECT_EQ(summary.count, 100u);
    EXPECT_EQ(summary.p50, 10ms);
    // Sorted, ranks 1 to 97 are 10 ms, rank 98 is 12, rank 99 is 13 and rank 100 is 25. The 99th
    // percentile is the value at rank 99 itself, with no interpolation towards 25.
    EXPECT_EQ(summary.p99, 13ms);
    EXPECT_EQ(summary.max, 25ms);
    EXPECT_EQ(hid::FormatSummary(summary), "intervals 100: p50 10.00 ms, p99 13.00 ms, max 25.00 ms");

    // With a single interval each percentile is that interval; microseconds survive as the
    // decimals of the printed milliseconds.
    hid::IntervalStats one;
    one.Add(std::chrono::microseconds(10'500));
    EXPECT_EQ(hid::FormatSummary(one.Summary()), "intervals 1: p50 10.50 ms, p99 10.50 ms, max 10.50 ms");
}

TEST(LineOutput, PostingNeverWaitsOnAStalledOutput) {
    GatedBuffer buffer;
    std::ostream stream(&buffer);
    // The limit of 2 is the number of lines that may wait. Past it Post refuses a line and returns
    // false instead of blocking the caller.
    cli::LineOutput lines(stream, 2);
    int accepted = 0;
    std::string expected; // the accepted lines, in order: whichever the writer took meanwhile
    for (int i = 0; i < 10; ++i) {
        const std::string line = "line " + std::to_string(i);
        if (lines.Post(line)) {
            ++accepted;
            expected += line + "\n";
        }
    }
    // Besides the two that wait, the writer may hold the batch it took (up to two) in its stalled write.
    EXPECT_GE(accepted, 2);
    EXPECT_LE(accepted, 4);
    // Each refused line is counted once, so accepted and dropped lines add up to the ten posted.
    EXPECT_EQ(lines.Dropped(), static_cast<std::uint64_t>(10 - accepted));
    buffer.Open();
    // The gate is opened first, because Finish has the waiting lines written out before it
    // returns. From then on Post takes no more lines.
    EXPECT_TRUE(lines.Finish());
    EXPECT_EQ(buffer.str(), expected);
    EXPECT_FALSE(lines.Post("after the end"));
}

TEST(LineOutput, AFailedOutputIsReported) {
    std::ostringstream stream;
    // A stream with badbit set refuses output, as a closed pipe would. The failure shows in the
    // result of Finish, since Post merely queues the line.
    stream.setstate(std::ios::badbit);
    cli::LineOutput lines(stream, 8);
    lines.Post("lost");
    EXPECT_FALSE(lines.Finish());
}

TEST(DriveLoop, NoDrivingTickAfterAStopOrALoss) {
    // Reports already waiting wake the loop when its first tick is due; the stop or loss that came with
    // them must still be seen before anything drives the motors.
    for (const bool loss : {false, true}) {
        SCOPED_TRACE(loss ? "loss" : "stop");
        hid::ReportInbox inbox;
        // An all-zero report is waiting before the drive starts, so the inbox already has
        // something to wake the loop with.
        inbox.Push({});
        if (loss)
            inbox.DeviceGone();
        else
            inbox.RequestStop(SIGTERM);
        std::vector<hid::THidData> sent;
        cli::DriveHooks hooks;
        // Records what would reach the device and reports success, so that the loop ends for the
        // stop or loss alone.
        hooks.send = [&](const hid::THidData& payload) {
            sent.push_back(payload);
            return true;
        };
        const cli::DriveOutcome outcome = cli::RunDrive({.out1 = 300, .duration = 2s}, inbox, hooks);
        EXPECT_EQ(outcome.stop, loss ? cli::DriveStop::DeviceLost : cli::DriveStop::Signal);
        // Not one driving tick went out, though a drive of 2 s was asked for.
        EXPECT_EQ(outcome.ticks, 0u);
        // A full stop is the pair of reports for both outputs at 0. These two must be the only
        // ones sent, and they are tried even after a loss.
        const auto fullStop = hid::TickReports(0, 0, false);
        EXPECT_THAT(sent, testing::ElementsAre(fullStop[0], fullStop[1]));
    }
}

TEST(DriveLoop, ATickLateByTheWatchdogsTimeEndsTheDrive) {
    // A write that stalls past the controller's watchdog time: the motors have stopped by themselves, and
    // driving on would restart them unasked.
    hid::ReportInbox inbox;
    int writes = 0;
    cli::DriveHooks hooks;
    hooks.send = [&](const hid::THidData&) {
        // One tick is two writes, so the second write completes the first tick. Held for 150 ms,
        // it makes the next tick at least 100 ms overdue, and that tick must not be sent.
        if (++writes == 2)
            std::this_thread::sleep_for(150ms);
        return true;
    };
    const cli::DriveOutcome outcome = cli::RunDrive({.out1 = 300, .duration = 2s}, inbox, hooks);
    EXPECT_EQ(outcome.stop, cli::DriveStop::Late);
    EXPECT_GE(outcome.late, 100ms);
    EXPECT_EQ(outcome.ticks, 1u);
    EXPECT_TRUE(outcome.fullStopSent);
    // Two writes for the one tick and two for the full stop; a driving tick after the delay would
    // make it six.
    EXPECT_EQ(writes, 4);
}

} // namespace
