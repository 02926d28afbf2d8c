// The real zenitrak-cli binary, run as a script runs it, on the simulated controller: exit statuses, output
// lines, the configuration, signals, and a report log that the program's own --replay plays back. Every wait
// is for a condition (the program's end, a line in its output); nothing is timed.
#include "program_run.h"

#include <csignal>
#include <filesystem>
#include <sstream>

namespace {

using clitest::Finished;
using clitest::Program;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A usage error keeps standard output empty and explains itself on standard error with status 2,
// so a script that captures the output never takes the message for data.
TEST_F(Program, HelpVersionAndUsageErrors) {
    const Finished help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"list [--all] [--json]", "monitor [--raw]", "send TEXT", "drive --out1 N",
                             "--simulate", "Exit status"})
        EXPECT_THAT(help.out, HasSubstr(text));

    const Finished version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // ZK_VERSION has to be a string literal macro, because the compiler joins it with the literals
    // on either side. The comparison is exact, final newline included.
    EXPECT_EQ(version.out, "zenitrak-cli " ZK_VERSION "\n");

    const Finished usage = Run({"--simulate", "drive", "--out1", "10"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_THAT(usage.err, StartsWith("zenitrak-cli: drive needs --seconds"));
}

TEST_F(Program, ListAndSendOnTheSimulatedController) {
    const Finished list = Run({"--simulate", "list"});
    EXPECT_EQ(list.status, 0);
    // The whole output is compared, so a second listed device would fail the test. The one line
    // starts with 2, not 1: a device keeps its number even when the devices before it are left
    // out.
    EXPECT_EQ(list.out,
              "2\tMount controller (simulated) ZK-SIM-0001 VID 04D8:5A4B\tsim:/hid/mount-controller\t"
              "in 9 out 9 feature 0\n");

    const Finished send = Run({"--simulate", "send", "VER", "--cr", "--wait", "30"});
    EXPECT_EQ(send.status, 0);
    EXPECT_EQ(send.out, "Zenitrak mount controller (simulated) 1.0\n");
    EXPECT_EQ(send.err, "");

    // Here --path picks the keypad instead of the mount controller. It gives no answer to the
    // text, which has its own status, 5, and the message prints the wait of 0.1 with three
    // decimals.
    const Finished silent = Run({"--simulate", "--path", "sim:/hid/keypad", "send", "AT", "--wait", "0.1"});
    EXPECT_EQ(silent.status, 5);
    EXPECT_THAT(silent.err, HasSubstr("no answer within 0.100 s"));
}

TEST_F(Program, ASimulationProfileIsReadWholeBeforeAnythingStarts) {
    testsupport::writeFile(env.dir() / "worn.profile", "based_on = mount\nbacklash_counts = -40\n");
    const Finished refused = Run({"--simulate=" + (env.dir() / "worn.profile").string(), "list"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, HasSubstr("worn.profile line 2: backlash_counts = -40"));

    EXPECT_THAT(Run({"--simulate=telescope", "list"}).err, HasSubstr("\"telescope\""));

    // Naming the mount explicitly gives the same answer as the plain --simulate in the test above.
    const Finished mount = Run({"--simulate=mount", "send", "VER", "--cr", "--wait", "30"});
    EXPECT_EQ(mount.status, 0);
    EXPECT_EQ(mount.out, "Zenitrak mount controller (simulated) 1.0\n");
}

TEST_F(Program, TheConfiguredVendorPicksTheControllers) {
    // The $ marks a hexadecimal number: $1209 selects the device listed as VID 1209:0C0B. That
    // keypad has number 1, while the default vendor's controller has number 2.
    testsupport::writeFile(env.dir() / "keypads.ini", "[params]\r\nUSB_Vendor_ID = $1209\r\n");
    const Finished list = Run({"--simulate", "--config", (env.dir() / "keypads.ini").string(), "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, StartsWith("1\tKeypad (simulated) KP-0001 VID 1209:0C0B\t"));

    // Without one, the console's default file is written with the default vendor.
    EXPECT_EQ(Run({"--simulate", "list"}).out.substr(0, 2), "2\t");
    // This depends on the run just above, the only one here without --config. Start passes the
    // test's own environment on to the program, and the file is expected below the test's folder.
    EXPECT_THAT(testsupport::readFile(env.dir() / "home" / ".config" / "Zenitrak" / "zenitrak.ini"),
                HasSubstr("USB_Vendor_ID = $04D8"));
}

TEST_F(Program, DriveSendsTheFullStopOnASignal) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // With 3600 seconds asked for, the drive cannot reach its own end during the test, so the
        // signal is what ends it.
        const pid_t pid = Start({"--simulate", "drive", "--out1", "100", "--seconds", "3600"});
        // The signal may only be sent once the drive is reporting positions. Sent straight after
        // Start, it could reach a program that is not yet ready to handle it.
        ASSERT_TRUE(WaitForOutput(" position ra="));
        kill(pid, signal);
        const Finished drive = Wait(pid);
        // The status alone proves little: Wait also returns 128 + signal for a program that the
        // signal killed, 143 for SIGTERM and 130 for SIGINT. The stop line checked next can only
        // come from a program that handled the signal.
        EXPECT_EQ(drive.status, 128 + signal);
        EXPECT_THAT(drive.out, HasSubstr("stopped: signal " + std::to_string(signal) + "; full stop sent\n"));
        EXPECT_THAT(drive.out, ContainsRegex("ticks [0-9]+, intervals [0-9]+: p50 "));
    }
}

TEST_F(Program, AGotoStoppedByASignalSendsTheFullStop) {
    // The simulated mount's figures as a calibration stores them; the counts per turn are the simulation's.
    std::string mount = "[mount]\r\nMountCalibrated = 1\r\n";
    // Two axes and two directions give four groups of four keys. The first group is MountRaPosGain
    // = 10, MountRaPosDeadBand = 1, MountRaPosLag = 0.08 and MountRaPosBacklash = 40; only the
    // gain differs between Pos and Neg.
    for (const char* axis : {"Ra", "De"})
        for (const auto& [direction, gain] : {std::pair{"Pos", "10"}, std::pair{"Neg", "10.3"}})
            mount += std::string("Mount") + axis + direction + "Gain = " + gain + "\r\nMount" + axis +
                     direction + "DeadBand = 1\r\nMount" + axis + direction + "Lag = 0.08\r\nMount" + axis +
                     direction + "Backlash = 40\r\n";
    const std::string config = (env.dir() / "mount.ini").string();
    testsupport::writeFile(config, mount);
    // Close to the pole, where both places stay high at any time of day, on the same side of the meridian.
    const Finished sync =
        Run({"--simulate=mount", "--config", config, "--site", "0,89", "sync", "--ra", "3", "--dec", "80"});
    ASSERT_EQ(sync.status, 0) << sync.err;
    // The sync and the goto are separate processes that share only what the first one left behind.
    // The line "synced as the last run left it" shows that the second took it over, so the first
    // must have ended well before this starts.
    const pid_t pid = Start({"--simulate=mount", "--config", config, "goto", "--ra", "3", "--dec", "60"});
    // The target is 20 degrees of declination away from the synced place, so the signal sent after
    // this line arrives with the move still under way. A finished move would print "goto done",
    // which is ruled out below.
    ASSERT_TRUE(WaitForOutput(": slewing from "));
    kill(pid, SIGTERM);
    const Finished run = Wait(pid);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_THAT(run.out, HasSubstr("synced as the last run left it"));
    EXPECT_THAT(run.out, HasSubstr("stopped: signal 15; full stop sent\n"));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("goto done")));
}

