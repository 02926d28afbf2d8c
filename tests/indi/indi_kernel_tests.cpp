// The driver on a controller that lives outside it: the native HID backend over the mocked kernel
// (umockdev), with the simulated mount's firmware answering on the hidraw node from this process. The driver
// runs under indiserver and inherits the mocked kernel with the environment. Each way the driver can end in
// the middle of a slew stops the motors: its full stop when it can still send one, else the controller's own
// watchdog.
#include "astronomy.h"
#include "indi_harness.h"
#include "mocked_kernel.h"
#include "mount_controller.h"
#include "mount_rig.h"
#include "mount_section.h"
#include "mount_settings.h"
#include "params.h"
#include "sim_profile.h"
#include "temp_env.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <thread>

namespace indi_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The kind byte of the command report that sets the motor outputs (bytes 1 to 4 of its payload).
constexpr std::uint8_t KindCommand = 0x05;

// The controller's firmware on the node: every write the node took goes in, every report it sends is pushed
// for the driver's reads, a step every 2 ms on the steady clock.
class ControllerOnNode {
public:
    explicit ControllerOnNode(mocked::Hidraw& node)
        : node_(node), controller_(Clock::now(), sim::MountSimProfile()), thread_([this] { Run(); }) {}
    ~ControllerOnNode() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ControllerOnNode(const ControllerOnNode&) = delete;
    ControllerOnNode& operator=(const ControllerOnNode&) = delete;

    // Waits until `done` holds for the controller's state and the writes counted so far.
    bool WaitFor(const std::function<bool(const sim::ControllerState&, std::size_t writes)>& done,
                 std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(state_, writes_); });
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            lock.unlock();
            const Clock::time_point now = Clock::now();
            const std::vector<mocked::Bytes> written = node_.Written();
            for (std::size_t i = taken_; i < written.size(); ++i) {
                hid::THidData payload{};
                std::copy_n(written[i].begin() + 1, std::min<std::size_t>(8, written[i].size() - 1),
                            payload.begin());
                controller_.Receive(payload, now);
            }
            taken_ = written.size();
            for (const hid::THidData& report : controller_.Step(now))
                node_.Push(mocked::Bytes(report.begin(), report.begin() + 8));
            const sim::ControllerState state = controller_.State();
            lock.lock();
            state_ = state;
            writes_ = taken_;
            changed_.notify_all();
            changed_.wait_until(lock, now + 2ms, [&] { return stop_; });
        }
    }

    mocked::Hidraw& node_;
    sim::MountController controller_; // the thread's alone
    std::size_t taken_ = 0;           // the thread's alone
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    sim::ControllerState state_;
    std::size_t writes_ = 0;
    std::thread thread_; // last: starts once everything above exists
};

double JulianDayNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return mount::JulianDayFromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

double RaAtHourAngle(double haHours) {
    return mount::RaFromHourAngle(mount::LocalSiderealHours(JulianDayNow(), 0.0), haHours);
}

std::string Mode(const Properties& p) {
    const auto found = p.find("ZENITRAK_STATE");
    if (found == p.end())
        return {};
    const auto mode = found->second.texts.find("MODE");
    return mode == found->second.texts.end() ? std::string() : mode->second;
}

