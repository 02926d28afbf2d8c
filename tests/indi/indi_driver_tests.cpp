// indi_zenitrak_telescope end to end: indiserver on a free loopback port, the driver in simulation (the
// simulated mount runs inside it) and an INDI client, each test with its own configuration folder whose
// simulated mount's section ([mount simulated mount]) holds what a calibration of the simulated mount
// measures (in simulated time, once per process), and whose real controller's section ([mount]) holds the
// same, for what the driver shows before any connection. The site is at longitude 0, latitude 45°: the
// meridian's right ascension is the sidereal time at Greenwich and the targets are picked around it.
#include "astronomy.h"
#include "cli_options.h"
#include "indi_harness.h"
#include "mount_rig.h"
#include "mount_section.h"
#include "mount_settings.h"
#include "number_ranges.h"
#include "params.h"
#include "sim_profile_parser.h"
#include "temp_env.h"
#include "tracking_rates.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace indi_test {
namespace {

using namespace std::chrono_literals;

constexpr double kArcsecPerCount = 1'296'000.0 / 16'777'216.0; // the simulated mount's encoders
// A goto ends within 2 counts; the published place is rounded by INDI's threshold of 0.1 s of RA.
constexpr double kGotoToleranceArcsec = 2 * kArcsecPerCount + 1.5;

double JulianDayNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return mount::JulianDayFromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

// The simulated mount's section (of the `mount` profile, the driver's default).
const std::string kSimulatedSection = mount::MountSectionFor({true, "mount"}, "");

// The mount's settings in the configuration file of the test's HOME, where the driver reads them: for the
// simulated mount, and for the real controller in [mount].
void WriteSection(const mount::MountSettings& settings, const std::string& section) {
    params::SetCommandLine({"indi_driver_tests"});
    params::GET_CONF();
    mount::RegisterMountParams(settings, section);
    mount::SaveMountSettings(settings, section);
}
void WriteConfiguration(const mount::MountSettings& settings) {
    WriteSection(settings, mount::kMountSection);
    WriteSection(settings, kSimulatedSection);
}

// One section of a configuration file's text, from its header to the next (empty when it has none).
std::string SectionOf(const std::string& file, const std::string& name) {
    const std::size_t start = file.find("[" + name + "]\r\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = file.find("\r\n[", start);
    return file.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

// Right ascension (of date) at hour angle `haHours` now, at the site (longitude 0).
double RaAtHourAngle(double haHours) {
    return mount::RaFromHourAngle(mount::LocalSiderealHours(JulianDayNow(), 0.0), haHours);
}

// Differences in arcseconds: RA as an angle on the axis (15" per second of time), wrapped.
double RaArcsec(double from, double to) {
    return mount::NormalizeHours12(to - from) * 15.0 * 3600.0;
}
double DecArcsec(double from, double to) {
    return (to - from) * 3600.0;
}

std::string Text(const Properties& p, const char* property, const char* element) {
    const auto found = p.find(property);
    if (found == p.end())
        return {};
    const auto value = found->second.texts.find(element);
    return value == found->second.texts.end() ? std::string() : value->second;
}
IPState State(const Properties& p, const char* property) {
    const auto found = p.find(property);
    return found == p.end() ? IPS_IDLE : found->second.state;
}
// Whether the property has had this state at some time since the client heard of it.
bool StateSeen(const Properties& p, const char* property, IPState state) {
    const auto found = p.find(property);
    return found != p.end() && found->second.statesSeen.count(state) > 0;
}
// Whether the mount has been in this mode at some time.
bool ModeSeen(const Properties& p, const std::string& mode) {
    const auto found = p.find("ZENITRAK_STATE");
    return found != p.end() && found->second.textsSeen.count("MODE=" + mode) > 0;
}
std::string Mode(const Properties& p) {
    return Text(p, "ZENITRAK_STATE", "MODE");
}
double Ra(const Properties& p) {
    return Number(p, "EQUATORIAL_EOD_COORD", "RA");
}
double Dec(const Properties& p) {
    return Number(p, "EQUATORIAL_EOD_COORD", "DEC");
}
double TrackingSamples(const Properties& p) {
    return Number(p, "MOUNT_TRACKING", "SAMPLES");
}

class IndiDriver : public ::testing::Test {
protected:
    void SetUp() override {
        if (WritesConfiguration())
            WriteConfiguration(InitialSettings());
        server_ = std::make_unique<Server>(env_.dir());
        client_.watchDevice(kDevice);
        ASSERT_TRUE(client_.ConnectTo(*server_)) << "indiserver does not listen on port " << server_->Port();
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
            return p.count("CONNECTION") && p.count("SIMULATION");
        })) << "the driver defined no CONNECTION";
    }
    void TearDown() override {
        client_.disconnectServer();
        server_.reset();
    }

    virtual mount::MountSettings InitialSettings() { return mount::testing::CalibratedSettings(); }
    // False: the driver starts without a configuration file, as on a new user's computer.
    virtual bool WritesConfiguration() { return true; }

    std::string ConfigurationFile() {
        return testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini");
    }

    void ConnectSimulated() {
        client_.Choose("SIMULATION", "ENABLE");
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return SwitchOn(p, "SIMULATION", "ENABLE"); }));
        client_.Choose("CONNECTION", "CONNECT");
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
            return SwitchOn(p, "CONNECTION", "CONNECT") && !Mode(p).empty() && p.count("GUIDE_RATE");
        })) << LastMessage();
    }

    // Moves north by more than 10' at the fastest manual rate and stops; `dec` is where it started.
    void MoveNorthAway(double& dec) {
        client_.Choose("TELESCOPE_SLEW_RATE", "SLEW_FIND");
        dec = Dec(client_.Copy());
        client_.SetSwitches("TELESCOPE_MOTION_NS", {{"MOTION_NORTH", true}});
        ASSERT_TRUE(client_.WaitFor([&](const Properties& p) { return DecArcsec(dec, Dec(p)) > 600.0; }));
        client_.SetSwitches("TELESCOPE_MOTION_NS", {});
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "idle"; }));
    }

    // Syncs at hour angle `haHours`, declination `decDeg`; answers the right ascension it synced on.
    double SyncAt(double haHours, double decDeg) {
        const double ra = RaAtHourAngle(haHours);
        client_.Choose("ON_COORD_SET", "SYNC");
        client_.SetNumbers("EQUATORIAL_EOD_COORD", {{"RA", ra}, {"DEC", decDeg}});
        EXPECT_TRUE(client_.WaitFor([&](const Properties& p) {
            return std::fabs(RaArcsec(ra, Ra(p))) < 2.0 && std::fabs(DecArcsec(decDeg, Dec(p))) < 2.0;
        })) << "sync not shown: "
            << Ra(client_.Copy()) << " " << Dec(client_.Copy());
        return ra;
    }

    void Goto(double ra, double decDeg) {
        client_.Choose("ON_COORD_SET", "TRACK");
        client_.SetNumbers("EQUATORIAL_EOD_COORD", {{"RA", ra}, {"DEC", decDeg}});
    }

    void TrackingOn() {
        client_.Choose("TELESCOPE_TRACK_STATE", "TRACK_ON");
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
            return Mode(p) == "tracking" && State(p, "EQUATORIAL_EOD_COORD") == IPS_OK;
        })) << LastMessage();
    }

    // Waits for the mount's loop to have run `ticks` more 10 ms ticks while tracking.
    void WaitTrackingTicks(double ticks) {
        const double from = TrackingSamples(client_.Copy());
        ASSERT_TRUE(client_.WaitFor([&](const Properties& p) { return TrackingSamples(p) >= from + ticks; }));
    }

    // Saves INDI's configuration, then starts indiserver and the driver afresh on the same folder and
    // connects `later` to the simulated mount there.
    void SaveRestartAndConnect(Client& later) {
        client_.SetSwitches("CONFIG_PROCESS", {{"CONFIG_SAVE", true}});
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "CONFIG_PROCESS") == IPS_OK; }))
            << LastMessage();
        client_.disconnectServer();
        server_ = std::make_unique<Server>(env_.dir());
        later.watchDevice(kDevice);
        ASSERT_TRUE(later.ConnectTo(*server_));
        ASSERT_TRUE(later.WaitFor([](const Properties& p) { return p.count("SIMULATION") > 0; }));
        later.Choose("SIMULATION", "ENABLE");
        ASSERT_TRUE(later.WaitFor([](const Properties& p) { return SwitchOn(p, "SIMULATION", "ENABLE"); }));
        later.Choose("CONNECTION", "CONNECT");
        ASSERT_TRUE(later.WaitFor([](const Properties& p) {
            return SwitchOn(p, "CONNECTION", "CONNECT") && !Mode(p).empty() && p.count("GUIDE_RATE");
        }));
    }

    std::string LastMessage() {
        const auto messages = client_.Messages();
        return messages.empty() ? std::string("(no message)") : messages.back();
    }

    testsupport::TempEnv env_; // first: the server and its driver run in its folder with its HOME
    Client client_;
    std::unique_ptr<Server> server_;
};

TEST_F(IndiDriver, ConnectsInSimulationAndSyncs) {
    ConnectSimulated();
    // The driver publishes on its own beat: each state is waited for, not read at one instant.
    EXPECT_TRUE(client_.WaitFor([](const Properties& p) {
        return Mode(p) == "idle" && Text(p, "ZENITRAK_STATE", "DEVICE") == "simulated mount";
    })) << Mode(client_.Copy());
    SyncAt(-0.5, 10.0);
    EXPECT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "EQUATORIAL_EOD_COORD") == IPS_IDLE;
    })) << State(client_.Copy(), "EQUATORIAL_EOD_COORD");
}

