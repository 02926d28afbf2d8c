// The mount commands end to end, in-process, on the simulated mount in real time: what they print, what they
// store in the configuration file, and how they end. The controller stays powered between the runs of one
// test, as a real one does between runs of the program. Run gives the commands the profile, as --simulate
// does (settings in [mount simulated mount]); RunReal takes the same controller for a real one, by its
// serial number ([mount]). Every wait is for a condition; nothing is timed.
#include "astronomy.h"
#include "cli_options.h"
#include "commands.h"
#include "demo_bus.h"
#include "device_specs.h"
#include "mount_section.h"
#include "mount_settings.h"
#include "mount_simulation.h"
#include "params.h"
#include "replay_bus.h"
#include "saved_pointing.h"
#include "sim_profile.h"
#include "temp_env.h"
#include "wait_for.h"

#include <csignal>
#include <gmock/gmock.h>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using ::testing::HasSubstr;

MATCHER_P(HasMatch, pattern, "contains a match of " + std::string(pattern)) {
    return std::regex_search(arg, std::regex(pattern));
}

using testsupport::WaitFor;

const sim::SimProfile Profile = sim::MountSimProfile();
const std::string SimulatedSection = mount::MountSectionFor({true, Profile.name}, "");

// A right ascension that stands `hourAngle` hours west of the meridian at longitude 0 now, as typed: the
// targets then lie on the same side of the meridian at any time of day.
std::string RaAt(double hourAngle) {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const double julianDay =
        mount::JulianDayFromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
    return std::to_string(mount::NormalizeHours24(mount::LocalSiderealHours(julianDay, 0.0) - hourAngle));
}

class MountCommands : public ::testing::Test {
protected:
    void SetUp() override {
        params::PARAM_LIST.clear();
        params::PARAM_LEN = 0;
        params::CONFIGPATH = env.dir().string() + "/";
        params::CONFIGFILE = params::DEFAULT_INI;
        // Another section of the file, which the mount commands must leave alone.
        testsupport::writeFile(File(), "[params]\r\nUSB_Vendor_ID = $04D8\r\n");
    }

    std::string File() const { return params::CONFIGPATH + params::CONFIGFILE; }