TEST_F(Program, AMonitoredLogPlaysBack) {
    // The log has a relative name. Both programs inherit the test's working directory, so the
    // replay below opens the same file.
    const Finished monitor =
        Run({"--simulate", "monitor", "--raw", "--log", "session.log", "--seconds", "0.5"});
    ASSERT_EQ(monitor.status, 0);
    std::vector<std::string> recorded;
    std::istringstream lines(monitor.out);
    // Each line is compared without the text up to its first space. A line with no space is kept
    // whole, since npos + 1 wraps round to 0.
    for (std::string line; std::getline(lines, line);)
        recorded.push_back(line.substr(line.find(' ') + 1));
    // Without this, two empty lists would compare equal and the test would pass with nothing
    // recorded.
    ASSERT_GT(recorded.size(), 10u);

    // The playback device sends every logged report, in order; more than enough time is given for all.
    const Finished replay = Run({"--replay", "session.log", "monitor", "--raw", "--seconds", "5"});
    ASSERT_EQ(replay.status, 0);
    std::vector<std::string> played;
    std::istringstream replayed(replay.out);
    for (std::string line; std::getline(replayed, line);)
        played.push_back(line.substr(line.find(' ') + 1));
    // Comparing whole lists checks order and count together: a lost, repeated or additional report
    // fails.
    EXPECT_EQ(played, recorded);
}