TEST_F(IndiDriver, GotoIsBusyThenOkOnTheTarget) {
    ConnectSimulated();
    SyncAt(-0.2, 5.0);
    const double ra = RaAtHourAngle(-0.3);
    Goto(ra, 7.0);
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return StateSeen(p, "EQUATORIAL_EOD_COORD", IPS_BUSY) && ModeSeen(p, "slewing");
    })) << LastMessage();
    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) {
            return State(p, "EQUATORIAL_EOD_COORD") == IPS_OK && Mode(p) == "tracking";
        },
        30s))
        << Mode(client_.Copy()) << " " << LastMessage();
    const Properties p = client_.Copy();
    EXPECT_LT(std::fabs(RaArcsec(ra, Ra(p))), kGotoToleranceArcsec);
    EXPECT_LT(std::fabs(DecArcsec(7.0, Dec(p))), kGotoToleranceArcsec);
    EXPECT_EQ(
        SwitchOn(p, "TELESCOPE_PIER_SIDE", "PIER_WEST") + SwitchOn(p, "TELESCOPE_PIER_SIDE", "PIER_EAST"), 1);
}

// Tracking holds the place on the sky; without it the right ascension runs away at the sidereal rate.
TEST_F(IndiDriver, TrackingHoldsThePlaceAndStoppingLetsTheSkyRunOn) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    TrackingOn();
    const Properties start = client_.Copy();
    WaitTrackingTicks(200);
    const Properties later = client_.Copy();
    EXPECT_LT(std::fabs(RaArcsec(Ra(start), Ra(later))), 3.0);
    EXPECT_LT(std::fabs(DecArcsec(Dec(start), Dec(later))), 3.0);
    EXPECT_TRUE(SwitchOn(later, "TELESCOPE_TRACK_STATE", "TRACK_ON"));

    client_.Choose("TELESCOPE_TRACK_STATE", "TRACK_OFF");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Mode(p) == "idle" && SwitchOn(p, "TELESCOPE_TRACK_STATE", "TRACK_OFF") &&
               State(p, "EQUATORIAL_EOD_COORD") == IPS_IDLE;
    }));
    const double from = Ra(client_.Copy());
    // The standing mount's RA grows with the sidereal time: 30" of axis in about 2 s.
    EXPECT_TRUE(client_.WaitFor([&](const Properties& p) { return RaArcsec(from, Ra(p)) > 30.0; }));
}

// How often the client has heard each of `names` (0 for one it has not heard of).
std::map<std::string, std::uint64_t> Updates(const Properties& p, const std::vector<std::string>& names) {
    std::map<std::string, std::uint64_t> updates;
    for (const std::string& name : names)
        updates[name] = p.count(name) ? p.at(name).updates : 0;
    return updates;
}

// The driver looks at the mount three times a second but sends a property only when it changed: standing,
// only the coordinates follow the sky; tracking, only the tracking figures move on.
TEST_F(IndiDriver, SendsAPropertyOnlyWhenItChanges) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    const std::vector<std::string> steady{"TELESCOPE_TRACK_STATE",
                                          "TELESCOPE_TRACK_MODE",
                                          "TELESCOPE_TRACK_RATE",
                                          "TELESCOPE_PIER_SIDE",
                                          "TELESCOPE_PARK",
                                          "ZENITRAK_STATE",
                                          "GUIDE_RATE"};
    // Idle after the sync's Ok: everything the sync changed has been heard.
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return StateSeen(p, "EQUATORIAL_EOD_COORD", IPS_OK) && State(p, "EQUATORIAL_EOD_COORD") == IPS_IDLE;
    }));
    std::vector<std::string> standing = steady;
    standing.push_back("MOUNT_TRACKING");
    const Properties idle = client_.Copy();
    const std::uint64_t heard = idle.at("EQUATORIAL_EOD_COORD").updates;
    ASSERT_TRUE(client_.WaitFor(
        [&](const Properties& p) { return p.at("EQUATORIAL_EOD_COORD").updates >= heard + 5; }));
    EXPECT_EQ(Updates(client_.Copy(), standing), Updates(idle, standing));

    TrackingOn();
    const Properties tracking = client_.Copy();
    WaitTrackingTicks(200); // six publishes and more
    const Properties later = client_.Copy();
    // A stall of the test machine itself is news that ZENITRAK_STATE tells (see AStallIsAWarningNotTheEnd).
    std::vector<std::string> unchanged = steady;
    if (Number(later, "MOUNT_TRACKING", "INTERRUPTIONS") !=
        Number(tracking, "MOUNT_TRACKING", "INTERRUPTIONS"))
        std::erase(unchanged, std::string("ZENITRAK_STATE"));
    EXPECT_EQ(Updates(later, unchanged), Updates(tracking, unchanged));
    EXPECT_TRUE(SwitchOn(client_.Copy(), "TELESCOPE_TRACK_STATE", "TRACK_ON"));
}

// Each mode tracks at its rate; a custom rate moves the mount at it.
TEST_F(IndiDriver, TrackModesSetTheRate) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    TrackingOn();
    const struct {
        const char* mode;
        double raRate;
    } modes[] = {{"TRACK_LUNAR", mount::kLunarArcsecPerSecond},
                 {"TRACK_SOLAR", mount::kSolarArcsecPerSecond},
                 {"TRACK_SIDEREAL", mount::kSiderealArcsecPerSecond}};
    for (const auto& m : modes) {
        client_.Choose("TELESCOPE_TRACK_MODE", m.mode);
        EXPECT_TRUE(client_.WaitFor([&](const Properties& p) {
            return SwitchOn(p, "TELESCOPE_TRACK_MODE", m.mode) &&
                   std::fabs(Number(p, "MOUNT_TRACKING", "RA_RATE") - m.raRate) < 1e-6;
        })) << m.mode
            << " " << Number(client_.Copy(), "MOUNT_TRACKING", "RA_RATE");
    }

    // Custom rates are INDI's TRACK_RATE, taken in the custom mode.
    client_.Choose("TELESCOPE_TRACK_MODE", "TRACK_CUSTOM");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "TELESCOPE_TRACK_MODE", "TRACK_CUSTOM") &&
               State(p, "TELESCOPE_TRACK_MODE") == IPS_OK;
    }));
    client_.SetNumbers("TELESCOPE_TRACK_RATE",
                       {{"TRACK_RATE_RA", mount::kSiderealArcsecPerSecond}, {"TRACK_RATE_DE", 30.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "TELESCOPE_TRACK_RATE") == IPS_OK && Number(p, "MOUNT_TRACKING", "DE_RATE") == 30.0;
    })) << LastMessage();
    // 30"/s north: the declination grows while the right ascension holds.
    const Properties start = client_.Copy();
    ASSERT_TRUE(client_.WaitFor([&](const Properties& p) { return DecArcsec(Dec(start), Dec(p)) > 45.0; }));
    EXPECT_LT(std::fabs(RaArcsec(Ra(start), Ra(client_.Copy()))), 5.0);
}

// A track mode, and the custom rates, chosen while the mount stands are what tracking starts at.
struct TrackChoiceCase {
    const char* mode;
    double raRate;
    double deRate; // the custom DE rate sent along, which only the custom mode takes
};
void PrintTo(const TrackChoiceCase& c, std::ostream* out) {
    *out << c.mode;
}

class IndiTrackChoice : public IndiDriver, public ::testing::WithParamInterface<TrackChoiceCase> {};

TEST_P(IndiTrackChoice, ChosenWhileStandingTrackingStartsAtIt) {
    const TrackChoiceCase c = GetParam();
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    client_.Choose("TELESCOPE_TRACK_MODE", c.mode);
    ASSERT_TRUE(client_.WaitFor([&](const Properties& p) {
        return SwitchOn(p, "TELESCOPE_TRACK_MODE", c.mode) && State(p, "TELESCOPE_TRACK_MODE") == IPS_OK;
    }));
    client_.SetNumbers("TELESCOPE_TRACK_RATE", {{"TRACK_RATE_RA", c.raRate}, {"TRACK_RATE_DE", 30.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "TELESCOPE_TRACK_RATE") == IPS_OK &&
               Number(p, "TELESCOPE_TRACK_RATE", "TRACK_RATE_DE") == 30.0;
    })) << LastMessage();
    TrackingOn();
    EXPECT_TRUE(client_.WaitFor([&](const Properties& p) {
        return std::fabs(Number(p, "MOUNT_TRACKING", "RA_RATE") - c.raRate) < 1e-6 &&
               Number(p, "MOUNT_TRACKING", "DE_RATE") == c.deRate;
    })) << Number(client_.Copy(), "MOUNT_TRACKING", "RA_RATE")
        << " " << Number(client_.Copy(), "MOUNT_TRACKING", "DE_RATE");
}

INSTANTIATE_TEST_SUITE_P(Modes, IndiTrackChoice,
                         ::testing::Values(TrackChoiceCase{"TRACK_SOLAR", mount::kSolarArcsecPerSecond, 0.0},
                                           TrackChoiceCase{"TRACK_LUNAR", mount::kLunarArcsecPerSecond, 0.0},
                                           TrackChoiceCase{"TRACK_CUSTOM", 10.0, 30.0}),
                         [](const auto& info) { return std::string(info.param.mode).substr(6); });

