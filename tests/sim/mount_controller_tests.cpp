/*
 * Drives the simulated mount controller on a clock the tests advance themselves, so nothing here
 * waits for real time. Reports go in through Receive with a time stamp; Step moves the axes up to
 * a given time and returns the reports that came due, which Bench collects with their millisecond.
 * The tests then compare State and the collected reports, decoded with the console's own
 * functions, with positions worked out from output times K times seconds. Order matters: the
 * controller acts on a command only after an accepted watchdog report that is still fresh.
 */
#include "mount_controller.h"
#include "report_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace std::chrono_literals;
using hid::THidData;
using sim::MountController;
using testing::ElementsAre;
using testing::ElementsAreArray;

const sim::TimePoint T0{};
// Counts per second that one unit of output drives.
constexpr std::int32_t K = MountController::CountsPerSecondPerUnit;

// One report the controller sent, with the millisecond it was sent in.
struct Sent {
    // Taken after the clock has advanced, so the earliest value is 1 and a report due at 500 ms is
    // recorded as 500.
    int ms;
    THidData payload;
};

// Runs the controller on a fake clock, one millisecond at a time, optionally acting like the console in
// watchdog mode: a watchdog report and then a command report every 10 ms.
class Bench {
public:
    MountController controller{T0};
    std::vector<Sent> sent;
    // Carries over from one Run to the next: a second Run goes on where the first ended, and Write
    // stamps with the time last stepped to.
    int ms = 0;

    // Input is written before the clock advances, so Run(1000, command) from 0 writes at 0, 10,
    // ... 990 ms: 100 pairs, the first of which drives the axes for the whole second. The 10 ms
    // beat follows the absolute clock, not the start of the run. Without a command no watchdog
    // report is sent either.
    void Run(int milliseconds, std::optional<THidData> command = std::nullopt) {
        for (int end = ms + milliseconds; ms < end;) {
            if (command && ms % 10 == 0) {
                Write(hal::BuildWatchdogReport());
                Write(*command);
            }
            ++ms;
            for (const auto& payload : controller.Step(T0 + std::chrono::milliseconds(ms)))
                sent.push_back({ms, payload});
        }
    }
    void Write(const THidData& payload) { controller.Receive(payload, T0 + std::chrono::milliseconds(ms)); }
    // A long text takes several reports; they are written in order with the same time stamp, as
    // one burst.
    void Say(std::string_view text) {
        for (const auto& report : hal::BuildTextReports(text))
            Write(report);
    }

    // The text of every text report sent so far, joined.
    std::string Replies() const {
        std::string text;
        for (const auto& s : sent) {
            if (s.payload[0] == hal::KIND_TEXT)
                text += hal::DecodeTextReport(s.payload);
        }
        return text;
    }
    // Kind and, for status reports, sub-kind of the reports sent within [from, to) ms.
    std::vector<std::pair<int, int>> KindsBetween(int from, int to) const {
        // The -1 for other kinds cannot collide with a sub-kind, which is a byte from 0 to 255.
        std::vector<std::pair<int, int>> kinds;
        for (const auto& s : sent) {
            if (s.ms >= from && s.ms < to)
                kinds.emplace_back(s.payload[0], s.payload[0] == hal::KIND_STATUS ? s.payload[7] : -1);
        }
        return kinds;
    }
    // Oldest first, so front() is the first such report and back() the latest.
    std::vector<THidData> StatusOf(std::uint8_t subKind) const {
        std::vector<THidData> found;
        for (const auto& s : sent) {
            if (s.payload[0] == hal::KIND_STATUS && s.payload[7] == subKind)
                found.push_back(s.payload);
        }
        return found;
    }
};

// Splits each signed output into the high and low byte of its two's complement form: -300 is
// 0xFED4, sent as 0xFE and 0xD4.
THidData Command(std::int16_t out1, std::int16_t out2, bool slow = false) {
    const auto u1 = static_cast<std::uint16_t>(out1);
    const auto u2 = static_cast<std::uint16_t>(out2);
    return hal::BuildCommandReport(static_cast<std::uint8_t>(u1 >> 8), static_cast<std::uint8_t>(u1),
                                   static_cast<std::uint8_t>(u2 >> 8), static_cast<std::uint8_t>(u2), slow);
}

