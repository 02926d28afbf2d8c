// The firmware on its plant: the demo profile counts exactly as the controller always has, a profile's report
// faults reach the report stream, and a run follows from its profile and seed alone.
#include "mount_controller.h"
#include "report_format.h"
#include "sim_profile_parser.h"

#include <array>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;
using hid::THidData;
using sim::MountController;

const sim::TimePoint T0{};

sim::SimProfile ProfileFrom(const std::string& text) {
    std::istringstream in(text);
    auto result = sim::ParseSimProfile(in, "test profile");
    if (!result.profile)
        throw std::runtime_error(result.error);
    return *result.profile;
}

THidData Command(std::int16_t out1, std::int16_t out2, bool slow = false) {
    const auto u1 = static_cast<std::uint16_t>(out1);
    const auto u2 = static_cast<std::uint16_t>(out2);
    return hal::BuildCommandReport(static_cast<std::uint8_t>(u1 >> 8), static_cast<std::uint8_t>(u1),
                                   static_cast<std::uint8_t>(u2 >> 8), static_cast<std::uint8_t>(u2), slow);
}

struct Event {
    std::int64_t us; // a watchdog and a command report, both at this time
    std::array<std::int16_t, 2> outputs;
    bool slow;
};

// The controller's positions before it had a plant: each axis at output × 1000 counts per second, half when
// slow, summed in half-millionths of a count; the outputs drop to 0 100 ms after the last watchdog.
class PositionsBeforeThePlant {
public:
    explicit PositionsBeforeThePlant(const std::vector<Event>& events) : events_(events) {}

    std::array<std::int32_t, 2> At(std::int64_t us) {
        while (next_ < events_.size() && events_[next_].us <= us) {
            MoveTo(events_[next_].us);
            outputs_ = events_[next_].outputs;
            slow_ = events_[next_].slow;
            deadline_ = events_[next_].us + 100'000;
            ++next_;
        }
        MoveTo(us);
        std::array<std::int32_t, 2> positions{};
        for (std::size_t axis = 0; axis < 2; ++axis) {
            std::int64_t counts = fine_[axis] / 2'000'000;
            if (fine_[axis] % 2'000'000 != 0 && fine_[axis] < 0)
                --counts;
            positions[axis] = static_cast<std::int32_t>(static_cast<std::uint32_t>(counts));
        }
        return positions;
    }

private:
    void MoveTo(std::int64_t us) {
        if (now_ < deadline_ && us >= deadline_) {
            Move(deadline_ - now_);
            now_ = deadline_;
            outputs_ = {0, 0};
        }
        Move(us - now_);
        now_ = us;
    }
    void Move(std::int64_t us) {
        for (std::size_t axis = 0; axis < 2; ++axis)
            fine_[axis] += std::int64_t{outputs_[axis]} * 1000 * us * (slow_ ? 1 : 2);
    }

    const std::vector<Event>& events_;
    std::size_t next_ = 0;
    std::int64_t now_ = 0;
    std::int64_t deadline_ = 0;
    std::array<std::int16_t, 2> outputs_{};
    bool slow_ = false;
    std::array<std::int64_t, 2> fine_{};
};