// The mode kept in INDI's configuration is the one a new driver's mount tracks at, once a client loads the
// configuration on connecting (as Ekos does).
TEST_F(IndiDriver, TheTrackModeInIndisConfigurationIsTheOneTracked) {
    ConnectSimulated();
    client_.Choose("TELESCOPE_TRACK_MODE", "TRACK_LUNAR");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "TELESCOPE_TRACK_MODE", "TRACK_LUNAR") &&
               State(p, "TELESCOPE_TRACK_MODE") == IPS_OK;
    }));
    Client later;
    ASSERT_NO_FATAL_FAILURE(SaveRestartAndConnect(later));
    later.SetSwitches("CONFIG_PROCESS", {{"CONFIG_LOAD", true}});
    ASSERT_TRUE(later.WaitFor([](const Properties& p) {
        return State(p, "CONFIG_PROCESS") == IPS_OK && SwitchOn(p, "TELESCOPE_TRACK_MODE", "TRACK_LUNAR");
    }));
    later.Choose("TELESCOPE_TRACK_STATE", "TRACK_ON");
    EXPECT_TRUE(later.WaitFor([](const Properties& p) {
        return Mode(p) == "tracking" && SwitchOn(p, "TELESCOPE_TRACK_MODE", "TRACK_LUNAR") &&
               std::fabs(Number(p, "MOUNT_TRACKING", "RA_RATE") - mount::kLunarArcsecPerSecond) < 1e-6;
    })) << Mode(later.Copy())
        << " " << Number(later.Copy(), "MOUNT_TRACKING", "RA_RATE");
    later.disconnectServer();
}

// INDI's configuration, saved by the driver, loads again without a word against it: the telescope's
// aperture and focal lengths lie in their ranges.
TEST_F(IndiDriver, ItsSavedConfigurationLoadsAgainCleanly) {
    ConnectSimulated();
    Client later;
    ASSERT_NO_FATAL_FAILURE(SaveRestartAndConnect(later));
    const Properties p = later.Copy();
    for (const char* element :
         {"TELESCOPE_APERTURE", "TELESCOPE_FOCAL_LENGTH", "GUIDER_APERTURE", "GUIDER_FOCAL_LENGTH"})
        EXPECT_GE(Number(p, "TELESCOPE_INFO", element), 10.0) << element;
    for (const std::string& message : later.Messages())
        EXPECT_EQ(message.find("Invalid"), std::string::npos) << message;
    later.disconnectServer();
}

// One direction of a guide pulse or a held motion button: its property and element, and the signs of the
// change it makes in RA of date (West runs ahead of the sky: RA falls) and in declination.
struct DirectionCase {
    const char* property;
    const char* element;
    double raSign;
    double decSign;
};
void PrintTo(const DirectionCase& c, std::ostream* out) {
    *out << c.element;
}

class IndiGuidePulse : public IndiDriver, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(IndiGuidePulse, MovesByRateTimesDuration) {
    const DirectionCase c = GetParam();
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    TrackingOn();
    client_.SetNumbers("GUIDE_RATE", {{"GUIDE_RATE_WE", 0.5}, {"GUIDE_RATE_NS", 0.5}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "GUIDE_RATE") == IPS_OK; }));
    WaitTrackingTicks(50);
    const Properties before = client_.Copy();
    const double pulseMs = 1000.0;
    client_.SetNumbers(c.property, {{c.element, pulseMs}});
    ASSERT_TRUE(client_.WaitFor([&](const Properties& p) {
        return StateSeen(p, c.property, IPS_BUSY) && State(p, c.property) != IPS_BUSY;
    }));
    WaitTrackingTicks(100); // the axis settles on its new target
    const Properties after = client_.Copy();
    const double expected = 0.5 * mount::kSiderealArcsecPerSecond * pulseMs / 1000.0; // 7.5"
    const double raMoved = RaArcsec(Ra(before), Ra(after));
    const double decMoved = DecArcsec(Dec(before), Dec(after));
    EXPECT_NEAR(raMoved, c.raSign * expected, 2.0);
    EXPECT_NEAR(decMoved, c.decSign * expected, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Directions, IndiGuidePulse,
                         ::testing::Values(DirectionCase{"TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N", 0, +1},
                                           DirectionCase{"TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S", 0, -1},
                                           DirectionCase{"TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W", -1, 0},
                                           DirectionCase{"TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_E", +1, 0}),
                         [](const auto& info) { return std::string(info.param.element).substr(12); });

class IndiMotion : public IndiDriver, public ::testing::WithParamInterface<DirectionCase> {};

// The mount moves while the button is held and stops moving when it is let go.
TEST_P(IndiMotion, MovesWhileHeld) {
    const DirectionCase c = GetParam();
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    TrackingOn();
    client_.Choose("TELESCOPE_SLEW_RATE", "SLEW_CENTERING");
    const Properties before = client_.Copy();
    client_.SetSwitches(c.property, {{c.element, true}});
    const double far = 120.0; // arcsec
    ASSERT_TRUE(client_.WaitFor([&](const Properties& p) {
        return RaArcsec(Ra(before), Ra(p)) * c.raSign + DecArcsec(Dec(before), Dec(p)) * c.decSign > far;
    })) << Mode(client_.Copy());
    EXPECT_EQ(Mode(client_.Copy()), "moving");
    client_.SetSwitches(c.property, {});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "tracking"; })) << LastMessage();
    const Properties released = client_.Copy();
    WaitTrackingTicks(100);
    const Properties later = client_.Copy();
    // At 16x the axis covers 240"/s: a few arcseconds of settling after the release is standing still.
    EXPECT_LT(std::fabs(RaArcsec(Ra(released), Ra(later))), 6.0);
    EXPECT_LT(std::fabs(DecArcsec(Dec(released), Dec(later))), 6.0);
    // Only the axis of the button moved.
    const double across =
        c.raSign != 0 ? DecArcsec(Dec(before), Dec(later)) : RaArcsec(Ra(before), Ra(later));
    EXPECT_LT(std::fabs(across), 10.0);
}

INSTANTIATE_TEST_SUITE_P(Directions, IndiMotion,
                         ::testing::Values(DirectionCase{"TELESCOPE_MOTION_NS", "MOTION_NORTH", 0, +1},
                                           DirectionCase{"TELESCOPE_MOTION_NS", "MOTION_SOUTH", 0, -1},
                                           DirectionCase{"TELESCOPE_MOTION_WE", "MOTION_WEST", -1, 0},
                                           DirectionCase{"TELESCOPE_MOTION_WE", "MOTION_EAST", +1, 0}),
                         [](const auto& info) { return std::string(info.param.element).substr(7); });

TEST_F(IndiDriver, ParksAndUnparks) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    // Away from the park position (the counts the controller started at) first.
    double dec = 0;
    ASSERT_NO_FATAL_FAILURE(MoveNorthAway(dec));

    client_.Choose("TELESCOPE_PARK", "PARK");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return StateSeen(p, "TELESCOPE_PARK", IPS_BUSY) && ModeSeen(p, "parking");
    })) << LastMessage();
    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) {
            return Mode(p) == "parked" && SwitchOn(p, "TELESCOPE_PARK", "PARK") &&
                   State(p, "TELESCOPE_PARK") == IPS_OK;
        },
        30s))
        << Mode(client_.Copy()) << " " << LastMessage();
    EXPECT_LT(std::fabs(DecArcsec(dec, Dec(client_.Copy()))), kGotoToleranceArcsec + 2.0);
    // The parked flag is the configuration's, shared with zenitrak-cli.
    EXPECT_NE(
        testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini").find("MountParked = 1"),
        std::string::npos);

    // A parked mount refuses to slew until it is unparked.
    const std::size_t told = client_.Messages().size();
    Goto(RaAtHourAngle(-0.4), 12.0);
    ASSERT_TRUE(client_.WaitForMessage("unpark", told));
    EXPECT_EQ(Mode(client_.Copy()), "parked");

    client_.Choose("TELESCOPE_PARK", "UNPARK");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Mode(p) == "idle" && SwitchOn(p, "TELESCOPE_PARK", "UNPARK") &&
               State(p, "TELESCOPE_PARK") == IPS_OK;
    })) << LastMessage();
}

// The park position's options keep it in [mount], in encoder counts: here, and back to the power-up counts.
TEST_F(IndiDriver, ParkOptionsKeepThePositionInTheConfiguration) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    double dec = 0;
    ASSERT_NO_FATAL_FAILURE(MoveNorthAway(dec));

    const auto file = [&] {
        return testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini");
    };
    client_.Choose("TELESCOPE_PARK_OPTION", "PARK_CURRENT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "TELESCOPE_PARK_OPTION") == IPS_OK &&
               Number(p, "TELESCOPE_PARK_POSITION", "PARK_DEC") > 0;
    })) << LastMessage();
    const double parkDe = Number(client_.Copy(), "TELESCOPE_PARK_POSITION", "PARK_DEC");
    // 600" at 2^24 counts per turn is over 7700 counts.
    EXPECT_GT(parkDe, 600.0 / kArcsecPerCount);
    EXPECT_NE(file().find("MountParkDe = " + std::to_string(static_cast<long long>(parkDe))),
              std::string::npos)
        << file();

    client_.Choose("TELESCOPE_PARK_OPTION", "PARK_DEFAULT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Number(p, "TELESCOPE_PARK_POSITION", "PARK_DEC") == 0 &&
               Number(p, "TELESCOPE_PARK_POSITION", "PARK_RA") == 0;
    })) << LastMessage();
    EXPECT_NE(file().find("MountParkDe = 0"), std::string::npos) << file();
}

