#pragma once
// The simulated mount controller's firmware: what it makes of the reports the console writes, how its two
// axes move, and which reports it sends back when. Plain logic on an injected clock: whoever runs it hands
// in the time, so every behaviour can be stepped through without waiting.
//
// Behaviour:
//  - A watchdog report (kind 0xF0) counts only with WD_MARKER in byte 7; it keeps the outputs alive for
//    WatchdogTimeout. When that runs out, both outputs drop to 0 and stay there until a command report
//    arrives while the watchdog is alive again; a command report without a live watchdog is ignored.
//  - A command report (kind 0x05) sets both motor outputs (signed 16-bit) and the slow flag (byte 7 bit 1).
//  - Each axis moves as its plant (AxisPlant, from the simulation profile) makes it: with the demo profile at
//    output × CountsPerSecondPerUnit counts per second, half that when slow. Positions are what the encoders
//    read, as 32-bit counts that wrap around; the true axis angles stay readable beside them.
//  - Text reports (kind 0x06) are gathered by their length byte; a whole text is answered with one line
//    ending in a carriage return: "AT" → "OK", "VER" → VersionLine, "POS" → "RA <n> DE <n>", anything else
//    → "ERR" (case, blanks and a trailing CR or LF do not matter).
//  - Reports sent: a position report every 20 ms (the pace is adjustable), the reported outputs (status
//    0x80) every 100 ms, the 32-bit positions (status 0x00 then 0x01) every 500 ms, and every second one of
//    the other status sub-kinds in turn: digital outputs (0x40), output 2 high byte (0x30), output 2 coarse
//    (0xC0, only when output 2 is a multiple of 4 from 0 to 1020) and a report with nothing to decode (0x02).
//  - Every report leaves on its schedule (a text answer when the text is whole) and reaches the host after
//    a delay, as over a busy USB host: from 0 to the profile's jitter, drawn from its seed for each report.
//    Reports arrive in the order they were sent, so a late one holds back those behind it, which then
//    arrive together. The delay never moves the schedule. The profile can also lose position reports
//    (drop-outs); the other kinds always arrive.

#include "axis_plant.h"
#include "controller_state.h"
#include "hid_os.h"
#include "sim_profile.h"
#include "text_assembler.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

class MountController {
public:
    // With the demo profile, 300 typed into the console moves an axis 300 000 counts a second: the graph's
    // 24-bit full scale in a minute.
    static constexpr std::int64_t CountsPerSecondPerUnit = 1000;
    static constexpr std::chrono::milliseconds WatchdogTimeout{100};
    // A report stream this far behind its schedule (a stalled thread) skips ahead instead of flooding.
    static constexpr std::chrono::seconds MaxBacklog{1};
    static constexpr double DefaultReportsPerSecond = 50;
    static constexpr std::string_view VersionLine = "Zenitrak mount controller (simulated) 1.0";

    // Digital-output bits of status sub-kind 0x40.
    static constexpr std::uint8_t RaMovingBit = 0x01;
    static constexpr std::uint8_t DeMovingBit = 0x02;
    static constexpr std::uint8_t WatchdogExpiredBit = 0x04;
    static constexpr std::uint8_t SlowBit = 0x08;

    explicit MountController(TimePoint start, const SimProfile& profile = DemoSimProfile());

    // Position reports per second; the status reports keep their own pace. std::invalid_argument unless
    // 0 < rate <= 1'000'000.
    void SetReportsPerSecond(double rate);

    // One output report's payload as the console wrote it (report ID taken off), arriving at `when`. It takes
    // effect during the next Step, at its own time (never before what was already stepped through).
    void Receive(const hid::THidData& payload, TimePoint when);

    // One input report as the host gets it.
    struct Arrived {
        hid::THidData payload;
        // Sent on the firmware's schedule; arrived never before that nor before the report sent ahead of it.
        TimePoint sentAt;
        TimePoint arrivedAt;
        friend bool operator==(const Arrived&, const Arrived&) = default;
    };

    // Runs the controller up to `now` and appends the reports that reached the host by `now` to `out`, in
    // the order they were sent.
    void Step(TimePoint now, std::vector<Arrived>& out);
    // The same, the payloads only.
    std::vector<hid::THidData> Step(TimePoint now);
    // When the next report is sent or reaches the host: until then Step has nothing new unless something
    // arrives from the console.
    TimePoint NextDue() const;

    ControllerState State() const;
    // One axis's plant (0 RA, 1 DE): its true angle, the motor's position and speed.
    const AxisPlant& Axis(std::size_t axis) const { return plants_.at(axis); }
    const SimProfile& Profile() const { return profile_; }

private:
    struct Arrival {
        hid::THidData payload;
        TimePoint when;
    };
    struct Stream {
        Clock::duration period;
        TimePoint next;
    };
    enum StreamIndex { PositionStream, OutputsStream, HighResStream, OtherStream, StreamCount };

    void AdvanceTo(TimePoint t);
    void Move(Clock::duration elapsed);
    void Handle(const hid::THidData& payload);
    TimePoint NextSend() const;
    void Send(const hid::THidData& payload);
    void Emit(StreamIndex stream);
    void EmitOther();
    std::string Answer(std::string_view command) const;
    std::int32_t PositionOf(std::size_t axis) const;
    bool WatchdogAlive() const { return now_ < watchdogDeadline_; }

    void CommandPlants();

    SimProfile profile_;
    TimePoint now_;
    TimePoint watchdogDeadline_; // outputs live while now_ is before it
    std::array<std::int16_t, 2> outputs_{};
    bool slow_ = false;
    std::array<AxisPlant, 2> plants_;
    std::array<Stream, StreamCount> streams_;
    Clock::duration jitter_{};       // the longest delay between sending a report and its arrival
    std::uint64_t positionSlot_ = 0; // which position report is due next, for its loss
    std::uint64_t sentCount_ = 0;    // reports sent so far, for each one's delay
    unsigned otherTurn_ = 0;
    std::deque<Arrival> arrivals_;
    std::deque<Arrived> inFlight_; // sent, not yet at the host; arrival times never decrease
    TextAssembler text_;
    ReceivedCounts received_;
};

} // namespace sim