class DriverOnKernel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mocked::MockedKernel::Available())
            GTEST_SKIP() << "needs umockdev's preload (run through ctest, label kernel)";
        params::SetCommandLine({"indi_kernel_tests"});
        params::GET_CONF();
        // A table of this test's own: what another test put there (a recorded serial number) stays there.
        params::PARAM_LIST.clear();
        params::PARAM_LEN = 0;
        mount::RegisterMountParams(mount::testing::CalibratedSettings());
        mount::SaveMountSettings(mount::testing::CalibratedSettings());
    }

    // The controller on its node, indiserver with the driver, a client that connects to the controller by its
    // serial number (as a user types it), syncs and starts a long goto: the motors run.
    void ConnectAndSlew() {
        node_ = &kernel_.Plug(mocked::devices::Controller());
        controller_ = std::make_unique<ControllerOnNode>(*node_);
        server_ = std::make_unique<Server>(env_.dir());
        ASSERT_NO_FATAL_FAILURE(ConnectClient(client_));
        client_.Choose("ON_COORD_SET", "SYNC");
        client_.SetNumbers("EQUATORIAL_EOD_COORD", {{"RA", RaAtHourAngle(-0.2)}, {"DEC", 5.0}});
        client_.Choose("ON_COORD_SET", "TRACK");
        client_.SetNumbers("EQUATORIAL_EOD_COORD", {{"RA", RaAtHourAngle(-3.0)}, {"DEC", 45.0}});
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return Mode(p) == "slewing"; }))
            << LastMessage();
        ASSERT_TRUE(controller_->WaitFor([](const sim::ControllerState& s, std::size_t) {
            return !s.watchdogExpired && (s.out1 != 0 || s.out2 != 0);
        })) << "the motors never ran";
    }
    // `client` to the server, and through it the driver to the controller on the node.
    void ConnectClient(Client& client) {
        client.watchDevice(kDevice);
        ASSERT_TRUE(client.ConnectTo(*server_));
        ASSERT_TRUE(client.WaitFor([](const Properties& p) { return p.count("ZENITRAK_DEVICE") > 0; }));
        ConnectDriver(client);
    }
    void ConnectDriver(Client& client) {
        client.SetText("ZENITRAK_DEVICE", "SERIAL_OR_PATH", node_->Description().serial);
        client.Choose("CONNECTION", "CONNECT");
        ASSERT_TRUE(client.WaitFor([](const Properties& p) {
            return SwitchOn(p, "CONNECTION", "CONNECT") && !Mode(p).empty();
        })) << LastMessage();
    }

    void TearDown() override {
        client_.disconnectServer();
        server_.reset();
        controller_.reset();
    }
    std::string LastMessage() {
        const auto messages = client_.Messages();
        return messages.empty() ? std::string("(no message)") : messages.back();
    }

    testsupport::TempEnv env_;
    mocked::MockedKernel kernel_;
    mocked::Hidraw* node_ = nullptr;
    std::unique_ptr<ControllerOnNode> controller_;
    Client client_;
    std::unique_ptr<Server> server_;
};

// How the driver ends mid-slew, and whether it can still send its full stop.
struct Ending {
    const char* name;
    enum { KillDriver, TermDriver, KillServer } how;
    bool fullStopSent;
};
void PrintTo(const Ending& e, std::ostream* out) {
    *out << e.name;
}

class DriverEnding : public DriverOnKernel, public ::testing::WithParamInterface<Ending> {};

TEST_P(DriverEnding, StopsTheMotors) {
    const Ending ending = GetParam();
    ASSERT_NO_FATAL_FAILURE(ConnectAndSlew());
    Server& server = *server_;
    ControllerOnNode& controller = *controller_;
    mocked::Hidraw& node = *node_;

    const std::vector<pid_t> drivers = server.Drivers();
    ASSERT_EQ(drivers.size(), 1u);
    const pid_t driver = drivers.front();
    if (ending.how == Ending::KillServer)
        ASSERT_EQ(kill(server.Pid(), SIGKILL), 0);
    else
        ASSERT_EQ(kill(driver, ending.how == Ending::TermDriver ? SIGTERM : SIGKILL), 0);

    ASSERT_TRUE(controller.WaitFor([](const sim::ControllerState& s, std::size_t) {
        return s.out1 == 0 && s.out2 == 0;
    })) << "the motors still run";
    // The driver's own end: once it is gone, what it last wrote says who stopped the motors.
    for (int i = 0; i < 500 && ProcessAlive(driver); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(ProcessAlive(driver));
    const std::vector<mocked::Bytes> written = node.Written();
    const auto lastCommand = std::find_if(written.rbegin(), written.rend(), [](const mocked::Bytes& report) {
        return report.size() >= 6 && report[1] == KindCommand;
    });
    ASSERT_NE(lastCommand, written.rend());
    const bool lastCommandStops =
        (*lastCommand)[2] == 0 && (*lastCommand)[3] == 0 && (*lastCommand)[4] == 0 && (*lastCommand)[5] == 0;
    // A full stop written by the driver, or its last command left standing and the watchdog's stop.
    EXPECT_EQ(lastCommandStops, ending.fullStopSent);
    if (!ending.fullStopSent) {
        EXPECT_TRUE(
            controller.WaitFor([](const sim::ControllerState& s, std::size_t) { return s.watchdogExpired; }));
    }
    // The axes come to rest and stay there.
    sim::ControllerState rest;
    ASSERT_TRUE(controller.WaitFor([&](const sim::ControllerState& s, std::size_t) {
        const bool still = s.raTrueDegrees == rest.raTrueDegrees && s.deTrueDegrees == rest.deTrueDegrees;
        rest = s;
        return still;
    }));
}

// The controller unplugged mid-slew: the driver tells the loss as the reason of an Alert on its connection
// and goes on running, ready to connect again.
TEST_F(DriverOnKernel, AControllerUnpluggedMidSlewDisconnectsWithTheReason) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSlew());
    const std::size_t told = client_.Messages().size();
    kernel_.Unplug(*node_);
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "CONNECTION", "DISCONNECT") && p.at("CONNECTION").state == IPS_ALERT;
    })) << LastMessage();
    EXPECT_TRUE(client_.WaitForMessage("the controller is gone", told)) << LastMessage();
    EXPECT_EQ(server_->Drivers().size(), 1u);
}