TEST_F(IndiDriver, AbortStopsASlewShortOfItsTarget) {
    ConnectSimulated();
    SyncAt(-0.2, 5.0);
    const double ra = RaAtHourAngle(-3.0);
    Goto(ra, 45.0);
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "slewing"; }));
    client_.Choose("TELESCOPE_ABORT_MOTION", "ABORT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Mode(p) == "idle" && State(p, "EQUATORIAL_EOD_COORD") == IPS_IDLE;
    })) << Mode(client_.Copy())
        << " " << LastMessage();
    const Properties p = client_.Copy();
    EXPECT_GT(std::fabs(DecArcsec(45.0, Dec(p))), 3600.0);
    EXPECT_EQ(State(p, "TELESCOPE_ABORT_MOTION"), IPS_OK);
}

// Aborts a mount in fast motion: the coordinates stay Busy while it decelerates, and once they say Idle it
// stands (they are never Busy again, and the declination stays where it was then).
void AbortAndExpectBusyUntilItStands(Client& client) {
    const std::uint64_t aborts = client.Copy().count("TELESCOPE_ABORT_MOTION")
                                     ? client.Copy().at("TELESCOPE_ABORT_MOTION").updates
                                     : 0;
    client.Choose("TELESCOPE_ABORT_MOTION", "ABORT");
    ASSERT_TRUE(client.WaitFor([&](const Properties& p) {
        return p.at("TELESCOPE_ABORT_MOTION").updates > aborts &&
               State(p, "TELESCOPE_ABORT_MOTION") == IPS_OK;
    }));
    EXPECT_EQ(State(client.Copy(), "EQUATORIAL_EOD_COORD"), IPS_BUSY) << Mode(client.Copy());
    ASSERT_TRUE(client.WaitFor(
        [](const Properties& p) { return State(p, "EQUATORIAL_EOD_COORD") == IPS_IDLE; }, 30s));
    const Properties stood = client.Copy();
    const std::uint64_t heard = stood.at("EQUATORIAL_EOD_COORD").updates;
    ASSERT_TRUE(client.WaitFor([&](const Properties& p) {
        return Mode(p) == "idle" && p.at("EQUATORIAL_EOD_COORD").updates >= heard + 3;
    })) << Mode(client.Copy());
    const Properties later = client.Copy();
    EXPECT_EQ(later.at("EQUATORIAL_EOD_COORD").statesSeen.at(IPS_BUSY),
              stood.at("EQUATORIAL_EOD_COORD").statesSeen.at(IPS_BUSY));
    EXPECT_LT(std::fabs(DecArcsec(Dec(stood), Dec(later))), 2.0);
}

TEST_F(IndiDriver, AfterAbortTheCoordinatesStayBusyUntilTheSlewHasStopped) {
    ConnectSimulated();
    SyncAt(-0.2, 5.0);
    Goto(RaAtHourAngle(-3.0), 60.0);
    // At full speed: declination well on its way.
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "slewing" && Dec(p) > 15.0; }));
    AbortAndExpectBusyUntilItStands(client_);
}

TEST_F(IndiDriver, AfterAbortTheCoordinatesStayBusyUntilManualMotionHasStopped) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    client_.Choose("TELESCOPE_SLEW_RATE", "SLEW_MAX");
    client_.SetSwitches("TELESCOPE_MOTION_NS", {{"MOTION_NORTH", true}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "moving" && Dec(p) > 15.0; }));
    AbortAndExpectBusyUntilItStands(client_);
    EXPECT_EQ(State(client_.Copy(), "TELESCOPE_MOTION_NS"), IPS_IDLE);
}

// A long guide pulse running under manual motion ends with the abort: the pulse is reported done and the
// mount stands once the manual rate has ramped down, long before the pulse would have ended.
TEST_F(IndiDriver, AbortEndsAGuidePulseWithTheManualMotion) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    TrackingOn();
    client_.SetNumbers("TELESCOPE_TIMED_GUIDE_NS", {{"TIMED_GUIDE_N", 30'000.0}});
    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) { return State(p, "TELESCOPE_TIMED_GUIDE_NS") == IPS_BUSY; }));
    client_.Choose("TELESCOPE_SLEW_RATE", "SLEW_CENTERING");
    client_.SetSwitches("TELESCOPE_MOTION_WE", {{"MOTION_WEST", true}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "moving"; }));
    client_.Choose("TELESCOPE_ABORT_MOTION", "ABORT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Mode(p) == "idle" && State(p, "TELESCOPE_TIMED_GUIDE_NS") != IPS_BUSY;
    })) << Mode(client_.Copy());
    // Standing: the declination, which only the pulse moved, stays.
    const Properties stood = client_.Copy();
    const std::uint64_t heard = stood.at("EQUATORIAL_EOD_COORD").updates;
    ASSERT_TRUE(client_.WaitFor(
        [&](const Properties& p) { return p.at("EQUATORIAL_EOD_COORD").updates >= heard + 5; }));
    EXPECT_LT(std::fabs(DecArcsec(Dec(stood), Dec(client_.Copy()))), 2.0);
    EXPECT_EQ(Mode(client_.Copy()), "idle");
}

TEST_F(IndiDriver, GotoOutsideTheLimitsIsRefused) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    const Properties before = client_.Copy();
    // Near the lower meridian, 45° from the pole at latitude 45°: below the horizon.
    Goto(RaAtHourAngle(-12.0 + 0.5), 0.0);
    ASSERT_TRUE(
        client_.WaitFor([](const Properties& p) { return StateSeen(p, "EQUATORIAL_EOD_COORD", IPS_ALERT); }));
    EXPECT_NE(LastMessage().find("refused"), std::string::npos) << LastMessage();
    const Properties after = client_.Copy();
    EXPECT_EQ(Mode(after), "idle");
    EXPECT_LT(std::fabs(DecArcsec(Dec(before), Dec(after))), 2.0);
}

// A number outside its range, at every entry it can come by: a property a client sends the driver, an option
// of the command-line program, a value in [mount]. Each entry refuses it with a message naming the value and
// its range (the same range everywhere), and nothing of it is used or saved: the property goes Alert showing
// the value it had, the command line is unusable, the [mount] loader keeps what stood before.
TEST_F(IndiDriver, NumbersOutsideTheirRangeAreRefusedAtEveryEntry) {
    const struct {
        const char* what;
        const char* property; // INDI (null: not a property)
        const char* element;
        double value;
        std::vector<std::string> cli; // the command line (empty: no option)
        const char* key;              // [mount] (null: not a parameter)
        const char* text;
        const char* range; // as every message names it
    } cases[] = {
        {"latitude nan",
         "GEOGRAPHIC_COORD",
         "LAT",
         NAN,
         {"park", "--site", "10,nan"},
         "MountSiteLatitude",
         "nan",
         "-90 to 90 deg N"},
        {"latitude beyond the pole",
         "GEOGRAPHIC_COORD",
         "LAT",
         91.0,
         {"park", "--site", "10,91"},
         "MountSiteLatitude",
         "91",
         "-90 to 90 deg N"},
        {"elevation infinite",
         "GEOGRAPHIC_COORD",
         "ELEV",
         INFINITY,
         {},
         "MountSiteElevation",
         "inf",
         "-500 to 10000 m"},
        {"longitude beyond a turn",
         nullptr,
         nullptr,
         0.0,
         {"park", "--site", "-181,45"},
         "MountSiteLongitude",
         "-181",
         "-180 to 180 deg E"},
        {"slew speed nan",
         "MOUNT_SLEW_LIMITS",
         "RA_MAX_SPEED",
         NAN,
         {},
         "MountRaSlewSpeed",
         "nan",
         "0.1 to 1000 deg/s"},
        {"slew acceleration next to nothing",
         "MOUNT_SLEW_LIMITS",
         "DE_ACCELERATION",
         0.001,
         {},
         "MountDeSlewAcceleration",
         "0",
         "0.01 to 1000 deg/s2"},
        {"direction neither way",
         "MOUNT_ENCODERS",
         "RA_DIRECTION",
         0.5,
         {},
         "MountRaDirection",
         "3",
         "+1 or -1"},
        {"no counts per revolution",
         "MOUNT_ENCODERS",
         "DE_COUNTS_PER_REV",
         0.0,
         {},
         "MountDeCountsPerRev",
         "0",
         "1 to 2147483648 counts"},
        {"custom rate infinite",
         "TELESCOPE_TRACK_RATE",
         "TRACK_RATE_RA",
         INFINITY,
         {"track", "--seconds", "1", "--rate", "inf"},
         nullptr,
         nullptr,
         "-1504.11 to 1504.11 arcsec/s"},
        {"custom rate beyond 100 x sidereal",
         "TELESCOPE_TRACK_RATE",
         "TRACK_RATE_DE",
         2000.0,
         {"track", "--seconds", "1", "--rate", "2000"},
         nullptr,
         nullptr,
         "-1504.11 to 1504.11 arcsec/s"},
        {"guide rate nan", "GUIDE_RATE", "GUIDE_RATE_WE", NAN, {}, nullptr, nullptr, "0.1 to 0.9 x sidereal"},
        {"guide pulse nan",
         "TELESCOPE_TIMED_GUIDE_NS",
         "TIMED_GUIDE_N",
         NAN,
         {},
         nullptr,
         nullptr,
         "more than 0 up to 60000 ms"},
        {"park position nan",
         "TELESCOPE_PARK_POSITION",
         "PARK_RA",
         NAN,
         {},
         nullptr,
         nullptr,
         "-2147483648 to 2147483647, whole counts"},
        {"declination nan",
         "EQUATORIAL_EOD_COORD",
         "DEC",
         NAN,
         {"goto", "--ra", "1", "--dec", "nan"},
         nullptr,
         nullptr,
         "-90 to 90"},
    };
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    const std::filesystem::path configuration = env_.dir() / "home/.config/Zenitrak/zenitrak.ini";
    const std::string saved = testsupport::readFile(configuration);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.property != nullptr) {
            const Properties was = client_.Copy();
            const double before = Number(was, c.property, c.element);
            ASSERT_FALSE(std::isnan(before)) << c.property << "." << c.element << " is not there";
            const auto seen = was.at(c.property).statesSeen;
            const std::uint64_t alerts = seen.count(IPS_ALERT) ? seen.at(IPS_ALERT) : 0;
            const std::size_t told = client_.Messages().size();
            client_.SetNumbers(c.property, {{c.element, c.value}});
            const std::string said =
                std::string(c.element) + " = " + params::NumberText(c.value) + " is outside its range: ";
            EXPECT_TRUE(client_.WaitForMessage(said, told)) << LastMessage();
            EXPECT_NE(LastMessage().find(c.range), std::string::npos) << LastMessage();
            // The driver's answer: the values it had (the coordinates move on with the sky by a hair), Alert.
            EXPECT_TRUE(client_.WaitFor([&](const Properties& p) {
                const auto& now = p.at(c.property).statesSeen;
                return now.count(IPS_ALERT) && now.at(IPS_ALERT) > alerts &&
                       std::fabs(Number(p, c.property, c.element) - before) < 1e-4;
            })) << Number(client_.Copy(), c.property, c.element);
        }
        if (!c.cli.empty()) {
            std::vector<std::string> args{"zenitrak-cli"};
            args.insert(args.end(), c.cli.begin(), c.cli.end());
            const std::string error = cli::ParseCommandLine(args).error;
            EXPECT_NE(error.find("\"" + c.cli.back() + "\""), std::string::npos) << error;
            EXPECT_NE(error.find(c.range), std::string::npos) << error;
        }
        if (c.key != nullptr) {
            const mount::MountSettings calibrated = mount::testing::CalibratedSettings();
            params::PARAM_LIST.clear();
            params::PARAM_LEN = 0;
            mount::RegisterMountParams(calibrated);
            params::PARAM_LIST[static_cast<std::size_t>(params::GET_PARAM_INDEX(c.key))].VALUE = c.text;
            std::vector<mount::SettingProblem> problems;
            EXPECT_EQ(mount::MountSettingsFromParams(calibrated, &problems), calibrated);
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].message.find(std::string(c.key) + " = " + c.text +
                                               " is outside its range: " + c.range),
                      std::string::npos)
                << problems[0].message;
        }
    }
    // The mount took none of them: it still stands where it was synced, and [mount] is as it was.
    EXPECT_EQ(Number(client_.Copy(), "GEOGRAPHIC_COORD", "LAT"), 45.0);
    EXPECT_EQ(Mode(client_.Copy()), "idle");
    EXPECT_EQ(testsupport::readFile(configuration), saved);
}

