// The mount loop on its own thread against the simulated mount in real time: what it writes each tick, how
// commands and their refusals come back, and the full stop on every way out, down to the case where even the
// full stop cannot be written and the controller's own watchdog has to stop the motors. Every wait is for a
// condition; nothing is timed.
#include "demo_bus.h"
#include "device_link.h"
#include "device_specs.h"
#include "mount_loop.h"
#include "mount_simulation.h"
#include "sim_profile.h"
#include "tick_reports.h"
#include "wait_for.h"

#include <atomic>
#include <csignal>
#include <gmock/gmock.h>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;
const Bytes Watchdog{0, 0xF0, 0, 0, 0, 0, 0, 0, 0xA5};
const Bytes FullStop{0, 0x05, 0, 0, 0, 0, 0, 0, 0};

using testsupport::WaitFor;

class MountLoopTest : public ::testing::Test {
public: // the table of ways out below reaches in
    // The loop writes through the device link; `failWrites` makes every write from then on fail.
    std::unique_ptr<mount::MountLoop> Start(mount::MountLoop::Options options = {}) {
        return std::make_unique<mount::MountLoop>(
            mount::CalibratedFromProfile(sim::MountSimProfile()), inbox,
            [this](const hid::THidData& report) {
                if (failWrites.load()) {
                    if (lossAfterFailedWrite.load() && !lateLoss.joinable())
                        lateLoss = std::jthread([this] {
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                            inbox->DeviceGone();
                        });
                    return false;
                }
                if (beforeWrite)
                    beforeWrite();
                return link->Send(report);
            },
            options);
    }

    std::vector<Bytes> Writes() {
        std::vector<Bytes> writes;
        for (const auto& write : device->Writes())
            writes.push_back(write.bytes);
        return writes;
    }

    // Sets the mount moving at the fastest manual rate and waits until the controller drives a motor.
    void StartMoving(mount::MountLoop& loop) {
        loop.WaitFor([](const mount::LoopSnapshot& s) { return s.status.positionsValid; });
        auto refusal = loop.Call([](mount::MountCore& core) {
            return core.Move(mount::Direction::West, mount::kManualRateCount - 1, true);
        });
        ASSERT_EQ(refusal.get(), std::nullopt);
        ASSERT_TRUE(WaitFor([&] { return demo.Controller()->State().out1 != 0; }));
    }

    // The motors stand: both outputs 0 in the controller.
    bool MotorsStopped() {
        const sim::ControllerState state = demo.Controller()->State();
        return state.out1 == 0 && state.out2 == 0;
    }

    sim::DemoBus demo{
        sim::SimulatedController::Options{.keepWriteRecord = true, .profile = sim::MountSimProfile()}};
    std::shared_ptr<hid::sim::SimDevice> device = demo.Controller()->Device();
    std::shared_ptr<hid::ReportInbox> inbox = std::make_shared<hid::ReportInbox>();
    std::unique_ptr<hid::DeviceLink> link = std::make_unique<hid::DeviceLink>(
        *demo.Bus(), sim::ControllerPath,
        hid::HidCaps{.InputReportByteLength = 9, .OutputReportByteLength = 9}, inbox);
    std::atomic<bool> failWrites{false};
    // With failWrites: the reader sees the loss only a little after the first failed write, as when the
    // controller is unplugged while the loop writes.
    std::atomic<bool> lossAfterFailedWrite{false};
    std::function<void()> beforeWrite; // set before the loop starts, called on the loop thread
    std::jthread lateLoss;             // started on the loop thread by the first failed write
};

TEST_F(MountLoopTest, EveryTickWritesAWatchdogThenTheCoresCommandAndTheEndAFullStop) {
    auto loop = Start();
    StartMoving(*loop);
    ASSERT_TRUE(WaitFor([&] { return loop->Snapshot().loop.ticks >= 20; }));
    loop.reset();
    const auto writes = Writes();
    ASSERT_GE(writes.size(), 42u);
    ASSERT_EQ(writes.size() % 2, 0u);
    bool drove = false;
    for (std::size_t i = 0; i + 2 < writes.size(); i += 2) {
        ASSERT_EQ(writes[i], Watchdog) << "write " << i;
        ASSERT_EQ(writes[i + 1][1], 0x05) << "write " << i + 1;
        drove = drove || writes[i + 1] != FullStop;
    }
    EXPECT_TRUE(drove);
    EXPECT_EQ(writes[writes.size() - 2], Watchdog);
    EXPECT_EQ(writes.back(), FullStop);
    EXPECT_TRUE(WaitFor([&] { return MotorsStopped(); }));
}

