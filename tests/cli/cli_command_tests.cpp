// The four commands against the simulated controller of the demo mode, in-process: what they print, what
// they write to the controller, and their exit statuses, on every way they end. Every wait is for a
// condition; nothing is timed.
#include "cli_options.h"
#include "command_run.h"
#include "commands.h"
#include "demo_bus.h"
#include "device_link.h"
#include "device_listing.h"
#include "device_specs.h"
#include "drive_loop.h"
#include "gated_buffer.h"
#include "replay_bus.h"
#include "report_text.h"
#include "temp_env.h"
#include "wait_for.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using testsupport::GatedBuffer;

// A match of an ECMAScript regular expression anywhere in the text; GoogleTest's own regular expressions are
// only a simple subset on Windows.
MATCHER_P(HasMatch, pattern, "contains a match of " + std::string(pattern)) {
    return std::regex_search(arg, std::regex(pattern));
}

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

const Bytes Watchdog{0, 0xF0, 0, 0, 0, 0, 0, 0, 0xA5};
const Bytes FullStop{0, 0x05, 0, 0, 0, 0, 0, 0, 0};

using testsupport::WaitFor;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Commands : public ::testing::Test {
protected:
    int Run(std::vector<std::string> args) {
        return clitest::RunCommandLine(*demo.Bus(), vendorParam, inbox, std::move(args), out, err);
    }

    hid::sim::SimDevice& Controller() { return *demo.Controller()->Device(); }

    std::vector<Bytes> Writes() {
        std::vector<Bytes> writes;
        for (const auto& write : Controller().Writes())
            writes.push_back(write.bytes);
        return writes;
    }

    // Every write but the last two is a tick (the watchdog report, then `command`); the last two are the
    // full stop.
    void ExpectTicksThenFullStop(const Bytes& command) {
        const auto writes = Writes();
        ASSERT_GE(writes.size(), 4u);
        ASSERT_EQ(writes.size() % 2, 0u);
        for (std::size_t i = 0; i + 2 < writes.size(); i += 2) {
            ASSERT_EQ(writes[i], Watchdog) << "write " << i;
            ASSERT_EQ(writes[i + 1], command) << "write " << i + 1;
        }
        EXPECT_EQ(writes[writes.size() - 2], Watchdog);
        EXPECT_EQ(writes.back(), FullStop);
    }

    // Runs `action` on another thread once the controller has taken `writes` reports.
    void AfterWrites(std::size_t writes, std::function<void()> action) {
        helper = std::thread([this, writes, action = std::move(action)] {
            WaitFor([&] { return Controller().Writes().size() >= writes; });
            action();
        });
    }

    void TearDown() override {
        if (helper.joinable())
            helper.join();
    }

    testsupport::TempEnv env;
    sim::DemoBus demo{sim::SimulatedController::Options{.keepWriteRecord = true}};
    std::int32_t vendorParam = 0x04D8;
    std::shared_ptr<hid::ReportInbox> inbox = std::make_shared<hid::ReportInbox>();
    std::ostringstream out;
    std::ostringstream err;
    std::thread helper;
};

TEST_F(Commands, ListShowsTheControllersOrEveryDevice) {
    EXPECT_EQ(Run({"list"}), cli::EXIT_OK);
    EXPECT_EQ(out.str(),
              "2\tMount controller (simulated) ZK-SIM-0001 VID 04D8:5A4B\tsim:/hid/mount-controller"
              "\tin 9 out 9 feature 0\n");

    EXPECT_EQ(Run({"list", "--all"}), cli::EXIT_OK);
    EXPECT_THAT(Lines(out.str()), ElementsAre(HasSubstr("1\tKeypad (simulated) KP-0001 VID 1209:0C0B"),
                                              HasSubstr("2\tMount controller (simulated)")));

    EXPECT_EQ(Run({"list", "--json"}), cli::EXIT_OK);
    EXPECT_THAT(out.str(), HasSubstr(R"("serial": "ZK-SIM-0001")"));
    EXPECT_THAT(out.str(), Not(HasSubstr("Keypad")));

    // The configured vendor decides what a controller is.
    vendorParam = sim::UnrelatedVendorId;
    EXPECT_EQ(Run({"list"}), cli::EXIT_OK);
    EXPECT_THAT(out.str(), HasSubstr("Keypad"));
    EXPECT_THAT(out.str(), Not(HasSubstr("Mount")));

    demo.UnplugController();
    vendorParam = 0x04D8;
    EXPECT_EQ(Run({"list"}), cli::EXIT_OK);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "zenitrak-cli: no controller found\n");
    EXPECT_EQ(Run({"list", "--json"}), cli::EXIT_OK);
    EXPECT_EQ(out.str(), "[]\n");
}