// No watchdog or command is written here, so the pace of the reports is shown not to depend on any
// input.
TEST(MountController, SendsEachReportKindAtItsOwnPaceInTimeOrder) {
    Bench bench;
    bench.Run(1000);
    std::map<std::pair<int, int>, std::vector<int>> times;
    for (const auto& s : bench.sent)
        times[{s.payload[0], s.payload[0] == hal::KIND_STATUS ? s.payload[7] : -1}].push_back(s.ms);

    std::vector<int> every20;
    for (int t = 20; t <= 1000; t += 20)
        every20.push_back(t);
    EXPECT_THAT(times[std::make_pair(0x05, -1)], ElementsAreArray(every20));
    EXPECT_THAT(times[std::make_pair(0x04, 0x80)],
                ElementsAre(100, 200, 300, 400, 500, 600, 700, 800, 900, 1000));
    EXPECT_THAT(times[std::make_pair(0x04, 0x00)], ElementsAre(500, 1000));
    EXPECT_THAT(times[std::make_pair(0x04, 0x01)], ElementsAre(500, 1000));
    EXPECT_THAT(times[std::make_pair(0x04, 0x40)], ElementsAre(1000));
    // The lookups above use operator[], which adds an empty entry for a missing key, but such an
    // entry would already have failed its own list. A sixth entry can therefore only be a kind
    // that was sent unexpectedly.
    EXPECT_EQ(times.size(), 5u) << "no other kinds within the first second";
    // Reports due together go out position first, then outputs, then the high-resolution pair.
    EXPECT_THAT(bench.KindsBetween(500, 501), ElementsAre(std::pair(0x05, -1), std::pair(0x04, 0x80),
                                                          std::pair(0x04, 0x00), std::pair(0x04, 0x01)));
}

// With the first command at 0 ms and a fresh pair every 10 ms, the outputs act for exactly one
// second, so the expected position is simply output times K, halved when slow.
TEST(MountController, AxesMoveInProportionToTheirOutputsAndHalfAsFastWhenSlow) {
    struct Case {
        std::int16_t out1, out2;
        bool slow;
        std::int32_t ra, de; // after 1 s of driving
    };
    // The rows with outputs of -1, 1 and -3 pin where the halving happens: an output of 1 must
    // give K / 2 counts, while halving the integer output first would give 0. The row with -32768
    // and 32767 covers both ends of the 16-bit range.
    const Case cases[] = {
        {300, -1, false, 300 * K, -K},
        {300, -1, true, 150 * K, -K / 2},
        {0, 0, false, 0, 0},
        {-32768, 32767, false, -32768 * K, 32767 * K},
        {1, -3, true, K / 2, -3 * K / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.out1 << " " << c.out2 << " slow " << c.slow);
        Bench bench;
        bench.Run(1000, Command(c.out1, c.out2, c.slow));
        const auto state = bench.controller.State();
        EXPECT_EQ(state.ra, c.ra);
        EXPECT_EQ(state.de, c.de);
        // State keeps the output as commanded even when slow: 300 stays 300 although the axis
        // moved only 150 * K.
        EXPECT_EQ(state.out1, c.out1);
        EXPECT_EQ(state.out2, c.out2);
        EXPECT_EQ(state.slow, c.slow);
        EXPECT_EQ(state.received.watchdogs, 100u);
        EXPECT_EQ(state.received.commands, 100u);
    }
}

TEST(MountController, ReportsCarryThePositionsAndOutputsAsTheConsoleDecodesThem) {
    Bench bench;
    bench.Run(1000, Command(-300, -2));
    const auto state = bench.controller.State();
    ASSERT_EQ(state.ra, -300 * K);
    ASSERT_EQ(state.de, -2 * K);

    // Searches from the end for the newest position report. Positions go out every 20 ms, so it
    // was sent at 1000 ms and holds the same position as the state read above.
    const auto lastPosition = std::find_if(bench.sent.rbegin(), bench.sent.rend(),
                                           [](const Sent& s) { return s.payload[0] == hal::KIND_POSITION; });
    // The iterator is dereferenced below, so a missing report has to end the test here.
    ASSERT_NE(lastPosition, bench.sent.rend());
    // The 24-bit position report carries the low bits of the 32-bit counters, unsigned.
    EXPECT_EQ(hal::DecodePositionReport(lastPosition->payload),
              (hal::Positions{0x1000000 - 300 * K, 0x1000000 - 2 * K}));
    EXPECT_EQ(hal::DecodeStatusReport(bench.StatusOf(0x00).back()),
              hal::StatusFields(hal::RaHighRes{-300 * K}));
    EXPECT_EQ(hal::DecodeStatusReport(bench.StatusOf(0x01).back()),
              hal::StatusFields(hal::DeHighRes{-2 * K}));
    // Outputs come back as unsigned 16-bit numbers: -300 reads as 65236 and -2 as 65534.
    EXPECT_EQ(hal::DecodeStatusReport(bench.StatusOf(0x80).back()),
              hal::StatusFields(hal::ReportedOutputs{65536 - 300, 65536 - 2}));
}