TEST_F(Program, AStraySignalLeavesTheStopRequestsWorking) {
    // SIGUSR2 from anyone must not end the thread that takes SIGINT and SIGTERM.
    const pid_t pid = Start({"--simulate", "drive", "--out1", "100", "--seconds", "3600"});
    ASSERT_TRUE(WaitForOutput(" position ra="));
    // The default action of SIGUSR2 ends a process, so a program that left it alone would end with
    // another status than 128 + SIGTERM. Pending signals of one kind are not queued, so the two
    // may arrive as one.
    kill(pid, SIGUSR2);
    kill(pid, SIGUSR2);
    kill(pid, SIGTERM);
    const Finished drive = Wait(pid);
    EXPECT_EQ(drive.status, 128 + SIGTERM);
    EXPECT_THAT(drive.out, HasSubstr("stopped: signal 15; full stop sent\n"));
}

TEST_F(Program, OutputThatCannotBeWrittenFailsEveryCommand) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"},
          {"--version"},
          {"--simulate", "list"},
          {"--simulate", "send", "VER", "--cr", "--wait", "30"},
          {"--simulate", "monitor", "--seconds", "0.2"},
          {"--simulate", "drive", "--out1", "1", "--seconds", "1.1"}}) {
        SCOPED_TRACE(args.back());
        // Opening /dev/full succeeds but every write to it fails as on a full disk. Buffered
        // output may therefore fail only when it is flushed, and a command has to notice that
        // before it picks its status. Standard error still goes to its file, where the message is
        // read.
        const Finished run = Run(args, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr("the output cannot be written"));
    }
}

TEST_F(Program, ALongConfigurationPathIsTakenWhole) {
    // Well past the console's switch limit of 255 bytes, in folders of ordinary length.
    std::filesystem::path folder = env.dir();
    // Each pass adds a slash and 60 equal letters, 61 bytes, with a new letter each time. From a
    // folder of 20 bytes the path grows to 81, 142, 203, 264 and 325, where the loop ends.
    for (int i = 0; folder.string().size() < 300; ++i)
        folder /= std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const auto file = folder / "keypads.ini";
    testsupport::writeFile(file, "[params]\r\nUSB_Vendor_ID = $1209\r\n");
    const Finished list = Run({"--simulate", "--config", file.string(), "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, StartsWith("1\tKeypad (simulated)"));
    // A missing configuration file is written with defaults, so a path cut at 255 bytes would
    // leave a file under the shortened name.
    EXPECT_FALSE(std::filesystem::exists(file.string().substr(0, 255)));
}

TEST_F(Program, AFileThatIsNoReportLogIsRefused) {
    // Neither line has the form of a report, so the count in the message is 2 and the file is
    // refused as a whole.
    testsupport::writeFile(env.dir() / "notes.txt", "root:x:0:0:root:/root:/bin/bash\nsecond line\n");
    const Finished notes =
        Run({"--replay", (env.dir() / "notes.txt").string(), "monitor", "--seconds", "0.1"});
    EXPECT_EQ(notes.status, 1);
    EXPECT_THAT(notes.err, HasSubstr("is not a report log: none of its 2 lines is a report line"));

    // One good report line is enough for the file to be accepted. The other line is skipped with a
    // note on standard error, the status stays 0 and the good report is still played.
    testsupport::writeFile(env.dir() / "mixed.log", "0.5, 5, 0, 0, 1, 0, 0, 2, 0\nnot a report\n");
    const Finished mixed =
        Run({"--replay", (env.dir() / "mixed.log").string(), "monitor", "--seconds", "0.3"});
    EXPECT_EQ(mixed.status, 0);
    EXPECT_THAT(mixed.err, HasSubstr("1 line of "));
    EXPECT_THAT(mixed.err, HasSubstr("is not a report line, skipped"));
    EXPECT_THAT(mixed.out, HasSubstr(" position ra="));
}

} // namespace