// The options tab edits the configuration's [mount] section, and the running mount takes the new limits.
TEST_F(IndiDriver, OptionsTabSettingsReachTheConfigurationAndTheMount) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    client_.SetNumbers("MOUNT_LIMITS", {{"DEC_MIN", -20.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "MOUNT_LIMITS") == IPS_OK && Number(p, "MOUNT_LIMITS", "DEC_MIN") == -20.0;
    })) << LastMessage();
    // In the simulated mount's section; the real controller's keeps its own.
    const std::string file = ConfigurationFile();
    EXPECT_NE(SectionOf(file, kSimulatedSection).find("MountDecMin = -20"), std::string::npos) << file;
    EXPECT_EQ(SectionOf(file, "mount").find("MountDecMin = -20"), std::string::npos) << file;
    // Still synced after the loop took the settings, and the new limit refuses what the old one allowed.
    Goto(RaAtHourAngle(-0.5), -30.0);
    ASSERT_TRUE(
        client_.WaitFor([](const Properties& p) { return StateSeen(p, "EQUATORIAL_EOD_COORD", IPS_ALERT); }));
    EXPECT_NE(LastMessage().find("refused"), std::string::npos) << LastMessage();
    EXPECT_EQ(Text(client_.Copy(), "ZENITRAK_STATE", "MESSAGE"), "");
}

// New settings (here the site, as KStars or a GPS sends it) leave what clients chose as it was: the custom
// track rates and the guide rate are still the mount's.
TEST_F(IndiDriver, ANewSiteKeepsTheTrackModeAndTheGuideRate) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    client_.SetNumbers("GUIDE_RATE", {{"GUIDE_RATE_WE", 0.3}, {"GUIDE_RATE_NS", 0.3}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "GUIDE_RATE") == IPS_OK; }));
    client_.Choose("TELESCOPE_TRACK_MODE", "TRACK_CUSTOM");
    client_.SetNumbers("TELESCOPE_TRACK_RATE",
                       {{"TRACK_RATE_RA", mount::kSiderealArcsecPerSecond}, {"TRACK_RATE_DE", 30.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "TELESCOPE_TRACK_RATE") == IPS_OK &&
               SwitchOn(p, "TELESCOPE_TRACK_MODE", "TRACK_CUSTOM");
    }));
    client_.SetNumbers("GEOGRAPHIC_COORD", {{"LAT", 45.5}, {"LONG", 0.0}, {"ELEV", 350.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Number(p, "GEOGRAPHIC_COORD", "LAT") == 45.5 && State(p, "GEOGRAPHIC_COORD") == IPS_OK;
    })) << LastMessage();
    EXPECT_NE(testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini")
                  .find("MountSiteLatitude = 45.5"),
              std::string::npos);

    TrackingOn();
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Number(p, "MOUNT_TRACKING", "DE_RATE") == 30.0 &&
               std::fabs(Number(p, "MOUNT_TRACKING", "RA_RATE") - mount::kSiderealArcsecPerSecond) < 1e-6;
    })) << Number(client_.Copy(), "MOUNT_TRACKING", "DE_RATE");
    // The custom rate holds the right ascension; a 2 s pulse west at 0.3 × sidereal moves it by 9".
    WaitTrackingTicks(50);
    const Properties before = client_.Copy();
    client_.SetNumbers("TELESCOPE_TIMED_GUIDE_WE", {{"TIMED_GUIDE_W", 2000.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return StateSeen(p, "TELESCOPE_TIMED_GUIDE_WE", IPS_BUSY) &&
               State(p, "TELESCOPE_TIMED_GUIDE_WE") != IPS_BUSY;
    }));
    WaitTrackingTicks(100);
    EXPECT_NEAR(RaArcsec(Ra(before), Ra(client_.Copy())), -0.3 * mount::kSiderealArcsecPerSecond * 2.0, 2.0);
}

// The time now as INDI's TIME_UTC carries it.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

// Messages after the first `told` but for those of a stall of the test machine itself (a warning of their
// own, see AStallIsAWarningNotTheEnd).
std::vector<std::string> MessagesSince(Client& client, std::size_t told) {
    std::vector<std::string> said;
    const std::vector<std::string> all = client.Messages();
    for (std::size_t i = told; i < all.size(); ++i)
        if (all[i].find("the computer stalled") == std::string::npos &&
            all[i].find("stalls since") == std::string::npos)
            said.push_back(all[i]);
    return said;
}

// Ekos's routine on every connection: the site and the time once more. The same site (as [mount] has it,
// through INDI's 0..360° longitude) and the time are taken without a word, and the tracking mount goes on
// untouched: no new loop, its statistics run on.
TEST_F(IndiDriver, TheSameSiteAndTheTimeAgainAreTakenSilently) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    TrackingOn();
    WaitTrackingTicks(50);
    const double samples = TrackingSamples(client_.Copy());
    const std::size_t told = client_.Messages().size();
    // [mount]'s site is longitude 0, latitude 45: sent as a client has it, and the time with it, twice.
    for (int i = 0; i < 2; ++i) {
        const Properties before = client_.Copy();
        client_.SetNumbers("GEOGRAPHIC_COORD", {{"LAT", 45.0}, {"LONG", 360.0 - 1e-9}, {"ELEV", 0.0}});
        client_.SetTexts("TIME_UTC", {{"UTC", UtcNow()}, {"OFFSET", "1.00"}});
        ASSERT_TRUE(client_.WaitFor([&](const Properties& p) {
            return p.at("GEOGRAPHIC_COORD").updates > before.at("GEOGRAPHIC_COORD").updates &&
                   p.at("TIME_UTC").updates > before.at("TIME_UTC").updates;
        })) << LastMessage();
        const Properties after = client_.Copy();
        EXPECT_EQ(State(after, "GEOGRAPHIC_COORD"), IPS_OK);
        EXPECT_EQ(State(after, "TIME_UTC"), IPS_OK);
    }
    WaitTrackingTicks(50);
    const Properties p = client_.Copy();
    EXPECT_EQ(MessagesSince(client_, told), std::vector<std::string>{});
    EXPECT_EQ(Mode(p), "tracking");
    EXPECT_TRUE(SwitchOn(p, "TELESCOPE_TRACK_STATE", "TRACK_ON"));
    EXPECT_GE(TrackingSamples(p), samples + 50);
}