// Uses the controller directly, since Bench would step every single millisecond of a long drive.
// The division rounds down and adds 1, giving the first whole second at which 32767 * K counts per
// second has passed 2^31.
TEST(MountController, PositionsWrapAroundAt32Bits) {
    MountController controller{T0};
    // Full speed for long enough to pass 2^31; a watchdog every 90 ms keeps the outputs alive.
    constexpr std::int64_t seconds = (std::int64_t{1} << 31) / (32767 * K) + 1;
    const auto end = T0 + std::chrono::seconds(seconds);
    for (auto t = T0; t < end; t += 90ms) {
        controller.Receive(hal::BuildWatchdogReport(), t);
        controller.Receive(Command(32767, -32768), t);
        // The last step is cut to end, because the duration need not be a multiple of 90 ms and
        // the expected counts assume exactly that many seconds.
        controller.Step(std::min(t + 90ms, end));
    }
    // The true distance is worked out in 64 bits, where it does not overflow; the casts below keep
    // its low 32 bits and read them as signed.
    const std::int64_t ra = 32767LL * K * seconds;
    const std::int64_t de = -32768LL * K * seconds;
    const auto state = controller.State();
    EXPECT_EQ(state.ra, static_cast<std::int32_t>(static_cast<std::uint32_t>(ra)));
    EXPECT_EQ(state.de, static_cast<std::int32_t>(static_cast<std::uint32_t>(de)));
    // Guards the test itself: RA was driven upwards and DE downwards, so these opposite signs
    // prove that both counters did pass the limit.
    EXPECT_LT(state.ra, 0);
    EXPECT_GT(state.de, 0);
}

// Timeline: watchdogs at 0 to 40 ms, expiry at 140 ms, first look at 250 ms. Then a lone command
// at 250 ms, a lone watchdog at 270 ms, and at 290 ms a command that finds the watchdog 20 ms old
// and acts.
TEST(MountController, WithoutWatchdogReportsTheOutputsStopAfter100msUntilTheNextCommand) {
    Bench bench;
    bench.Run(50, Command(300, 100)); // last watchdog at 40 ms
    bench.Run(200);
    auto state = bench.controller.State();
    EXPECT_TRUE(state.watchdogExpired);
    EXPECT_EQ(state.out1, 0);
    EXPECT_EQ(state.out2, 0);
    // Moving from 0 to 140 ms (the last watchdog plus 100 ms).
    EXPECT_EQ(state.ra, 300 * K * 14 / 100);
    EXPECT_EQ(state.de, 100 * K * 14 / 100);
    // The latest outputs report went out at 200 ms, after the expiry, so the console is told of
    // the stop as well.
    EXPECT_EQ(hal::DecodeStatusReport(bench.StatusOf(0x80).back()),
              hal::StatusFields(hal::ReportedOutputs{0, 0}));

    // A command alone does not defeat the watchdog, and a watchdog alone does not restart the motors.
    bench.Write(Command(300, 100));
    bench.Run(20);
    bench.Write(hal::BuildWatchdogReport());
    bench.Run(20);
    state = bench.controller.State();
    EXPECT_EQ(state.out1, 0);
    EXPECT_EQ(state.ra, 300 * K * 14 / 100);
    // The command at 250 ms was dropped, not kept for later; otherwise the watchdog at 270 ms
    // would have set the outputs again.
    EXPECT_EQ(state.received.ignoredCommands, 1u);

    bench.Write(Command(300, 100));
    bench.Run(10);
    state = bench.controller.State();
    EXPECT_EQ(state.out1, 300);
    // Ten more milliseconds of driving, so 15 hundredths of a second in total: 45 * K.
    EXPECT_EQ(state.ra, 300 * K * 15 / 100);
}