TEST(MountControllerOnItsPlant, DemoProfileReproducesThePositionsOfTheControllerBeforeThePlant) {
    // Commands at uneven microsecond times with changing outputs (extremes, slow, reversals, a pause long
    // enough for the watchdog to stop the motors), for long enough that the counters wrap.
    std::vector<Event> events;
    std::uint32_t lcg = 12345;
    const auto random = [&lcg] { return (lcg = lcg * 1664525u + 1013904223u) >> 8; };
    std::array<std::int16_t, 2> outputs{300, -7};
    bool slow = false;
    for (std::int64_t us = 137; us < 90'000'000;) {
        events.push_back({us, outputs, slow});
        us += 7'000 + random() % 6'000;
        if (random() % 500 == 0)
            us += 250'000; // the watchdog runs out
        if (random() % 100 == 0) {
            outputs = {static_cast<std::int16_t>(random() % 65536 - 32768),
                       static_cast<std::int16_t>(random() % 2001 - 1000)};
            slow = random() % 3 == 0;
        }
    }
    ASSERT_GT(events.size(), 7'000u);

    MountController controller{T0, sim::DemoSimProfile()};
    PositionsBeforeThePlant before(events);
    std::size_t next = 0;
    int positionReports = 0;
    int highResReports = 0;
    for (std::int64_t ms = 1; ms <= 90'000; ++ms) {
        for (; next < events.size() && events[next].us < ms * 1000; ++next) {
            const auto when = T0 + std::chrono::microseconds(events[next].us);
            controller.Receive(hal::BuildWatchdogReport(), when);
            controller.Receive(Command(events[next].outputs[0], events[next].outputs[1], events[next].slow),
                               when);
        }
        const auto sent = controller.Step(T0 + std::chrono::milliseconds(ms));
        if (sent.empty())
            continue;
        const auto expected = before.At(ms * 1000);
        for (const auto& report : sent) {
            if (report[0] == hal::KIND_POSITION) {
                ++positionReports;
                const auto low24 = [](std::int32_t v) {
                    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & 0xFFFFFFu);
                };
                ASSERT_EQ(hal::DecodePositionReport(report),
                          (hal::Positions{low24(expected[0]), low24(expected[1])}))
                    << "at " << ms << " ms";
            } else if (report[0] == hal::KIND_STATUS && report[7] == 0x00) {
                ++highResReports;
                ASSERT_EQ(hal::DecodeStatusReport(report), hal::StatusFields(hal::RaHighRes{expected[0]}))
                    << "at " << ms << " ms";
            } else if (report[0] == hal::KIND_STATUS && report[7] == 0x01) {
                ASSERT_EQ(hal::DecodeStatusReport(report), hal::StatusFields(hal::DeHighRes{expected[1]}))
                    << "at " << ms << " ms";
            }
        }
    }
    EXPECT_EQ(positionReports, 4500);
    EXPECT_EQ(highResReports, 180);
    const auto last = before.At(90'000'000);
    EXPECT_EQ(controller.State().ra, last[0]);
    EXPECT_EQ(controller.State().de, last[1]);
}

// Times (in µs) of the position reports due within `seconds`, stepping the controller every 100 µs (until
// the last one's latest time).
std::vector<std::int64_t> PositionReportTimes(const sim::SimProfile& profile, int seconds) {
    MountController controller{T0, profile};
    std::vector<std::int64_t> times;
    for (std::int64_t us = 100; us < seconds * 1'000'000LL + 20'000; us += 100) {
        for (const auto& report : controller.Step(T0 + std::chrono::microseconds(us))) {
            if (report[0] == hal::KIND_POSITION)
                times.push_back(us);
        }
    }
    return times;
}