TEST_F(Commands, SendWritesTheTextReportsAndPrintsTheAnswer) {
    EXPECT_EQ(Run({"send", "VER", "--cr", "--wait", "30"}), cli::EXIT_OK);
    EXPECT_EQ(out.str(), "Zenitrak mount controller (simulated) 1.0\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_THAT(Writes(), ElementsAre(Bytes{0, 0x06, 4, 'V', 'E', 'R', 0x0D, 0, 0}));

    // Without --cr the text is whole by its length byte; seven bytes take two reports.
    Controller().ClearWrites();
    EXPECT_EQ(Run({"send", "  pos  ", "--wait", "30"}), cli::EXIT_OK);
    EXPECT_EQ(out.str(), "RA 0 DE 0\n");
    EXPECT_THAT(Writes(), ElementsAre(Bytes{0, 0x06, 7, ' ', ' ', 'p', 'o', 's', ' '},
                                      Bytes{0, 0x06, ' ', 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(Run({"send", "HELLO", "--wait", "30"}), cli::EXIT_OK);
    EXPECT_EQ(out.str(), "ERR\n");
}

TEST_F(Commands, SendWithoutAnAnswerOrAControllerFails) {
    // The keypad never answers.
    EXPECT_EQ(Run({"--device", "1", "send", "AT", "--wait", "0.05"}), cli::EXIT_NO_ANSWER);
    EXPECT_EQ(out.str(), "");
    EXPECT_THAT(err.str(), HasSubstr("no answer within 0.050 s"));

    hid::sim::Faults faults;
    faults.write = true;
    Controller().SetFaults(faults);
    EXPECT_EQ(Run({"send", "AT"}), cli::EXIT_LOST);
    EXPECT_THAT(err.str(), HasSubstr("Unable to write to the USB device."));

    demo.UnplugController();
    EXPECT_EQ(Run({"send", "AT"}), cli::EXIT_NO_DEVICE);
    EXPECT_THAT(err.str(), HasSubstr("no controller found (USB_Vendor_ID 04D8)"));
}

TEST_F(Commands, MonitorPrintsEachReportAndLogsItForReplay) {
    EXPECT_EQ(Run({"monitor", "--raw", "--log", "session.log", "--seconds", "0.3"}), cli::EXIT_OK);
    const auto lines = Lines(out.str());
    ASSERT_GE(lines.size(), 5u);

    std::ifstream file("session.log", std::ios::binary);
    const sim::ReportLog log = sim::ReadReportLog(file);
    EXPECT_EQ(log.skippedLines, 0u);
    ASSERT_EQ(log.items.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_THAT(lines[i], HasMatch("^[0-9]+\\.[0-9]{3} [0-9A-F]{2}( [0-9A-F]{2}){7}$"));
        EXPECT_EQ(lines[i].substr(lines[i].find(' ') + 1), cli::HexPayload(log.items[i].payload));
    }

    EXPECT_EQ(Run({"monitor", "--seconds", "0.25"}), cli::EXIT_OK);
    EXPECT_THAT(out.str(), HasMatch("\n[0-9.]+ position ra=0 de=0\n"));
    EXPECT_THAT(out.str(), HasMatch("\n[0-9.]+ status outputs out1=0 out2=0\n"));
}

TEST_F(Commands, MonitorEndsWhenTheDeviceGoesOrOnASignal) {
    // Removed while the monitor waits for reports.
    AfterWrites(0, [this] {
        WaitFor([this] { return Controller().OpenReadHandles() > 0; });
        demo.Bus()->RemoveDevice(sim::ControllerPath);
    });
    EXPECT_EQ(Run({"monitor"}), cli::EXIT_LOST);
    EXPECT_THAT(err.str(), HasSubstr("the device is gone"));
    helper.join();

    demo.UnplugController();
    demo.PlugController();
    inbox = std::make_shared<hid::ReportInbox>();
    inbox->RequestStop(SIGINT);
    EXPECT_EQ(Run({"monitor"}), 128 + SIGINT);

    EXPECT_EQ(Run({"monitor", "--log", "no-such-folder/x.log"}), cli::EXIT_ERROR);
    EXPECT_THAT(err.str(), HasSubstr("no-such-folder/x.log"));
}

TEST_F(Commands, DriveTicksForItsTimeThenStops) {
    EXPECT_EQ(Run({"drive", "--out1", "300", "--out2", "-1", "--seconds", "0.3"}), cli::EXIT_OK);
    ExpectTicksThenFullStop({0, 0x05, 0x01, 0x2C, 0xFF, 0xFF, 0, 0, 0});
    EXPECT_THAT(out.str(), HasSubstr("stopped: time is up; full stop sent\n"));
    EXPECT_THAT(out.str(), HasMatch("ticks [0-9]+, intervals [0-9]+: p50 [0-9.]+ ms, p99 [0-9.]+ ms, max"));
    // The controller obeyed, and the full stop left it standing.
    EXPECT_TRUE(WaitFor([&] {
        const auto state = demo.Controller()->State();
        return state.received.commands == Writes().size() / 2 && state.out1 == 0 && state.out2 == 0;
    }));
    EXPECT_NE(demo.Controller()->State().ra, 0);
}

TEST_F(Commands, DriveStopsAtOnceOnASignal) {
    AfterWrites(20, [this] { inbox->RequestStop(SIGTERM); });
    EXPECT_EQ(Run({"drive", "--out1", "-5", "--slow", "--seconds", "3600"}), 128 + SIGTERM);
    ExpectTicksThenFullStop({0, 0x05, 0xFF, 0xFB, 0, 0, 0, 0, 0x02});
    EXPECT_THAT(out.str(), HasSubstr("stopped: signal 15; full stop sent\n"));
}

TEST_F(Commands, DriveStopsWhenTheDeviceStopsAnswering) {
    // Reads fail while writes still work: the full stop still goes out.
    AfterWrites(20, [this] {
        hid::sim::Faults faults;
        faults.read = true;
        Controller().SetFaults(faults);
    });
    EXPECT_EQ(Run({"drive", "--out1", "7", "--seconds", "3600"}), cli::EXIT_LOST);
    ExpectTicksThenFullStop({0, 0x05, 0, 7, 0, 0, 0, 0, 0});
    EXPECT_THAT(out.str(), HasSubstr("stopped: device lost; full stop sent\n"));
    EXPECT_THAT(err.str(), HasSubstr("the device is gone"));
}

TEST_F(Commands, DriveOnARemovedDeviceSaysTheFullStopFailed) {
    const auto device = demo.Controller()->Device();
    AfterWrites(20, [this] { demo.Bus()->RemoveDevice(sim::ControllerPath); });
    EXPECT_EQ(Run({"drive", "--out1", "7", "--seconds", "3600"}), cli::EXIT_LOST);
    EXPECT_THAT(out.str(), HasSubstr("full stop NOT sent"));
    EXPECT_THAT(err.str(), HasSubstr("the full stop could not be sent"));
}

TEST_F(Commands, DriveStopsOnAFailedWriteAndStillSendsTheFullStop) {
    const hid::Scan scan = hid::ScanDevices(*demo.Bus());
    const auto selected = hid::SelectDevice(scan.devices, {}, vendorParam);
    ASSERT_NE(selected.device, nullptr);
    hid::DeviceLink connection(*demo.Bus(), selected.device->path, selected.device->caps, inbox);
    int writes = 0;
    cli::DriveHooks hooks;
    // The eighth write fails once (the command report of the fourth tick); the device stays.
    hooks.send = [&](const hid::THidData& payload) { return ++writes != 8 && connection.Send(payload); };
    const cli::DriveOutcome outcome =
        cli::RunDrive({.out1 = 1, .out2 = 2, .duration = std::chrono::hours(1)}, *inbox, hooks);
    EXPECT_EQ(outcome.stop, cli::DriveStop::WriteFailed);
    EXPECT_EQ(outcome.ticks, 3u);
    EXPECT_TRUE(outcome.fullStopSent);
    EXPECT_EQ(outcome.intervals.count, 3u); // the fourth tick began
    const auto recorded = Writes();
    ASSERT_EQ(recorded.size(), 9u); // three ticks, the watchdog of the fourth, the full stop
    EXPECT_EQ(recorded[5], (Bytes{0, 0x05, 0, 1, 0, 2, 0, 0, 0}));
    EXPECT_EQ(recorded[6], Watchdog);
    EXPECT_EQ(recorded[7], Watchdog);
    EXPECT_EQ(recorded[8], FullStop);
}

TEST_F(Commands, DriveCallsAFailedWriteTheLossWhenTheReaderSeesItJustAfter) {
    // Unplugged while writing: the write fails before the reader has seen the device go.
    const hid::Scan scan = hid::ScanDevices(*demo.Bus());
    const auto selected = hid::SelectDevice(scan.devices, {}, vendorParam);
    ASSERT_NE(selected.device, nullptr);
    hid::DeviceLink connection(*demo.Bus(), selected.device->path, selected.device->caps, inbox);
    int writes = 0;
    std::jthread lateLoss;
    cli::DriveHooks hooks;
    hooks.send = [&](const hid::THidData& payload) {
        if (++writes < 8)
            return connection.Send(payload);
        if (!lateLoss.joinable())
            lateLoss = std::jthread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                inbox->DeviceGone();
            });
        return false;
    };
    const cli::DriveOutcome outcome =
        cli::RunDrive({.out1 = 1, .out2 = 2, .duration = std::chrono::hours(1)}, *inbox, hooks);
    EXPECT_EQ(outcome.stop, cli::DriveStop::DeviceLost);
    EXPECT_FALSE(outcome.fullStopSent);
}

TEST_F(Commands, DrivePrintsThePositionsOnceASecond) {
    EXPECT_EQ(Run({"drive", "--out1", "100", "--seconds", "1.5"}), cli::EXIT_OK);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasMatch("^1\\.0[0-9]{2} position ra=[1-9][0-9]* de=0$"));
}

TEST_F(Commands, OutputThatCannotBeWrittenIsAnError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"list", "--json"}, {"send", "AT", "--cr", "--wait", "30"}}) {
        SCOPED_TRACE(args.front());
        std::ostringstream closed;
        closed.setstate(std::ios::badbit);
        std::vector<std::string> line{"zenitrak-cli"};
        line.insert(line.end(), args.begin(), args.end());
        const cli::Options options = cli::ParseCommandLine(line);
        err.str("");
        cli::Context context{*demo.Bus(), vendorParam, inbox, closed, err};
        EXPECT_EQ(cli::RunCommand(options, context), cli::EXIT_ERROR);
        EXPECT_THAT(err.str(), HasSubstr("the output cannot be written"));
    }
}