// A controller the configuration has never seen (its [mount] belongs to another serial number) gets a section
// of its own, starts uncalibrated, and the connection says so and where Calibrate is; it refuses a goto, and
// the other controller's section stays as it was.
TEST_F(DriverOnKernel, ANewControllerThatWasNeverCalibratedSaysSoAtConnect) {
    params::PARAM_ADD(mount::kMountControllerParam, "ZK-OTHER", mount::kMountSection, "", "");
    params::SAVE_PARAM(mount::kMountSection);
    const std::string before = testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini");
    node_ = &kernel_.Plug(mocked::devices::Controller());
    controller_ = std::make_unique<ControllerOnNode>(*node_);
    server_ = std::make_unique<Server>(env_.dir());
    client_.watchDevice(kDevice);
    ASSERT_TRUE(client_.ConnectTo(*server_));
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return p.count("ZENITRAK_DEVICE") > 0; }));
    const std::string serial = node_->Description().serial;
    client_.SetText("ZENITRAK_DEVICE", "SERIAL_OR_PATH", serial);
    const std::size_t told = client_.Messages().size();
    client_.Choose("CONNECTION", "CONNECT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return SwitchOn(p, "CONNECTION", "CONNECT") && !Mode(p).empty();
    })) << LastMessage();
    EXPECT_TRUE(client_.WaitForMessage("never been calibrated", told)) << LastMessage();
    EXPECT_TRUE(client_.WaitForMessage("Calibrate once (Options tab, Calibration", told)) << LastMessage();
    EXPECT_TRUE(client_.WaitFor([](const Properties& p) {
        return p.at("ZENITRAK_STATE").texts.at("CALIBRATION") ==
               "not calibrated: Options tab, Calibration, Calibrate";
    }));
    const std::size_t refused = client_.Messages().size();
    client_.Choose("ON_COORD_SET", "TRACK");
    client_.SetNumbers("EQUATORIAL_EOD_COORD", {{"RA", RaAtHourAngle(-1.0)}, {"DEC", 45.0}});
    EXPECT_TRUE(client_.WaitForMessage("not calibrated", refused)) << LastMessage();

    client_.Choose("CONNECTION", "DISCONNECT");
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) { return SwitchOn(p, "CONNECTION", "DISCONNECT"); }));
    const std::string after = testsupport::readFile(env_.dir() / "home/.config/Zenitrak/zenitrak.ini");
    EXPECT_NE(after.find("[mount serial " + serial + "]\r\n"), std::string::npos) << after;
    // The other controller's section, from its header to the new one, as it was.
    const std::size_t own = before.find("[mount]\r\n");
    ASSERT_NE(own, std::string::npos);
    const std::size_t next = before.find("\r\n[", own + 1);
    const std::string otherSection =
        before.substr(own, next == std::string::npos ? std::string::npos : next + 2 - own);
    EXPECT_NE(after.find(otherSection), std::string::npos) << after;
}

// The hour angle the coordinates stand at now (the site is at longitude 0).
double HourAngle(const Properties& p) {
    return mount::NormalizeHours12(mount::LocalSiderealHours(JulianDayNow(), 0.0) -
                                   Number(p, "EQUATORIAL_EOD_COORD", "RA"));
}

// How a session ends while the mount tracks, before the next one comes to the same controller, which stayed
// powered and kept its counts.
struct SessionEnd {
    const char* name;
    bool restartIndiserver; // else the client's disconnect
};
void PrintTo(const SessionEnd& e, std::ostream* out) {
    *out << e.name;
}

class Reconnecting : public DriverOnKernel, public ::testing::WithParamInterface<SessionEnd> {};