TEST(MountControllerOnItsPlant, JitterMakesPositionReportsLateWithinItsBoundOnTheSameSchedule) {
    const auto times = PositionReportTimes(ProfileFrom("report_jitter_ms = 5"), 10);
    ASSERT_EQ(times.size(), 500u) << "none lost, none added";
    std::set<std::int64_t> lateness;
    double sum = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::int64_t late = times[i] - static_cast<std::int64_t>(i + 1) * 20'000;
        ASSERT_GE(late, 0) << i;
        ASSERT_LE(late, 5'100) << i; // 5 ms, reported at the next 100 µs step
        lateness.insert(late);
        sum += static_cast<double>(late);
    }
    EXPECT_GT(lateness.size(), 30u);
    EXPECT_NEAR(sum / 500, 2'550, 400);
}

// What a console loop sees in ten seconds: a watchdog and a command every 10 ms (the outputs change each
// second), a POS query (answered in two text reports) every 300 ms, the reports taken every 10 ms.
struct Taken {
    MountController::Arrived report;
    sim::TimePoint takenAt; // the Step that returned it
};

std::vector<Taken> LoopRun(const sim::SimProfile& profile) {
    MountController controller{T0, profile};
    std::vector<Taken> taken;
    std::vector<MountController::Arrived> arrived;
    // Steps go on a little after the ten seconds, so that every report sent in them arrives.
    for (int ms = 0; ms < 10'100; ms += 10) {
        const auto now = T0 + std::chrono::milliseconds(ms);
        if (ms < 10'000) {
            const auto out = static_cast<std::int16_t>((ms / 1000) % 2 == 0 ? 40 * (ms / 1000) : -100);
            controller.Receive(hal::BuildWatchdogReport(), now);
            controller.Receive(Command(out, static_cast<std::int16_t>(-4 * out)), now);
            if (ms % 300 == 0) {
                for (const auto& report : hal::BuildTextReports("POS\r"))
                    controller.Receive(report, now);
            }
        }
        arrived.clear();
        controller.Step(now + 10ms, arrived);
        for (const auto& report : arrived) {
            if (report.sentAt <= T0 + 10s)
                taken.push_back({report, now + 10ms});
        }
    }
    return taken;
}

// Kind and, for status reports, sub-kind.
int KindOf(const THidData& payload) {
    return payload[0] == hal::KIND_STATUS ? 0x100 | payload[7] : payload[0];
}

// The step of the 10 ms loop that takes a report arriving at `t`: the first at or after it. A text answer
// to a query the loop wrote at a step's time is made after that step, so at the earliest the next one takes
// it.
sim::TimePoint TakenBy(sim::TimePoint t, const THidData& payload) {
    const auto into = (t - T0) % 10ms;
    if (into == sim::Clock::duration{})
        return payload[0] == hal::KIND_TEXT ? t + 10ms : t;
    return t - into + 10ms;
}

TEST(MountControllerOnItsPlant, JitterDelaysEveryReportKindOnItsWayInTheOrderSent) {
    const std::vector<Taken> prompt = LoopRun(ProfileFrom("report_jitter_ms = 0"));
    const std::vector<Taken> jittered = LoopRun(ProfileFrom("report_jitter_ms = 30"));
    ASSERT_EQ(jittered.size(), prompt.size());
    ASSERT_GT(prompt.size(), 700u);

    std::set<int> kinds, delayedKinds;
    std::set<sim::Clock::duration> delays;
    int heldBack = 0;
    for (std::size_t i = 0; i < jittered.size(); ++i) {
        SCOPED_TRACE(i);
        const MountController::Arrived& p = prompt[i].report;
        const MountController::Arrived& j = jittered[i].report;
        // Without jitter a report arrives as it is sent, and the first step after takes it.
        ASSERT_EQ(p.arrivedAt, p.sentAt);
        ASSERT_EQ(prompt[i].takenAt, TakenBy(p.sentAt, p.payload));
        // With jitter the firmware sends the same reports at the same times: only their way is longer.
        ASSERT_EQ(j.payload, p.payload);
        ASSERT_EQ(j.sentAt, p.sentAt);
        ASSERT_GE(j.arrivedAt, j.sentAt);
        // Held behind an earlier report, it arrives with that one, which was no later than its own bound.
        ASSERT_LE(j.arrivedAt, j.sentAt + 30ms);
        ASSERT_EQ(jittered[i].takenAt, TakenBy(j.arrivedAt, j.payload));
        if (i > 0) {
            const MountController::Arrived& ahead = jittered[i - 1].report;
            ASSERT_GE(j.arrivedAt, ahead.arrivedAt) << "never overtakes";
            heldBack += j.arrivedAt == ahead.arrivedAt && j.sentAt > ahead.sentAt ? 1 : 0;
        }
        kinds.insert(KindOf(j.payload));
        if (j.arrivedAt > j.sentAt)
            delayedKinds.insert(KindOf(j.payload));
        delays.insert(j.arrivedAt - j.sentAt);
    }
    // Positions, text, and the status sub-kinds: outputs, both 32-bit positions, digital outputs, output 2's
    // high byte and coarse form, and the one with nothing to decode.
    EXPECT_EQ(kinds.size(), 9u);
    EXPECT_EQ(delayedKinds, kinds);
    EXPECT_GT(delays.size(), 500u);
    EXPECT_GT(*delays.rbegin(), 25ms);
    // A position report every 20 ms with up to 30 ms on the way: about one in eighteen is held back by the
    // one ahead, sent 20 ms earlier.
    EXPECT_GT(heldBack, 20);
}

TEST(MountControllerOnItsPlant, NextDueWakesForEveryArrival) {
    // A device thread that sleeps until NextDue gets each report at its arrival, none later, and the same
    // reports as one that polls every millisecond.
    const sim::SimProfile profile = ProfileFrom("report_jitter_ms = 30");
    MountController woken{T0, profile};
    MountController polled{T0, profile};
    std::vector<MountController::Arrived> wokenReports, polledReports;
    const auto end = T0 + 5s;
    while (woken.NextDue() <= end) {
        const auto due = woken.NextDue();
        const std::size_t before = wokenReports.size();
        woken.Step(due, wokenReports);
        for (std::size_t i = before; i < wokenReports.size(); ++i)
            ASSERT_EQ(wokenReports[i].arrivedAt, due);
    }
    for (auto t = T0; t <= end; t += 1ms)
        polled.Step(t, polledReports);
    EXPECT_EQ(wokenReports, polledReports);
    EXPECT_GT(wokenReports.size(), 250u);
}

TEST(MountControllerOnItsPlant, DropOutsLoseTheirShareOfPositionReportsOnly) {
    struct Case {
        const char* profile;
        std::size_t least, most; // position reports in 100 s
    };
    const Case cases[] = {
        {"report_dropout = 0", 5000, 5000},
        {"report_dropout = 0.1", 4400, 4600},
        {"report_dropout = 1", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        MountController controller{T0, ProfileFrom(c.profile)};
        std::size_t positions = 0, highRes = 0;
        for (int ms = 1; ms <= 100'000; ++ms) {
            for (const auto& report : controller.Step(T0 + std::chrono::milliseconds(ms))) {
                positions += report[0] == hal::KIND_POSITION ? 1 : 0;
                highRes += report[0] == hal::KIND_STATUS && report[7] == 0x00 ? 1 : 0;
            }
        }
        EXPECT_GE(positions, c.least);
        EXPECT_LE(positions, c.most);
        EXPECT_EQ(highRes, 200u);
    }
}

// A ten-minute session on the mount profile as the console would drive it: watchdog and command every 10 ms,
// the outputs changing every half minute.
struct Session {
    std::vector<MountController::Arrived> reports;
    sim::ControllerState end;
    double trueRa = 0;
};

Session TenMinutesOn(const sim::SimProfile& profile) {
    constexpr std::array<std::int16_t, 5> outputs{20, -20, 32767, -32768, 0};
    MountController controller{T0, profile};
    Session session;
    for (int ms = 10; ms <= 600'000; ms += 10) {
        const auto now = T0 + std::chrono::milliseconds(ms);
        const auto out = outputs[static_cast<std::size_t>(ms / 30'000) % outputs.size()];
        controller.Receive(hal::BuildWatchdogReport(), now);
        controller.Receive(Command(out, static_cast<std::int16_t>(-out / 2)), now);
        controller.Step(now + 10ms, session.reports);
    }
    session.end = controller.State();
    session.trueRa = controller.Axis(0).TrueDegrees();
    return session;
}

TEST(MountControllerOnItsPlant, TheSameProfileAndSeedGiveTheSameRunAndAnotherSeedAnother) {
    sim::SimProfile profile = ProfileFrom("based_on = mount\nreport_jitter_ms = 3\nreport_dropout = 0.05");
    const Session first = TenMinutesOn(profile);
    const Session again = TenMinutesOn(profile);
    EXPECT_EQ(first.reports, again.reports);
    EXPECT_EQ(first.end.ra, again.end.ra);
    EXPECT_EQ(first.trueRa, again.trueRa);
    EXPECT_EQ(first.end.raTrueDegrees, first.trueRa);

    profile.seed = 2;
    const Session otherSeed = TenMinutesOn(profile);
    EXPECT_NE(first.reports, otherSeed.reports);
    // The seed picks noise and faults, never the motion: the firmware keeps its schedule whatever the
    // reports meet on their way.
    EXPECT_EQ(first.trueRa, otherSeed.trueRa);
}

} // namespace