TEST_F(Commands, DriveTakesOnlyAControllerUnlessTold) {
    const auto keypad = demo.Bus()->Device(sim::UnrelatedPath);
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(Run({"--path", sim::UnrelatedPath, "drive", "--out1", "5", "--seconds", "0.05"}),
              cli::EXIT_NO_DEVICE);
    EXPECT_THAT(err.str(), HasSubstr("Keypad (simulated) KP-0001 VID 1209:0C0B is not a controller"));
    EXPECT_THAT(keypad->Writes(), testing::IsEmpty());

    EXPECT_EQ(
        Run({"--path", sim::UnrelatedPath, "drive", "--any-vendor", "--out1", "5", "--seconds", "0.05"}),
        cli::EXIT_OK);
    EXPECT_THAT(keypad->Writes(), testing::Not(testing::IsEmpty()));
}

TEST_F(Commands, DriveNeverWaitsOnItsOutput) {
    // The output stays stalled until the controller has seen 1.3 s of ticks, past the first position line.
    GatedBuffer buffer;
    std::ostream stalled(&buffer);
    AfterWrites(2 * 130, [&] { buffer.Open(); });
    const cli::Options options =
        cli::ParseCommandLine({"zenitrak-cli", "drive", "--out1", "100", "--seconds", "1.5"});
    cli::Context context{*demo.Bus(), vendorParam, inbox, stalled, err};
    EXPECT_EQ(cli::RunCommand(options, context), cli::EXIT_OK) << err.str();
    helper.join();
    EXPECT_THAT(buffer.str(), HasMatch("^1\\.0[0-9]{2} position ra=[1-9][0-9]* de=0\nstopped: time is up"));
    ExpectTicksThenFullStop({0, 0x05, 0, 100, 0, 0, 0, 0, 0});
}