// A new site while the mount tracks (a GPS, or KStars set to another place) is the running mount's at once:
// tracking goes on without a new loop (its statistics run on), the axes keep their hour angle and the right
// ascension there moves with the sidereal time of the new longitude.
TEST_F(IndiDriver, ANewSiteWhileTrackingIsTakenWithoutStopping) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    TrackingOn();
    WaitTrackingTicks(50);
    const Properties before = client_.Copy();
    const std::size_t told = client_.Messages().size();
    client_.SetNumbers("GEOGRAPHIC_COORD", {{"LAT", 45.0}, {"LONG", 1.0}, {"ELEV", 120.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "GEOGRAPHIC_COORD") == IPS_OK && Number(p, "GEOGRAPHIC_COORD", "LONG") == 1.0;
    })) << LastMessage();
    EXPECT_TRUE(client_.WaitForMessage("saved in [mount simulated mount]", told)) << LastMessage();
    for (const std::string& message : MessagesSince(client_, told))
        EXPECT_EQ(message.find("refused"), std::string::npos) << message;
    EXPECT_NE(testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini")
                  .find("MountSiteLongitude = 1"),
              std::string::npos);

    // A degree east: the sidereal time, and with it the right ascension the mount points at, 4 min later.
    ASSERT_TRUE(client_.WaitFor([&](const Properties& p) {
        return std::fabs(RaArcsec(Ra(before), Ra(p)) - 3600.0) < 10.0;
    })) << RaArcsec(Ra(before), Ra(client_.Copy()));
    WaitTrackingTicks(100);
    const Properties after = client_.Copy();
    EXPECT_LT(std::fabs(RaArcsec(Ra(before), Ra(after)) - 3600.0), 10.0);
    EXPECT_LT(std::fabs(DecArcsec(Dec(before), Dec(after))), 3.0);
    EXPECT_EQ(Mode(after), "tracking");
    EXPECT_TRUE(SwitchOn(after, "TELESCOPE_TRACK_STATE", "TRACK_ON"));
    EXPECT_GE(TrackingSamples(after), TrackingSamples(before) + 100);
}

// A stall of the whole driver (stopped for 300 ms here, as a busy computer may hold it up) is ridden through:
// the warning says how late the tick came and what the mount did, ZENITRAK_STATE keeps it and the tracking
// figures count it; the connection and tracking go on, and the guide pulse the stall cut moves its whole
// length.
TEST_F(IndiDriver, AStallIsAWarningNotTheEnd) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    TrackingOn();
    client_.SetNumbers("GUIDE_RATE", {{"GUIDE_RATE_WE", 0.5}, {"GUIDE_RATE_NS", 0.5}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "GUIDE_RATE") == IPS_OK; }));
    WaitTrackingTicks(50);
    const std::vector<pid_t> drivers = server_->Drivers();
    ASSERT_EQ(drivers.size(), 1u);
    const Properties before = client_.Copy();
    const std::size_t told = client_.Messages().size();
    client_.SetNumbers("TELESCOPE_TIMED_GUIDE_NS", {{"TIMED_GUIDE_N", 2000.0}});
    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) { return State(p, "TELESCOPE_TIMED_GUIDE_NS") == IPS_BUSY; }));

    ASSERT_EQ(kill(drivers.front(), SIGSTOP), 0);
    std::this_thread::sleep_for(300ms); // the stall itself
    ASSERT_EQ(kill(drivers.front(), SIGCONT), 0);

    // The machine may stall by itself too: the stall looked for is the one that cut the pulse.
    ASSERT_TRUE(client_.WaitForMessage("guide pulse it cut is caught up", told)) << LastMessage();
    std::string said;
    ASSERT_TRUE(client_.WaitFor([&](const Properties& p) {
        said = Text(p, "ZENITRAK_STATE", "STALL");
        return Number(p, "MOUNT_TRACKING", "INTERRUPTIONS") >= 1.0 &&
               said.find("guide pulse it cut is caught up") != std::string::npos;
    })) << said;
    EXPECT_NE(said.find("the computer stalled: a tick came "), std::string::npos) << said;
    EXPECT_NE(said.find(" s late"), std::string::npos) << said;
    EXPECT_NE(said.find("tracking goes on"), std::string::npos) << said;

    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) { return State(p, "TELESCOPE_TIMED_GUIDE_NS") != IPS_BUSY; }));
    WaitTrackingTicks(100);
    const Properties after = client_.Copy();
    EXPECT_TRUE(SwitchOn(after, "CONNECTION", "CONNECT"));
    EXPECT_EQ(State(after, "CONNECTION"), IPS_OK);
    EXPECT_EQ(Mode(after), "tracking");
    EXPECT_TRUE(SwitchOn(after, "TELESCOPE_TRACK_STATE", "TRACK_ON"));
    EXPECT_NEAR(DecArcsec(Dec(before), Dec(after)), 0.5 * mount::kSiderealArcsecPerSecond * 2.0, 2.0);
}

// A disconnect of a simulated mount: the next connection makes a fresh simulated controller, whose counts
// start at 0, so the mount is not where it was left. Neither the sync nor tracking is taken up (tracking
// goes on only where the sync did; with a controller outside the driver both are, see indi_kernel_tests).
TEST_F(IndiDriver, AReconnectToAMountThatMovedTracksNotBlindly) {
    ConnectSimulated();
    SyncAt(-0.2, 5.0);
    Goto(RaAtHourAngle(-0.6), 12.0);
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "tracking"; }, 30s))
        << LastMessage();
    client_.Choose("CONNECTION", "DISCONNECT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "CONNECTION", "DISCONNECT") && !p.count("ZENITRAK_STATE");
    }));
    const std::size_t told = client_.Messages().size();
    client_.Choose("CONNECTION", "CONNECT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "CONNECTION", "CONNECT") && !Mode(p).empty();
    })) << LastMessage();
    EXPECT_TRUE(client_.WaitForMessage("not where it was left", told)) << LastMessage();
    EXPECT_TRUE(client_.WaitFor([](const Properties& p) {
        return Mode(p) == "idle" && SwitchOn(p, "TELESCOPE_TRACK_STATE", "TRACK_OFF");
    })) << Mode(client_.Copy());
    for (const std::string& message : client_.Messages())
        EXPECT_EQ(message.find("Tracking as the mount was left"), std::string::npos) << message;
}

// Motion by hand that reaches a limit is a fault: the mount stops, and the driver disconnects with the
// reason for every client to see.
TEST_F(IndiDriver, AFaultStopsTheMountAndDisconnectsWithTheReason) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    client_.SetNumbers("MOUNT_LIMITS", {{"DEC_MAX", 10.2}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "MOUNT_LIMITS") == IPS_OK; }));
    const std::size_t told = client_.Messages().size();
    client_.Choose("TELESCOPE_SLEW_RATE", "SLEW_CENTERING");
    client_.SetSwitches("TELESCOPE_MOTION_NS", {{"MOTION_NORTH", true}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "CONNECTION", "DISCONNECT") && State(p, "CONNECTION") == IPS_ALERT &&
               !p.count("ZENITRAK_STATE");
    })) << LastMessage();
    EXPECT_TRUE(client_.WaitForMessage("stopped at a limit", told)) << LastMessage();
}

// A guide pulse the mount stopped under (here a fault at a limit) is not left Busy for its client to wait
// out: the pulse is said to be cut short before the driver disconnects.
TEST_F(IndiDriver, AFaultTellsTheGuidePulseItCut) {
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    client_.SetNumbers("MOUNT_LIMITS", {{"DEC_MAX", 10.2}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "MOUNT_LIMITS") == IPS_OK; }));
    TrackingOn();
    client_.SetNumbers("TELESCOPE_TIMED_GUIDE_WE", {{"TIMED_GUIDE_W", 30'000.0}});
    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) { return State(p, "TELESCOPE_TIMED_GUIDE_WE") == IPS_BUSY; }));
    const std::size_t told = client_.Messages().size();
    client_.Choose("TELESCOPE_SLEW_RATE", "SLEW_CENTERING");
    client_.SetSwitches("TELESCOPE_MOTION_NS", {{"MOTION_NORTH", true}});
    EXPECT_TRUE(client_.WaitForMessage("guide pulse was cut short", told)) << LastMessage();
    EXPECT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "CONNECTION", "DISCONNECT") && State(p, "CONNECTION") == IPS_ALERT;
    })) << LastMessage();
    EXPECT_TRUE(client_.WaitForMessage("stopped at a limit", told)) << LastMessage();
}

// With the simulated mount inside the driver, a killed driver takes the mount with it: what shows here is
// that indiserver starts a fresh driver, which comes up disconnected. The controller's watchdog stopping the
// motors is shown where the controller lives outside the driver (indi_kernel_tests).
TEST_F(IndiDriver, KilledMidSlewTheDriverComesBackDisconnected) {
    ConnectSimulated();
    SyncAt(-0.2, 5.0);
    Goto(RaAtHourAngle(-3.0), 45.0);
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "slewing"; }));
    const std::vector<pid_t> drivers = server_->Drivers();
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_EQ(kill(drivers.front(), SIGKILL), 0);
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return p.count("CONNECTION") && SwitchOn(p, "CONNECTION", "DISCONNECT") && !p.count("ZENITRAK_STATE");
    })) << LastMessage();
    EXPECT_FALSE(ProcessAlive(drivers.front()));
}