// A rejected watchdog report leaves the controller as it starts, with the outputs held at 0, so
// the command that follows has no effect.
TEST(MountController, AcceptsAWatchdogReportOnlyWithTheMarker) {
    struct Case {
        std::uint8_t byte7;
        bool accepted;
    };
    const Case cases[] = {{hal::WD_MARKER, true}, {0x00, false}, {0xA4, false}, {0xFF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte7));
        Bench bench;
        THidData watchdog = hal::BuildWatchdogReport();
        watchdog[7] = c.byte7;
        // Written before the command although both carry the same time stamp: a command that comes
        // first would be ignored in the accepted case too.
        bench.Write(watchdog);
        bench.Write(Command(300, 0));
        bench.Run(10);
        const auto state = bench.controller.State();
        EXPECT_EQ(state.received.watchdogs, c.accepted ? 1u : 0u);
        EXPECT_EQ(state.received.rejectedWatchdogs, c.accepted ? 0u : 1u);
        EXPECT_EQ(state.out1, c.accepted ? 300 : 0);
        EXPECT_EQ(state.ra, c.accepted ? 300 * K / 100 : 0);
    }
}

TEST(MountController, AnswersWholeTextsWithOneLineEndingInCarriageReturn) {
    struct Case {
        std::string text;
        std::string reply;
    };
    // Case and surrounding spaces do not matter and the carriage return may be missing, but the
    // whole text must match: ATAT is not taken as AT. An empty text still counts as a text and
    // gets its answer.
    const Case cases[] = {
        {"AT\r", "OK\r"},         {"AT", "OK\r"},
        {" at \r", "OK\r"},       {"VER\r", std::string(MountController::VersionLine) + "\r"},
        {"POS\r", "RA 0 DE 0\r"}, {"hello controller\r", "ERR\r"}, // three reports
        {"ATAT\r", "ERR\r"},      {"", "ERR\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bench bench;
        bench.Say(c.text);
        bench.Run(1);
        EXPECT_EQ(bench.Replies(), c.reply);
        // Counts texts, not reports, so the one spread over three reports adds 1 as well.
        EXPECT_EQ(bench.controller.State().received.texts, 1u);
    }
}

// The text arrives at 1000 ms while the outputs still drive. The expected answer is the position
// at that moment, although the reply goes out with the step to 1001 ms.
TEST(MountController, PosAnswersTheCurrentPositions) {
    Bench bench;
    bench.Run(1000, Command(-5, 7));
    bench.Say("POS\r");
    bench.Run(1);
    EXPECT_EQ(bench.Replies(), "RA " + std::to_string(-5 * K) + " DE " + std::to_string(7 * K) + "\r");
}

TEST(MountController, TextsAreDelimitedByTheirLengthAndAnUnfinishedOneGoesStale) {
    Bench bench;
    // Two texts back to back in one burst: each is answered.
    bench.Say("AT\r");
    bench.Say("VER\r");
    bench.Run(1);
    EXPECT_EQ(bench.Replies(), "OK\r" + std::string(MountController::VersionLine) + "\r");

    // The first report of a 10-byte text whose rest never comes; a later text is read on its own.
    bench.sent.clear();
    // Only the first report is written, so the controller is left waiting for the remaining
    // characters. Were it to wait on, the AT that follows would be taken as part of this text.
    bench.Write(hal::BuildTextReports("0123456789")[0]);
    bench.Run(200);
    bench.Say("AT\r");
    bench.Run(1);
    EXPECT_EQ(bench.Replies(), "OK\r");
}

TEST(MountController, SendsTheOtherStatusSubKindsInTurn) {
    struct Case {
        std::int16_t out2;
        std::vector<int> subKinds; // at 1 s, 2 s, ...
        // Compared only where a coarse report was sent; the 0 in the other rows is a filler.
        std::uint8_t coarse;
    };
    // The coarse form carries output 2 divided by 4 in one byte: 8 gives 2 and 1020 gives 255, the
    // largest. 6 is no multiple of 4 and -1 is negative, so for them 0xC0 drops out and the next
    // sub-kind moves up without leaving a gap.
    const Case cases[] = {
        {8, {0x40, 0x30, 0xC0, 0x02, 0x40}, 2},
        {1020, {0x40, 0x30, 0xC0, 0x02, 0x40}, 255},
        {-1, {0x40, 0x30, 0x02, 0x40, 0x30}, 0}, // the coarse form cannot say -1
        {6, {0x40, 0x30, 0x02, 0x40, 0x30}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out2);
        Bench bench;
        bench.Run(5000, Command(0, c.out2));
        std::vector<int> subKinds;
        for (const auto& s : bench.sent) {
            const int sub = s.payload[7];
            // Leaves out the three sub-kinds that have a pace of their own; what remains is the
            // sequence that shares one slot per second.
            if (s.payload[0] == hal::KIND_STATUS && sub != 0x80 && sub != 0x00 && sub != 0x01)
                subKinds.push_back(sub);
        }
        EXPECT_EQ(subKinds, c.subKinds);
        const auto high = bench.StatusOf(0x30);
        ASSERT_FALSE(high.empty());
        // The high byte of the two's complement form: 0 for 8, 3 for 1020 (0x03FC) and 0xFF for
        // -1.
        EXPECT_EQ(hal::DecodeStatusReport(high.front()),
                  hal::StatusFields(hal::Output2HighByte{
                      static_cast<std::uint8_t>(static_cast<std::uint16_t>(c.out2) >> 8)}));
        const auto coarse = bench.StatusOf(0xC0);
        if (!coarse.empty()) {
            EXPECT_EQ(hal::DecodeStatusReport(coarse.front()),
                      hal::StatusFields(hal::Output2Coarse{c.coarse}));
        }
    }
}

TEST(MountController, DigitalOutputsTellMovementWatchdogAndSlow) {
    struct Case {
        // Without a command Bench sends no watchdog either, which is how the first row reaches the
        // expired state.
        std::optional<THidData> command;
        std::uint8_t bits;
    };
    const Case cases[] = {
        {std::nullopt, MountController::WatchdogExpiredBit},
        {Command(10, 0), MountController::RaMovingBit},
        {Command(0, -10, true), MountController::DeMovingBit | MountController::SlowBit},
        {Command(1, 1), MountController::RaMovingBit | MountController::DeMovingBit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bits));
        Bench bench;
        bench.Run(1000, c.command);
        const auto digital = bench.StatusOf(0x40);
        // The digital outputs take the first turn of the shared slot, at 1000 ms, so a run of one
        // second holds exactly one such report.
        ASSERT_EQ(digital.size(), 1u);
        EXPECT_EQ(hal::DecodeStatusReport(digital.front()), hal::StatusFields(hal::DigitalOutputs{c.bits}));
    }
}