// The next session takes up the sync and tracking, with its custom rates, as the last one left them.
TEST_P(Reconnecting, TakesUpTheSyncAndTracking) {
    const SessionEnd end = GetParam();
    node_ = &kernel_.Plug(mocked::devices::Controller());
    controller_ = std::make_unique<ControllerOnNode>(*node_);
    server_ = std::make_unique<Server>(env_.dir());
    ASSERT_NO_FATAL_FAILURE(ConnectClient(client_));
    client_.Choose("ON_COORD_SET", "SYNC");
    client_.SetNumbers("EQUATORIAL_EOD_COORD", {{"RA", RaAtHourAngle(-0.5)}, {"DEC", 10.0}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return std::fabs(Number(p, "EQUATORIAL_EOD_COORD", "DEC") - 10.0) < 1e-3;
    })) << LastMessage();
    client_.Choose("TELESCOPE_TRACK_MODE", "TRACK_CUSTOM");
    client_.SetNumbers("TELESCOPE_TRACK_RATE", {{"TRACK_RATE_RA", 14.0}, {"TRACK_RATE_DE", 0.5}});
    ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
        return p.count("TELESCOPE_TRACK_RATE") && p.at("TELESCOPE_TRACK_RATE").state == IPS_OK &&
               SwitchOn(p, "TELESCOPE_TRACK_MODE", "TRACK_CUSTOM");
    })) << LastMessage();
    client_.Choose("TELESCOPE_TRACK_STATE", "TRACK_ON");
    // Tracking for a while (samples come with the position reports, 50 a second, from 2 s after the start):
    // the counts have left the sync's behind by more than a resume would tolerate (60").
    ASSERT_TRUE(client_.WaitFor(
        [](const Properties& p) {
            return Mode(p) == "tracking" && Number(p, "MOUNT_TRACKING", "SAMPLES") > 300;
        },
        30s))
        << LastMessage();
    const Properties before = client_.Copy();
    const double haBefore = HourAngle(before);
    const double decBefore = Number(before, "EQUATORIAL_EOD_COORD", "DEC");

    Client later;
    Client* next = &client_;
    if (end.restartIndiserver) {
        client_.disconnectServer();
        server_.reset();
        server_ = std::make_unique<Server>(env_.dir());
        next = &later;
        ASSERT_NO_FATAL_FAILURE(ConnectClient(later));
    } else {
        client_.Choose("CONNECTION", "DISCONNECT");
        ASSERT_TRUE(client_.WaitFor([](const Properties& p) {
            return SwitchOn(p, "CONNECTION", "DISCONNECT") && !p.count("ZENITRAK_STATE");
        }));
        ASSERT_NO_FATAL_FAILURE(ConnectDriver(client_));
    }
    Client& client = *next;
    EXPECT_TRUE(client.WaitForMessage("Synced as the mount was left", 0)) << LastMessage();
    EXPECT_TRUE(client.WaitForMessage("Tracking as the mount was left", 0)) << LastMessage();
    ASSERT_TRUE(client.WaitFor([](const Properties& p) {
        return Mode(p) == "tracking" && SwitchOn(p, "TELESCOPE_TRACK_STATE", "TRACK_ON") &&
               SwitchOn(p, "TELESCOPE_TRACK_MODE", "TRACK_CUSTOM") &&
               Number(p, "TELESCOPE_TRACK_RATE", "TRACK_RATE_RA") == 14.0 &&
               Number(p, "TELESCOPE_TRACK_RATE", "TRACK_RATE_DE") == 0.5 &&
               Number(p, "MOUNT_TRACKING", "RA_RATE") == 14.0 &&
               Number(p, "MOUNT_TRACKING", "DE_RATE") == 0.5;
    })) << Mode(client.Copy());
    // Where the axes stood: the same hour angle and declination (the mount stood between the sessions; since
    // then it tracks on at 14"/s of hour angle and 0.5"/s north, a few seconds' worth of arcseconds). A
    // fresh mount would point at the pole.
    const Properties after = client.Copy();
    EXPECT_LT(std::fabs(mount::NormalizeHours12(HourAngle(after) - haBefore)) * 15.0 * 3600.0, 120.0);
    EXPECT_LT(std::fabs(Number(after, "EQUATORIAL_EOD_COORD", "DEC") - decBefore) * 3600.0, 30.0);
    later.disconnectServer();
}

INSTANTIATE_TEST_SUITE_P(Ends, Reconnecting,
                         ::testing::Values(SessionEnd{"ClientDisconnected", false},
                                           SessionEnd{"IndiserverRestarted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Endings, DriverEnding,
                         ::testing::Values(Ending{"DriverKilled", Ending::KillDriver, false},
                                           Ending{"DriverTerminated", Ending::TermDriver, true},
                                           Ending{"IndiserverKilled", Ending::KillServer, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace indi_test