// The options tab's simulation profile: the simulated mount is made of it, read afresh at each connection.
class IndiSimulationProfile : public IndiDriver {
protected:
    std::filesystem::path WriteProfile(const std::string& text) {
        const std::filesystem::path path = env_.dir() / "test.profile";
        testsupport::writeFile(path, text);
        return path;
    }
    void ChooseProfile(const std::string& choice, IPState expected) {
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return p.count("ZENITRAK_SIM_PROFILE") > 0; }));
        client_.SetText("ZENITRAK_SIM_PROFILE", "PROFILE", choice);
        ASSERT_TRUE(client_.WaitFor([&](const Properties& p) {
            return Text(p, "ZENITRAK_SIM_PROFILE", "PROFILE") == choice &&
                   State(p, "ZENITRAK_SIM_PROFILE") == expected;
        })) << LastMessage();
    }
    // Simulation on, connect: the driver refuses, the switch goes back off, and a message after the first
    // `told` says `why`.
    void ConnectIsRefused(const std::string& why, std::size_t told) {
        client_.Choose("SIMULATION", "ENABLE");
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return SwitchOn(p, "SIMULATION", "ENABLE"); }));
        client_.Choose("CONNECTION", "CONNECT");
        EXPECT_TRUE(client_.WaitForMessage(why, told)) << LastMessage();
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
            return SwitchOn(p, "CONNECTION", "DISCONNECT") && State(p, "CONNECTION") == IPS_ALERT;
        })) << LastMessage();
        EXPECT_EQ(client_.Copy().count("ZENITRAK_STATE"), 0u);
    }
    std::string MountConfiguration() {
        return testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini");
    }
};

TEST_F(IndiSimulationProfile, TheSimulatedMountIsMadeOfTheProfileFile) {
    EXPECT_TRUE(client_.WaitFor(
        [](const Properties& p) { return Text(p, "ZENITRAK_SIM_PROFILE", "PROFILE") == "mount"; }));
    // A controller that never reports a position: only the file's mount is like that.
    const std::filesystem::path path = WriteProfile("based_on = mount\nreport_dropout = 1\n");
    ASSERT_NO_FATAL_FAILURE(ChooseProfile(path.string(), IPS_OK));
    ASSERT_NO_FATAL_FAILURE(ConnectIsRefused("sends no positions", client_.Messages().size()));

    // The file changed since: the next connection reads it again. Each axis has encoders of its own.
    WriteProfile(
        "based_on = mount\nra.counts_per_revolution = 33554432\nde.counts_per_revolution = 8388608\n");
    ConnectSimulated();
    EXPECT_TRUE(client_.WaitFor([](const Properties& p) {
        return Number(p, "MOUNT_ENCODERS", "RA_COUNTS_PER_REV") == 33'554'432.0 &&
               Number(p, "MOUNT_ENCODERS", "DE_COUNTS_PER_REV") == 8'388'608.0;
    })) << Number(client_.Copy(), "MOUNT_ENCODERS", "RA_COUNTS_PER_REV")
        << " " << Number(client_.Copy(), "MOUNT_ENCODERS", "DE_COUNTS_PER_REV");
    // The mount runs on them: it syncs, and moves north while the button is held.
    SyncAt(-0.5, 10.0);
    double dec = 0;
    ASSERT_NO_FATAL_FAILURE(MoveNorthAway(dec));

    // The profile file's mount has a section of its own; the real controller's and the `mount` profile's
    // keep their encoders, whatever this simulated mount had.
    client_.Choose("CONNECTION", "DISCONNECT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "CONNECTION", "DISCONNECT") && !p.count("ZENITRAK_STATE");
    }));
    const std::string file = MountConfiguration();
    EXPECT_NE(SectionOf(file, "mount simulated test.profile").find("MountPointingValid = 1"),
              std::string::npos)
        << file;
    for (const std::string& section : {std::string("mount"), kSimulatedSection}) {
        EXPECT_NE(SectionOf(file, section).find("MountRaCountsPerRev = 16777216"), std::string::npos) << file;
        EXPECT_NE(SectionOf(file, section).find("MountDeCountsPerRev = 16777216"), std::string::npos) << file;
    }
}

TEST_F(IndiSimulationProfile, AProfileThatDoesNotLoadRefusesTheConnectionWithTheLoadersMessage) {
    const std::filesystem::path path = WriteProfile("based_on = mount\nde.counts_per_revolution = -5\n");
    const std::string error = sim::LoadSimProfile(path.string()).error;
    ASSERT_FALSE(error.empty());
    // Said when it is chosen, and again when the connection reads it.
    const std::size_t told = client_.Messages().size();
    ASSERT_NO_FATAL_FAILURE(ChooseProfile(path.string(), IPS_ALERT));
    EXPECT_TRUE(client_.WaitForMessage(error, told)) << LastMessage();
    ASSERT_NO_FATAL_FAILURE(ConnectIsRefused("Cannot connect: simulation profile: " + error, told + 1));

    const std::string unknown = "nonesuch";
    ASSERT_NO_FATAL_FAILURE(ChooseProfile(unknown, IPS_ALERT));
    ASSERT_NO_FATAL_FAILURE(ConnectIsRefused(sim::LoadSimProfile(unknown).error, client_.Messages().size()));
    // Nothing else changed: the options still show [mount]'s encoders.
    EXPECT_EQ(Number(client_.Copy(), "MOUNT_ENCODERS", "RA_COUNTS_PER_REV"), 16'777'216.0);

    // A good profile again, and the connection is made.
    ASSERT_NO_FATAL_FAILURE(ChooseProfile("mount", IPS_OK));
    ConnectSimulated();
}

// A goto that cannot settle (here the DE motor of the profile does not turn at all) ends anyway: the
// coordinates say Alert with the error, and keep saying it through the driver's later publishes until the
// next command.
TEST_F(IndiSimulationProfile, AMissedGotoKeepsTheCoordinatesAlertUntilTheNextCommand) {
    const std::filesystem::path path = WriteProfile("based_on = mount\nde.gain = 0\n");
    // Calibrated while its DE motor still turned.
    WriteSection(mount::testing::CalibratedSettings(), "mount simulated test.profile");
    ASSERT_NO_FATAL_FAILURE(ChooseProfile(path.string(), IPS_OK));
    ConnectSimulated();
    SyncAt(-0.5, 10.0);
    const std::size_t told = client_.Messages().size();
    Goto(RaAtHourAngle(-0.6), 10.5);
    ASSERT_TRUE(client_.WaitForMessage("missed its target", told, 60s)) << LastMessage();
    ASSERT_TRUE(
        client_.WaitFor([](const Properties& p) { return State(p, "EQUATORIAL_EOD_COORD") == IPS_ALERT; }));
    // A second later (three publishes), still Alert, while the mount tracks on from where it got to.
    const double from = TrackingSamples(client_.Copy());
    ASSERT_TRUE(client_.WaitFor([&](const Properties& p) { return TrackingSamples(p) >= from + 50; }));
    EXPECT_EQ(State(client_.Copy(), "EQUATORIAL_EOD_COORD"), IPS_ALERT);
    EXPECT_EQ(Mode(client_.Copy()), "tracking");
    // The next command clears it.
    SyncAt(-0.6, 10.0);
    EXPECT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "EQUATORIAL_EOD_COORD") == IPS_OK;
    })) << LastMessage();
}

// The choice is the driver's own, kept in INDI's configuration: a new driver starts with it.
TEST_F(IndiSimulationProfile, TheChoiceIsKeptInIndisConfiguration) {
    const std::filesystem::path path = WriteProfile("based_on = mount\n");
    ASSERT_NO_FATAL_FAILURE(ChooseProfile(path.string(), IPS_OK));
    client_.SetSwitches("CONFIG_PROCESS", {{"CONFIG_SAVE", true}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "CONFIG_PROCESS") == IPS_OK; }))
        << LastMessage();
    client_.disconnectServer();
    server_ = std::make_unique<Server>(env_.dir());
    Client later;
    later.watchDevice(kDevice);
    ASSERT_TRUE(later.ConnectTo(*server_));
    EXPECT_TRUE(later.WaitFor([&](const Properties& p) {
        return Text(p, "ZENITRAK_SIM_PROFILE", "PROFILE") == path.string();
    })) << Text(later.Copy(), "ZENITRAK_SIM_PROFILE", "PROFILE");
    later.disconnectServer();
}

// [mount] says the RA axis runs neither way: the default (+1) would be a guess, so the driver does not
// connect until a client sets it; other edits meanwhile leave the value in the file as written.
class IndiMisconfigured : public IndiDriver {
protected:
    mount::MountSettings InitialSettings() override {
        mount::MountSettings settings = mount::testing::CalibratedSettings();
        settings.ra.scale.direction = 3;
        return settings;
    }
    std::string File() { return testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini"); }
};

TEST_F(IndiMisconfigured, AValueTheMountCannotBeDrivenOnRefusesTheConnectionUntilSet) {
    const std::size_t told = client_.Messages().size();
    client_.Choose("SIMULATION", "ENABLE");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return SwitchOn(p, "SIMULATION", "ENABLE"); }));
    client_.Choose("CONNECTION", "CONNECT");
    EXPECT_TRUE(client_.WaitForMessage("MountRaDirection = 3 is outside its range: +1 or -1", told))
        << LastMessage();
    EXPECT_TRUE(client_.WaitForMessage("Cannot connect", told)) << LastMessage();
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "CONNECTION", "DISCONNECT") && State(p, "CONNECTION") == IPS_ALERT;
    })) << LastMessage();

    // Another setting is saved; the direction stays as written.
    client_.SetNumbers("MOUNT_LIMITS", {{"DEC_MIN", -20.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "MOUNT_LIMITS") == IPS_OK; }))
        << LastMessage();
    EXPECT_NE(File().find("MountDecMin = -20"), std::string::npos);
    EXPECT_NE(File().find("MountRaDirection = 3"), std::string::npos);

    client_.SetNumbers("MOUNT_ENCODERS", {{"RA_DIRECTION", 1.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return State(p, "MOUNT_ENCODERS") == IPS_OK; }))
        << LastMessage();
    EXPECT_NE(File().find("MountRaDirection = 1"), std::string::npos);
    ConnectSimulated();
}