    // The simulated mount calibrated (by the user, a while ago) on a northern site, where its home (at the
    // pole) stands well above the horizon.
    void StoreCalibrated(const std::string& section = SimulatedSection) {
        mount::MountSettings settings = mount::CalibratedFromProfile(Profile);
        settings.calibratedAt = {1'797'582'012};
        settings.site.latitudeDeg = 45.0;
        settings.limits.latitudeDeg = 45.0;
        mount::RegisterMountParams(settings, section);
        mount::SaveMountSettings(settings, section);
    }

    int Run(std::vector<std::string> args, bool simulated = true) {
        args.insert(args.begin(), "zenitrak-cli");
        const cli::Options options = cli::ParseCommandLine(args);
        EXPECT_EQ(options.error, "");
        out.str("");
        err.str("");
        inbox = std::make_shared<hid::ReportInbox>();
        cli::Context context{*demo.Bus(), 0x04D8, inbox, out, err, simulated ? &Profile : nullptr};
        return cli::RunCommand(options, context);
    }
    int RunReal(std::vector<std::string> args) { return Run(std::move(args), false); }

    // One section of the file as it stands, from its header to the next.
    std::string Section(const std::string& name) const {
        const std::string file = Stored();
        const std::size_t start = file.find("[" + name + "]\r\n");
        if (start == std::string::npos)
            return {};
        const std::size_t end = file.find("\r\n[", start);
        return file.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
    }

    // Runs `args` on a thread of its own until it returns.
    void Start(std::vector<std::string> args) {
        runner = std::thread([this, args] { status = Run(args); });
    }
    int Finish() {
        runner.join();
        return status;
    }

    bool MotorsStopped() const {
        const sim::ControllerState state = demo.Controller()->State();
        return state.out1 == 0 && state.out2 == 0;
    }

    // What the file holds now, as a fresh read would see it.
    std::string Stored() const { return testsupport::readFile(File()); }

    testsupport::TempEnv env;
    sim::DemoBus demo{sim::SimulatedController::Options{.profile = Profile}};
    std::shared_ptr<hid::ReportInbox> inbox;
    std::ostringstream out;
    std::ostringstream err;
    std::thread runner;
    int status = -1;
};

TEST_F(MountCommands, CalibratePrintsAndStoresTheFiguresKeepingTheRestOfTheFile) {
    // The real controller's section, from before sections per controller: a calibration of the simulated
    // mount must leave it as it is.
    StoreCalibrated(mount::kMountSection);
    const std::string real = Section("mount");
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(Run({"--site", "13.4,52.5", "calibrate"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("site 13.4000 E, 52.5000 N stored\n"));
    EXPECT_THAT(out.str(), HasMatch("calibrated in [0-9.]+ s:\naxis  dir  gain"));
    EXPECT_THAT(out.str(), HasMatch("\nRA    \\+  +[0-9.]+ "));
    EXPECT_THAT(out.str(), HasSubstr("stored in the configuration's [mount simulated mount] section\n"));
    EXPECT_THAT(out.str(), HasSubstr("stopped: done; full stop sent\n"));
    EXPECT_TRUE(MotorsStopped());
    EXPECT_THAT(Stored(), HasSubstr("USB_Vendor_ID = $04D8"));
    EXPECT_EQ(Section("mount"), real);
    const std::string simulated = Section(SimulatedSection);
    EXPECT_THAT(simulated, HasSubstr("MountCalibrated = 1"));
    EXPECT_THAT(simulated, HasSubstr("MountSiteLongitude = 13.4"));
    EXPECT_THAT(simulated, HasMatch("MountCalibratedAt = [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC"));
    // The stored gain is the measured one, and the next run takes it rather than the profile's.
    params::PARAM_LIST.clear();
    params::PARAM_LEN = 0;
    mount::RegisterMountParams({}, SimulatedSection);
    const mount::MountSettings read = mount::LoadMountSettings({}, nullptr, SimulatedSection);
    EXPECT_TRUE(mount::CalibratedByUser(read));
    EXPECT_NEAR(read.ra.positive.gain, Profile.axes[0].gainPositive, 0.1 * Profile.axes[0].gainPositive);
    EXPECT_EQ(Run({"track", "--seconds", "0.5"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("simulated mount (mount), calibration: calibrated "));
}

// A new user's first night on the simulated mount: no calibration and no sync first. It stands at home at
// power-up and runs on its profile's figures, so a goto goes at once, then tracking and a park.
TEST_F(MountCommands, AFreshSimulatedMountGoesAtOnce) {
    EXPECT_EQ(Run({"--site", "0,45", "goto", "--ra", RaAt(-1), "--dec", "60"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("simulated mount (mount), calibration: the profile's figures\n"));
    EXPECT_THAT(out.str(), HasSubstr("goto done"));
    EXPECT_GT(std::abs(demo.Controller()->State().de), 40'000); // it went: 30° off the pole
    EXPECT_EQ(Run({"track", "--seconds", "1"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("tracking error over"));
    EXPECT_EQ(Run({"park"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("parked at"));
    // Only the simulated mount's section was written; the figures are still the profile's, not taken for a
    // calibration of the user's.
    EXPECT_EQ(Section("mount"), "");
    EXPECT_THAT(Section(SimulatedSection), HasSubstr("MountCalibratedAt = none"));
}

// The same controller taken as a real one has [mount] (its serial recorded there) and none of the simulated
// mount's figures; what it stores (a site, its home) stays out of the simulated mount's section.
TEST_F(MountCommands, ARealControllerKeepsItsOwnSection) {
    StoreCalibrated(); // the simulated mount's, calibrated
    const std::string simulated = Section(SimulatedSection);
    EXPECT_EQ(RunReal({"track", "--seconds", "1"}), cli::EXIT_ERROR);
    EXPECT_THAT(err.str(), HasSubstr("refused: the mount is not calibrated"));
    EXPECT_THAT(Section("mount"), HasSubstr("MountController = ZK-SIM-0001"));

    // Once calibrated (here its figures written as a calibration leaves them), it drives; `home` stores where
    // it stands as its home.
    StoreCalibrated(mount::kMountSection);
    ASSERT_EQ(RunReal({"--site", "10,50", "track", "--seconds", "1"}), cli::EXIT_OK) << err.str();
    ASSERT_EQ(RunReal({"home"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(),
                HasMatch("home stored at ra=[0-9]+ de=-?[0-9]+: counterweight down, the tube at the pole"));
    const std::string real = Section("mount");
    EXPECT_THAT(real, HasSubstr("MountHomeAtStart = 0"));
    EXPECT_THAT(real, HasMatch("MountHomeRa = [1-9][0-9]+\r\n"));
    EXPECT_THAT(real, HasSubstr("MountSiteLongitude = 10"));
    EXPECT_EQ(Section(SimulatedSection), simulated);
}

// A [mount] value the mount would be driven wrong on (a direction neither way) stops every mount command
// before the mount moves, with the key, the value and its range, and the file keeps it for the user to
// correct; a value with a safe default (a slew acceleration of 0) only says so.
TEST_F(MountCommands, AConfigurationTheMountCannotBeDrivenOnStopsItUnmoved) {
    StoreCalibrated();
    std::string file = Stored();
    const auto set = [&](const std::string& key, const std::string& text) {
        const std::size_t at = file.find(key + " = ");
        ASSERT_NE(at, std::string::npos) << key;
        file.replace(at, file.find('\r', at) - at, key + " = " + text);
    };
    set("MountRaSlewAcceleration", "0");
    set("MountDeDirection", "3");
    testsupport::writeFile(File(), file);
    EXPECT_EQ(Run({"park"}), cli::EXIT_ERROR);
    EXPECT_THAT(err.str(), HasSubstr("MountDeDirection = 3 is outside its range: +1 or -1"));
    EXPECT_THAT(err.str(),
                HasSubstr("MountRaSlewAcceleration = 0 is outside its range: 0.01 to 1000 deg/s2"));
    EXPECT_THAT(err.str(), HasSubstr("correct [mount simulated mount] in"));
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(Stored(), file);
    EXPECT_TRUE(MotorsStopped());

    // Corrected, the mount is driven again; the acceleration's "auto" stood and is what is saved.
    set("MountDeDirection", "1");
    testsupport::writeFile(File(), file);
    EXPECT_EQ(Run({"unpark"}), cli::EXIT_ERROR); // the mount is not parked: a refusal of the mount's own
    EXPECT_THAT(err.str(), HasSubstr("refused: the mount is not parked"));
    EXPECT_THAT(Stored(), HasSubstr("MountRaSlewAcceleration = auto"));
}

TEST_F(MountCommands, ASyncHoldsForAGotoInALaterRun) {
    StoreCalibrated();
    // Near the meridian and high, so the targets stay inside the limits at any time of day: the hour angle
    // is what the sync pins down, so RA follows from the sidereal time. East of the meridian, on the side the
    // axes show from the home (pier West).
    ASSERT_EQ(Run({"--site", "0,89", "sync", "--ra", RaAt(-3), "--dec", "80"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(),
                HasMatch("synced: ra=-?[0-9]+ de=-?[0-9]+ is RA [0-9:.]+ Dec \\+80:00:00 \\(J2000\\)"));
    EXPECT_THAT(Stored(), HasSubstr("MountPointingValid = 1"));

    EXPECT_EQ(Run({"goto", "--ra", RaAt(-3.1), "--dec", "81"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("synced as the last run left it"));
    EXPECT_THAT(
        out.str(),
        HasMatch("goto done in [0-9.]+ s: error ra -?[0-9]+ de -?[0-9]+ counts \\([0-9.]+ arcsec\\)"));
    EXPECT_THAT(out.str(), HasSubstr("stopped: done; full stop sent\n"));
    EXPECT_THAT(Stored(), HasSubstr("MountPointingValid = 1"));
    EXPECT_TRUE(WaitFor([&] { return MotorsStopped(); }));
    // The mount went there: a degree in declination is 46603 counts of the simulated axis.
    EXPECT_GT(std::abs(demo.Controller()->State().de), 40'000);

    // A restarted controller counts from 0 again: the old sync no longer holds, and the mount is taken to
    // stand at home, where a German mount powers up (counterweight down, at the pole: hour angle -6 h).
    demo.UnplugController();
    demo.PlugController();
    EXPECT_EQ(Run({"goto", "--ra", RaAt(-6), "--dec", "80"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("the mount is not where the last run left it"));
    EXPECT_THAT(out.str(), HasSubstr("goto done"));
    // Ten degrees from the pole in declination, the RA axis where it was; within what 27 years of precession
    // move the place (RaAt gives the place of the date, the command takes J2000): 0.15°, 0.06 h there.
    EXPECT_NEAR(std::abs(demo.Controller()->State().de), 466'034, 8'000);
    EXPECT_LT(std::abs(demo.Controller()->State().ra), 45'000);
}

TEST_F(MountCommands, TrackFollowsTheSkyForItsTimeAndPrintsTheError) {
    StoreCalibrated();
    EXPECT_EQ(Run({"track", "--rate", "sidereal", "--seconds", "2"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("tracking at 15.0411 arcsec/s for 2.000 s\n"));
    // The mount knows where it points from its home, so the line shows the place too.
    EXPECT_THAT(
        out.str(),
        HasMatch("1.0[0-9]{2} position ra=[0-9]+ de=-?[0-9]+ RA [0-9:.]+ Dec [-+][0-9:]+ tracking\n"));
    EXPECT_THAT(out.str(), HasMatch("tracking error over [0-9]+ samples: ra rms [0-9.]+ max [0-9.]+ arcsec, "
                                    "de rms [0-9.]+ max [0-9.]+ arcsec\n"));
    EXPECT_TRUE(WaitFor([&] { return MotorsStopped(); }));
    // Two seconds at the sidereal rate of 194.7 counts/s.
    EXPECT_GT(demo.Controller()->State().ra, 250);

    EXPECT_EQ(Run({"track", "--rate", "-30", "--seconds", "0.5"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("tracking at -30.0000 arcsec/s"));
}

TEST_F(MountCommands, TheParkedStateSurvivesARestartUntilUnpark) {
    StoreCalibrated();
    ASSERT_EQ(Run({"track", "--seconds", "1"}), cli::EXIT_OK) << err.str(); // away from the park position
    EXPECT_EQ(Run({"park"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(out.str(), HasMatch("parked at ra=-?[0-9]+ de=-?[0-9]+ in [0-9.]+ s"));
    EXPECT_THAT(Stored(), HasSubstr("MountParked = 1"));
    EXPECT_LT(std::abs(demo.Controller()->State().ra), 10);

    EXPECT_EQ(Run({"track", "--seconds", "1"}), cli::EXIT_ERROR);
    EXPECT_THAT(err.str(), HasSubstr("refused: the mount is parked"));
    EXPECT_EQ(Run({"unpark"}), cli::EXIT_OK) << err.str();
    EXPECT_THAT(Stored(), HasSubstr("MountParked = 0"));
    EXPECT_EQ(Run({"unpark"}), cli::EXIT_ERROR);
    EXPECT_THAT(err.str(), HasSubstr("refused: the mount is not parked"));
}

TEST_F(MountCommands, RefusalsChangeNothing) {
    // Not calibrated (a real controller; the simulated one has its profile's figures): nothing moves.
    EXPECT_EQ(RunReal({"track", "--seconds", "1"}), cli::EXIT_ERROR);
    EXPECT_THAT(err.str(), HasSubstr("refused: the mount is not calibrated"));
    EXPECT_LE(std::abs(demo.Controller()->State().ra), 2); // the encoder's noise only
    StoreCalibrated();
    // Below the horizon: a goto does not go there.
    EXPECT_EQ(Run({"goto", "--ra", RaAt(0), "--dec", "-80"}), cli::EXIT_ERROR);
    EXPECT_THAT(err.str(), HasSubstr("refused: the target is outside the limits"));
    EXPECT_THAT(out.str(), HasSubstr("stopped: done; full stop sent\n"));
    EXPECT_LE(std::abs(demo.Controller()->State().ra), 2); // the encoder's noise only
}

TEST_F(MountCommands, ASignalMidGotoStopsTheMount) {
    StoreCalibrated();
    ASSERT_EQ(Run({"--site", "0,89", "sync", "--ra", RaAt(-3), "--dec", "80"}), cli::EXIT_OK) << err.str();
    Start({"goto", "--ra", RaAt(-3), "--dec", "60"});
    ASSERT_TRUE(WaitFor([&] { return demo.Controller()->State().out2 != 0; }));
    inbox->RequestStop(SIGTERM);
    EXPECT_EQ(Finish(), 128 + SIGTERM);
    EXPECT_THAT(out.str(), HasSubstr("stopped: signal 15; full stop sent\n"));
    EXPECT_TRUE(WaitFor([&] { return MotorsStopped(); }));
    // Stopped mid-slew, the mount may have coasted: its place is not kept.
    EXPECT_THAT(Stored(), HasSubstr("MountPointingValid = 0"));
}

TEST_F(MountCommands, ALostDeviceEndsTrackingWithStatus4) {
    StoreCalibrated();
    Start({"track", "--seconds", "3600"});
    ASSERT_TRUE(WaitFor([&] { return demo.Controller()->State().out1 != 0; }));
    demo.Bus()->RemoveDevice(sim::ControllerPath);
    EXPECT_EQ(Finish(), cli::EXIT_LOST);
    EXPECT_THAT(out.str(), HasSubstr("full stop NOT sent"));
    EXPECT_THAT(err.str(), HasSubstr("the controller's watchdog stops the motors"));
    EXPECT_TRUE(WaitFor([&] { return MotorsStopped() && demo.Controller()->State().watchdogExpired; }));
}

TEST_F(MountCommands, AControllerThatSendsNoPositionEndsTheCommand) {
    // A playback listed as a controller whose log holds only a text: a wait for positions would never end.
    StoreCalibrated();
    sim::ReplayBus silent({{std::chrono::milliseconds(0), hid::THidData{0x06, 'h', 'i'}}});
    const cli::Options options = cli::ParseCommandLine({"zenitrak-cli", "track", "--seconds", "1"});
    cli::Context context{*silent.Bus(), 0x04D8, std::make_shared<hid::ReportInbox>(), out, err};
    EXPECT_EQ(cli::RunCommand(options, context), cli::EXIT_LOST);
    EXPECT_THAT(err.str(), HasSubstr("no position from the controller within 5.000 s"));
    EXPECT_THAT(out.str(), HasSubstr("stopped: done; full stop sent\n"));
}

} // namespace