TEST(MountController, ReportRateIsAdjustableAndABacklogIsSkippedNotFlooded) {
    Bench bench;
    bench.controller.SetReportsPerSecond(1000);
    bench.Run(1000);
    // Leaves the position reports: 1015 in all, minus 10 outputs, 2 of each high-resolution kind
    // (0x01 is as frequent as 0x00, hence the factor 2) and 1 digital outputs report.
    EXPECT_EQ(bench.KindsBetween(0, 1001).size() - bench.StatusOf(0x80).size() -
                  2 * bench.StatusOf(0x00).size() - bench.StatusOf(0x40).size(),
              1000u);

    // A thread stalled for 10 s sends one report of each kind on resuming, not the ten seconds' backlog.
    std::vector<std::pair<int, int>> kinds;
    // Jumps from 1 s to 11 s in one step. The shared slot also moves on by just one turn, from
    // 0x40 at 1 s to 0x30.
    for (const auto& payload : bench.controller.Step(T0 + 11s))
        kinds.emplace_back(payload[0], payload[0] == hal::KIND_STATUS ? payload[7] : -1);
    EXPECT_THAT(kinds, ElementsAre(std::pair(0x05, -1), std::pair(0x04, 0x80), std::pair(0x04, 0x00),
                                   std::pair(0x04, 0x01), std::pair(0x04, 0x30)));

    // NaN has its own place here because every ordered comparison with it is false, so a check
    // written as "too small or too large" would let it through.
    for (const double bad : {0.0, -1.0, 2e6, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(bench.controller.SetReportsPerSecond(bad), std::invalid_argument) << bad;
}

TEST(MountController, IgnoresReportsOfOtherKindsAndNeverStepsBackInTime) {
    Bench bench;
    bench.Run(50, Command(100, 0));
    bench.Write(THidData{0x07, 1, 2, 3, 4, 5, 6, 7, 0});
    // A report stamped before the time already stepped through acts now, not in the past.
    bench.controller.Receive(Command(200, 0), T0);
    bench.Run(1);
    auto state = bench.controller.State();
    EXPECT_EQ(state.received.unknown, 1u);
    EXPECT_EQ(state.out1, 200);
    const auto ra = state.ra;
    // The clock already stands at 51 ms, so a step to 10 ms must neither send a report nor move an
    // axis.
    EXPECT_TRUE(bench.controller.Step(T0 + 10ms).empty());
    EXPECT_EQ(bench.controller.State().ra, ra);
}

} // namespace