// A simulated mount the user never calibrated runs on its profile's figures and says so; the options tab's
// switch runs the calibration, and its figures land in the simulated mount's section and on the tab, and
// the state says when it was made.
class IndiUncalibrated : public IndiDriver {
protected:
    mount::MountSettings InitialSettings() override { return mount::testing::ProfileSettings(); }
};

std::string Calibration(const Properties& p) {
    return Text(p, "ZENITRAK_STATE", "CALIBRATION");
}

TEST_F(IndiUncalibrated, CalibrateSwitchMeasuresTheMountAndSavesTheFigures) {
    ConnectSimulated();
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Calibration(p) == "the profile's figures";
    })) << Calibration(client_.Copy());
    const double profileGain = Number(client_.Copy(), "MOUNT_CALIBRATION_RA", "RA_POS_GAIN");
    EXPECT_EQ(profileGain, sim::MountSimProfile().axes[0].gainPositive);

    client_.SetSwitches("MOUNT_CALIBRATE", {{"CALIBRATE", true}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "MOUNT_CALIBRATE") == IPS_BUSY && ModeSeen(p, "calibrating");
    })) << LastMessage();
    // The whole sequence of short moves takes about half a minute.
    ASSERT_TRUE(
        client_.WaitFor([](const Properties& p) { return State(p, "MOUNT_CALIBRATE") != IPS_BUSY; }, 90s))
        << LastMessage();
    const Properties p = client_.Copy();
    EXPECT_EQ(State(p, "MOUNT_CALIBRATE"), IPS_OK) << LastMessage();
    EXPECT_FALSE(Text(p, "MOUNT_CALIBRATION_STATUS", "PROGRESS").empty());
    const double gain = Number(p, "MOUNT_CALIBRATION_RA", "RA_POS_GAIN");
    EXPECT_NEAR(gain, mount::testing::CalibratedSettings().ra.positive.gain,
                0.05 * mount::testing::CalibratedSettings().ra.positive.gain);
    EXPECT_TRUE(client_.WaitFor([](const Properties& q) {
        return Calibration(q).starts_with("calibrated 20");
    })) << Calibration(client_.Copy());
    const std::string file = ConfigurationFile();
    EXPECT_NE(SectionOf(file, kSimulatedSection).find("MountCalibratedAt = 20"), std::string::npos) << file;
    // The real controller's section is as it was written.
    EXPECT_EQ(SectionOf(file, "mount").find("MountCalibrated = 1"), std::string::npos) << file;
}

// A new user's first night on the simulated mount, with no configuration file at all: connect, and at once
// a goto (no calibration, no sync), tracking, a guide pulse, an abort and a park.
class IndiFirstNight : public IndiDriver {
protected:
    bool WritesConfiguration() override { return false; }
};

TEST_F(IndiFirstNight, GotoTrackGuideAbortAndParkWithoutCalibrationOrSync) {
    ConnectSimulated();
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Mode(p) == "idle" && Calibration(p) == "the profile's figures" &&
               Text(p, "ZENITRAK_STATE", "MESSAGE").empty();
    })) << Mode(client_.Copy())
        << " / " << Calibration(client_.Copy()) << " / " << LastMessage();

    // At the site's default (longitude 0, on the equator), four hours east of the meridian, 50° north: 19°
    // up, and a short slew from the home (the RA axis at -6 h).
    const double ra = RaAtHourAngle(-4.0);
    Goto(ra, 50.0);
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return StateSeen(p, "EQUATORIAL_EOD_COORD", IPS_BUSY) && ModeSeen(p, "slewing");
    })) << LastMessage();
    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) {
            return State(p, "EQUATORIAL_EOD_COORD") == IPS_OK && Mode(p) == "tracking";
        },
        60s))
        << Mode(client_.Copy()) << " " << LastMessage();
    EXPECT_LT(std::fabs(RaArcsec(ra, Ra(client_.Copy()))), kGotoToleranceArcsec);
    EXPECT_LT(std::fabs(DecArcsec(50.0, Dec(client_.Copy()))), kGotoToleranceArcsec);

    // Tracking holds the place; a one-second pulse north at 0.5 × sidereal moves it 7.5".
    WaitTrackingTicks(50);
    const Properties before = client_.Copy();
    client_.SetNumbers("TELESCOPE_TIMED_GUIDE_NS", {{"TIMED_GUIDE_N", 1000.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return StateSeen(p, "TELESCOPE_TIMED_GUIDE_NS", IPS_BUSY) &&
               State(p, "TELESCOPE_TIMED_GUIDE_NS") != IPS_BUSY;
    }));
    WaitTrackingTicks(100);
    EXPECT_NEAR(DecArcsec(Dec(before), Dec(client_.Copy())), 0.5 * mount::kSiderealArcsecPerSecond, 2.0);
    EXPECT_LT(std::fabs(RaArcsec(Ra(before), Ra(client_.Copy()))), 3.0);

    // A long goto, aborted: Busy while it decelerates, then Idle.
    Goto(RaAtHourAngle(-1.0), 10.0);
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "slewing"; }));
    client_.SetSwitches("TELESCOPE_ABORT_MOTION", {{"ABORT", true}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return Mode(p) == "idle" && State(p, "EQUATORIAL_EOD_COORD") == IPS_IDLE;
    })) << Mode(client_.Copy())
        << " " << LastMessage();
    EXPECT_EQ(State(client_.Copy(), "TELESCOPE_ABORT_MOTION"), IPS_OK);

    client_.Choose("TELESCOPE_PARK", "PARK");
    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) {
            return Mode(p) == "parked" && SwitchOn(p, "TELESCOPE_PARK", "PARK") &&
                   State(p, "TELESCOPE_PARK") == IPS_OK;
        },
        60s))
        << Mode(client_.Copy()) << " " << LastMessage();
    for (const std::string& message : client_.Messages())
        EXPECT_EQ(message.find("refused"), std::string::npos) << message;
    // What it did is the simulated mount's alone: the real controller's section (made with the file at the
    // driver's start) kept its defaults.
    EXPECT_EQ(SectionOf(ConfigurationFile(), "mount").find("MountParked = 1"), std::string::npos);
    EXPECT_NE(SectionOf(ConfigurationFile(), kSimulatedSection).find("MountParked = 1"), std::string::npos);
}

// INDI's standard home switch: GO slews home (Busy, then Ok at the pole) from wherever the mount is, SET
// takes where the mount stands as the home and keeps it in the configuration.
TEST_F(IndiDriver, TheHomeSwitchGoesHomeAndSetsIt) {
    ConnectSimulated();
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        const auto home = p.find("TELESCOPE_HOME");
        return home != p.end() && home->second.switches.count("SET") && home->second.switches.count("GO");
    }));
    const auto goHome = [&] {
        client_.SetSwitches("TELESCOPE_HOME", {{"GO", true}});
        ASSERT_TRUE(client_.WaitFor(
            [](const Properties& p) {
                return StateSeen(p, "TELESCOPE_HOME", IPS_BUSY) && State(p, "TELESCOPE_HOME") == IPS_OK &&
                       Mode(p) == "idle";
            },
            30s))
            << LastMessage();
        EXPECT_NEAR(Dec(client_.Copy()), 90.0, 1e-3);
    };
    const auto gotoAndWait = [&](double haHours, double decDeg) {
        Goto(RaAtHourAngle(haHours), decDeg);
        ASSERT_TRUE(client_.WaitFor(
            [&](const Properties& p) {
                return Mode(p) == "tracking" && std::fabs(DecArcsec(decDeg, Dec(p))) < kGotoToleranceArcsec;
            },
            30s))
            << LastMessage();
    };
    // Short slews: the RA axis stays near its home angle of -6 h.
    ASSERT_NO_FATAL_FAILURE(gotoAndWait(-5.0, 70.0));
    ASSERT_NO_FATAL_FAILURE(goHome());

    // Elsewhere, standing, that place becomes the home: the mount reads the pole there, and the file keeps
    // it.
    ASSERT_NO_FATAL_FAILURE(gotoAndWait(-5.0, 75.0));
    client_.Choose("TELESCOPE_TRACK_STATE", "TRACK_OFF");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "idle"; }));
    client_.SetSwitches("TELESCOPE_HOME", {{"SET", true}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return State(p, "TELESCOPE_HOME") == IPS_OK && std::fabs(Dec(p) - 90.0) < 1e-3;
    })) << LastMessage()
        << " " << Dec(client_.Copy());
    const std::string section = SectionOf(ConfigurationFile(), kSimulatedSection);
    EXPECT_NE(section.find("MountHomeAtStart = 0"), std::string::npos) << section;
    EXPECT_EQ(section.find("MountHomeDe = 0\r"), std::string::npos) << section;

    // A slew home from elsewhere comes back to it, not to where the mount powered up (which reads 15° off
    // the pole now).
    ASSERT_NO_FATAL_FAILURE(gotoAndWait(-5.0, 70.0));
    ASSERT_NO_FATAL_FAILURE(goHome());
}

} // namespace
} // namespace indi_test