TEST_F(MountLoopTest, ARefusalComesBackAndTheStatusIsPublished) {
    auto loop = Start();
    const auto snapshot = loop->WaitFor([](const mount::LoopSnapshot& s) { return s.status.positionsValid; });
    EXPECT_TRUE(snapshot.status.positionsValid);
    EXPECT_GT(snapshot.julianDay, 2'460'000.0);
    // A goto to no place in the sky (a fresh mount knows where it points from its home, so a sync is no
    // longer what it lacks).
    auto refusal =
        loop->Call([](mount::MountCore& core) { return core.Goto({.raHours = 5.5, .decDeg = 95.0}); });
    EXPECT_THAT(refusal.get(), testing::Optional(testing::HasSubstr("not a place in the sky")));
    EXPECT_EQ(loop->Snapshot().loop.end, mount::LoopEnd::Running);
}

// One clock: the loop reads the system clock once, at its start, and goes on by the steady clock. A step of
// the system clock while it runs (a minute here, as a time service's correction) moves neither the loop's
// time nor a sync taken after it: the place synced on is the place the mount then reports (a sync on the
// stepped clock would put it 15' off).
TEST_F(MountLoopTest, AStepOfTheSystemClockOffsetsNothing) {
    std::atomic<double> systemClock{2'460'400.5};
    mount::MountLoop::Options options;
    options.systemJulianDay = [&systemClock] { return systemClock.load(); };
    auto loop = Start(options);
    const mount::LoopSnapshot first =
        loop->WaitFor([](const mount::LoopSnapshot& s) { return s.status.positionsValid; });
    ASSERT_TRUE(first.status.positionsValid);
    systemClock.store(systemClock.load() + 60.0 / 86'400.0);

    const mount::Observer site = mount::ObserverOf(mount::CalibratedFromProfile(sim::MountSimProfile()));
    const mount::LoopSnapshot before = loop->Snapshot();
    const mount::Equatorial star = mount::ObservedToJ2000({-1.0, 20.0}, before.julianDay, site);
    ASSERT_EQ(loop->Call([star](mount::MountCore& core) { return core.Sync(star); }).get(), std::nullopt);
    const mount::LoopSnapshot synced = loop->AfterCommands();
    ASSERT_TRUE(synced.status.synced);
    EXPECT_LT((synced.julianDay - first.julianDay) * 86'400.0, 30.0);
    // The mount stands while the sky turns on by 15"/s: the few ticks between the snapshot and the sync move
    // the place by arcseconds at most.
    EXPECT_NEAR(mount::NormalizeHours12(synced.status.j2000.raHours - star.raHours) * 54'000.0, 0.0, 5.0);
    EXPECT_NEAR((synced.status.j2000.decDeg - star.decDeg) * 3600.0, 0.0, 1.0);
}

TEST_F(MountLoopTest, TheSnapshotAfterACommandShowsItsEffect) {
    // A command's answer comes before the tick that publishes its effect: a reader must not act on the
    // status of the tick before it.
    auto loop = Start();
    loop->WaitFor([](const mount::LoopSnapshot& s) { return s.status.positionsValid; });
    for (int i = 0; i < 20; ++i) {
        const bool on = i % 2 == 0;
        ASSERT_EQ(loop->Call([on](mount::MountCore& core) { return core.SetTracking(on); }).get(),
                  std::nullopt);
        const mount::LoopSnapshot after = loop->AfterCommands();
        ASSERT_EQ(after.status.tracking, on) << i;
        ASSERT_EQ(after.status.mode, on ? mount::MountMode::Tracking : mount::MountMode::Idle) << i;
    }
}

// Each way out while the motors run: how the loop ends, and that the motors stop.
struct WayOut {
    const char* name;
    std::function<void(MountLoopTest&, mount::MountLoop&)> trigger;
    testing::Matcher<mount::LoopEnd> end;
    bool fullStopSent;
};

class MountLoopWayOut : public MountLoopTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(MountLoopWayOut, EndsWithTheMotorsStopped) {
    auto loop = Start();
    StartMoving(*loop);
    GetParam().trigger(*this, *loop);
    const auto snapshot = loop->WaitFor([](const mount::LoopSnapshot&) { return false; });
    EXPECT_TRUE(loop->Ended());
    EXPECT_THAT(snapshot.loop.end, GetParam().end) << mount::LoopEndName(snapshot.loop.end);
    EXPECT_EQ(snapshot.loop.fullStopSent, GetParam().fullStopSent);
    if (GetParam().fullStopSent) {
        const auto writes = Writes();
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[writes.size() - 2], Watchdog);
        EXPECT_EQ(writes.back(), FullStop);
    }
    // Either the full stop or, without it, the controller's own watchdog.
    EXPECT_TRUE(WaitFor([&] { return MotorsStopped(); }));
    if (!GetParam().fullStopSent) {
        EXPECT_TRUE(demo.Controller()->State().watchdogExpired);
    }
    // A command after the end is answered, not lost.
    auto late = loop->Call([](mount::MountCore&) { return 1; });
    EXPECT_THROW(late.get(), mount::LoopEndedError);
}

INSTANTIATE_TEST_SUITE_P(
    AllWaysOut, MountLoopWayOut,
    testing::Values(
        WayOut{"StopRequest", [](MountLoopTest&, mount::MountLoop& loop) { loop.RequestStop(); },
               mount::LoopEnd::Stopped, true},
        WayOut{"Signal", [](MountLoopTest& t, mount::MountLoop&) { t.inbox->RequestStop(SIGTERM); },
               mount::LoopEnd::Signal, true},
        WayOut{"DeviceRemoved",
               [](MountLoopTest& t, mount::MountLoop&) { t.demo.Bus()->RemoveDevice(sim::ControllerPath); },
               mount::LoopEnd::DeviceLost, false},
        WayOut{"WritesFailAndTheLossComesAfter",
               [](MountLoopTest& t, mount::MountLoop&) {
                   t.lossAfterFailedWrite.store(true);
                   t.failWrites.store(true);
               },
               mount::LoopEnd::DeviceLost, false},
        WayOut{"WritesFail", [](MountLoopTest& t, mount::MountLoop&) { t.failWrites.store(true); },
               mount::LoopEnd::WriteFailed, false},
        WayOut{"CommandThrows",
               [](MountLoopTest&, mount::MountLoop& loop) {
                   auto answer =
                       loop.Call([](mount::MountCore&) -> int { throw std::runtime_error("boom"); });
                   EXPECT_THROW(answer.get(), std::runtime_error);
                   EXPECT_EQ(loop.WaitFor([](const mount::LoopSnapshot&) { return false; }).loop.reason,
                             "boom");
               },
               mount::LoopEnd::Exception, true},
        WayOut{
            "PositionJump",
            [](MountLoopTest& t, mount::MountLoop&) {
                // A position report a quarter turn away that the status positions do not confirm.
                for (int i = 0; i < 3; ++i)
                    t.inbox->Push({hid::THidData{0x05, 0, 0x40, 0, 0, 0x40, 0, 0}, hid::ReportClock::now()});
            },
            mount::LoopEnd::Fault, true}),
    [](const testing::TestParamInfo<WayOut>& info) { return info.param.name; });

TEST_F(MountLoopTest, ATickLateByTheWatchdogsTimeIsAnInterruptionTheMountRidesThrough) {
    // A write that stalls past the controller's watchdog time (the computer stalled): the motors have stopped
    // by themselves meanwhile. The loop goes on, the mount moves on from where the axes stand and says so.
    std::atomic<int> writes{0};
    std::atomic<bool> stall{false};
    beforeWrite = [&] {
        if (stall.load() && ++writes == 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    auto loop = Start();
    ASSERT_NO_FATAL_FAILURE(StartMoving(*loop));
    stall = true;
    const auto snapshot =
        loop->WaitFor([](const mount::LoopSnapshot& s) { return s.status.interruptions > 0; });
    EXPECT_EQ(snapshot.loop.end, mount::LoopEnd::Running) << snapshot.loop.reason;
    EXPECT_EQ(snapshot.status.mode, mount::MountMode::Moving) << snapshot.status.fault;
    EXPECT_NE(snapshot.status.lastInterruption.find("the computer stalled"), std::string::npos)
        << snapshot.status.lastInterruption;
    // The motors run again.
    EXPECT_TRUE(WaitFor([&] { return !MotorsStopped(); }));
}

TEST_F(MountLoopTest, CommandsQueuedFromSeveralThreadsAllRunOnce) {
    auto loop = Start();
    std::atomic<int> ran{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                loop->Call([&](mount::MountCore&) { ++ran; }).get();
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(ran.load(), 100);
}

} // namespace