TEST_F(Commands, MonitorLogsEachReportAsItComesWhateverTheOutput) {
    // The log is written as the reports arrive, stamped with their receive time, while the printed lines
    // wait for a stalled output.
    GatedBuffer buffer;
    std::ostream stalled(&buffer);
    // The monitor creates the log once it runs: until then nothing is logged.
    const auto logged = [] {
        return std::filesystem::exists("session.log") ? Lines(testsupport::readFile("session.log")).size()
                                                      : 0;
    };
    std::atomic<bool> loggedWhileStalled{false};
    helper = std::thread([&] {
        loggedWhileStalled = WaitFor([&] { return logged() >= 25; });
        buffer.Open();
    });
    const cli::Options options =
        cli::ParseCommandLine({"zenitrak-cli", "monitor", "--log", "session.log", "--seconds", "1"});
    cli::Context context{*demo.Bus(), vendorParam, inbox, stalled, err};
    EXPECT_EQ(cli::RunCommand(options, context), cli::EXIT_OK) << err.str();
    helper.join();
    EXPECT_TRUE(loggedWhileStalled);

    std::ifstream file("session.log", std::ios::binary);
    const sim::ReportLog log = sim::ReadReportLog(file);
    const auto printed = Lines(buffer.str());
    ASSERT_EQ(log.items.size(), printed.size());
    ASSERT_GE(printed.size(), 25u);
    // The log's times are the receive times the printed lines give (both to the millisecond).
    const double first = std::stod(printed.front());
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const double sincePrinted = (std::stod(printed[i]) - first) * 1000;
        EXPECT_NEAR(static_cast<double>(log.items[i].offset.count()), sincePrinted, 1.5) << i;
    }
}

TEST_F(Commands, MonitorSaysHowManyReportsItDropped) {
    // Reports beyond the inbox's capacity are dropped: counted, told and a failure, never silent.
    for (std::size_t i = 0; i <= hid::ReportInbox::Capacity; ++i)
        inbox->Push({});
    EXPECT_EQ(Run({"monitor", "--seconds", "0.05"}), cli::EXIT_ERROR);
    // The controller's own reports keep coming while the inbox is full, so a slow start (an emulator) can
    // drop more than the one forced here; the message gives the inbox's own count.
    const std::uint64_t dropped = inbox->Dropped();
    ASSERT_GE(dropped, 1u);
    EXPECT_THAT(err.str(), HasSubstr("zenitrak-cli: " + std::to_string(dropped) +
                                     (dropped == 1 ? " report dropped" : " reports dropped")));
}

} // namespace
