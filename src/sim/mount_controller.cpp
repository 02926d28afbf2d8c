/*
 * Runs the simulated firmware as a loop over timed events. Receive queues the host's reports; Step
 * merges that queue with the four periodic streams in time order. For each event it first brings
 * the plants and the clock to the event's time, then handles or emits it, so a report shows the
 * state of its own moment. Send stamps an outgoing report with its arrival time and queues it
 * until a Step reaches that time. now_ never goes back, and nothing here takes a lock, so calls
 * must not overlap between threads.
 */
#include "mount_controller.h"

#include "report_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace sim {

namespace {

using namespace std::chrono_literals;

// These go in byte 7 of a status report and tell apart what its value bytes hold.
constexpr std::uint8_t SubKindOutputs = 0x80;
constexpr std::uint8_t SubKindOutput2Coarse = 0xC0;
constexpr std::uint8_t SubKindDigitalOutputs = 0x40;
constexpr std::uint8_t SubKindOutput2High = 0x30;
constexpr std::uint8_t SubKindRaHighRes = 0x00;
constexpr std::uint8_t SubKindDeHighRes = 0x01;
constexpr std::uint8_t SubKindNothing = 0x02;

constexpr std::size_t TextBytesPerReport = 7;

// The value goes out high byte first: outputs 100 and 50, packed as 0x00640032, become 00 64 00 32
// in bytes 1 to 4.
hid::THidData Status(std::uint8_t subKind, std::uint32_t bytes1to4) {
    return hid::THidData{hal::KIND_STATUS,
                         static_cast<std::uint8_t>(bytes1to4 >> 24),
                         static_cast<std::uint8_t>(bytes1to4 >> 16),
                         static_cast<std::uint8_t>(bytes1to4 >> 8),
                         static_cast<std::uint8_t>(bytes1to4),
                         0,
                         0,
                         subKind,
                         0};
}

hid::THidData OneByteStatus(std::uint8_t subKind, std::uint8_t value) {
    return hid::THidData{hal::KIND_STATUS, value, 0, 0, 0, 0, 0, subKind, 0};
}

// The ends are trimmed on the view, so only the part that remains is copied: " pos\r" gives "POS".
std::string Normalised(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace

// The watchdog deadline equals the start time, so the watchdog counts as expired and commands are
// ignored until a first valid watchdog report. A stream sends its first report one full period
// after the start.
MountController::MountController(TimePoint start, const SimProfile& profile)
    : profile_(profile), now_(start),
      watchdogDeadline_(start), plants_{AxisPlant(profile.axes[0], profile.seed, NoiseStream::RaEncoder),
                                        AxisPlant(profile.axes[1], profile.seed, NoiseStream::DeEncoder)},
      streams_{Stream{20ms, start + 20ms}, Stream{100ms, start + 100ms}, Stream{500ms, start + 500ms},
               Stream{1s, start + 1s}} {
    // A delay past the backlog the streams allow would be a link that is down, not a slow one.
    const double jitterMs =
        std::min(profile_.reportJitterMs, std::chrono::duration<double, std::milli>(MaxBacklog).count());
    // A zero, negative or NaN jitter leaves jitter_ at zero, and Send then adds no delay.
    if (jitterMs > 0)
        jitter_ =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(jitterMs));
}

void MountController::SetReportsPerSecond(double rate) {
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(rate > 0 && rate <= 1'000'000))
        throw std::invalid_argument("reports per second must be above 0 and at most 1000000");
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    // A stream with a period of zero ticks would stay due forever and Step's loop would not end,
    // hence the minimum of one tick. A faster rate takes effect at once instead of waiting out the
    // old period; with a slower one the report already scheduled keeps its time.
    Stream& positions = streams_[PositionStream];
    positions.period = std::max(period, Clock::duration{1});
    positions.next = std::min(positions.next, now_ + positions.period);
}

void MountController::Receive(const hid::THidData& payload, TimePoint when) {
    // Reports are taken in the order they arrived, never before what was already stepped through.
    when = std::max(when, now_);
    // Keeps the queue sorted by time; Step looks at its front alone.
    if (!arrivals_.empty())
        when = std::max(when, arrivals_.back().when);
    arrivals_.push_back({payload, when});
}

std::vector<hid::THidData> MountController::Step(TimePoint now) {
    std::vector<Arrived> arrived;
    Step(now, arrived);
    std::vector<hid::THidData> payloads;
    payloads.reserve(arrived.size());
    for (const Arrived& report : arrived)
        payloads.push_back(report.payload);
    return payloads;
}

void MountController::Step(TimePoint now, std::vector<Arrived>& out) {
    now = std::max(now, now_);
    // After a stall of 3 s the 20 ms stream sends one report at `now` and goes on from there. A
    // stream that is 900 ms behind is still caught up in full, with 46 reports.
    for (Stream& stream : streams_) {
        if (now - stream.next > MaxBacklog)
            stream.next = now;
    }

    for (;;) {
        // The strict comparison gives a tie to the lower index: 100 ms after the start, at the
        // default pace, the position report leaves before the outputs.
        StreamIndex due = PositionStream;
        for (int i = 1; i < StreamCount; ++i) {
            if (streams_[i].next < streams_[due].next)
                due = static_cast<StreamIndex>(i);
        }
        const TimePoint dueAt = streams_[due].next;
        const bool arrivalDue = !arrivals_.empty() && arrivals_.front().when <= now;
        // A console report that arrives at the very moment a stream is due goes first, so the
        // report sent then already shows its effect.
        if (arrivalDue && arrivals_.front().when <= dueAt) {
            const Arrival arrival = arrivals_.front();
            arrivals_.pop_front();
            AdvanceTo(arrival.when);
            Handle(arrival.payload);
        } else if (dueAt <= now) {
            AdvanceTo(dueAt);
            Emit(due);
            // Adding the period to the scheduled time, not to `now`, keeps the pace free of drift
            // when Step is called late. The slot is counted for a lost report as well; otherwise
            // the same draw would come up again and one loss would repeat forever.
            streams_[due].next += streams_[due].period;
            if (due == PositionStream)
                ++positionSlot_;
        } else {
            break;
        }
    }
    // Covers the time after the last event, so that State() holds for `now` and a watchdog that
    // ran out in between is noticed.
    AdvanceTo(now);
    while (!inFlight_.empty() && inFlight_.front().arrivedAt <= now) {
        out.push_back(inFlight_.front());
        inFlight_.pop_front();
    }
}

TimePoint MountController::NextSend() const {
    TimePoint next = TimePoint::max();
    for (const Stream& stream : streams_)
        next = std::min(next, stream.next);
    return next;
}

TimePoint MountController::NextDue() const {
    // A report sent then may arrive only later; waking at its sending costs nothing.
    return inFlight_.empty() ? NextSend() : std::min(NextSend(), inFlight_.front().arrivedAt);
}

ControllerState MountController::State() const {
    return ControllerState{PositionOf(0),
                           PositionOf(1),
                           outputs_[0],
                           outputs_[1],
                           slow_,
                           !WatchdogAlive(),
                           received_,
                           plants_[0].TrueDegrees(),
                           plants_[1].TrueDegrees()};
}

// The delay follows from the seed and the report's running number, not from how often Step is
// called. With a jitter of 40 ms, a fraction of 0.75 makes a report sent at 0 ms arrive at 30 ms;
// one sent at 20 ms with a delay of 5 ms is then held back from 25 to 30 ms.
void MountController::Send(const hid::THidData& payload) {
    TimePoint arrival = now_;
    if (jitter_ > Clock::duration{}) {
        const double fraction = SeededFraction(profile_.seed, NoiseStream::ReportJitter, sentCount_);
        arrival += Clock::duration{static_cast<Clock::rep>(fraction * static_cast<double>(jitter_.count()))};
    }
    ++sentCount_;
    // The host takes reports in the order they were sent: a late one holds back those behind it. Those that
    // arrived already did so by a Step's time, which now_ has reached.
    if (!inFlight_.empty())
        arrival = std::max(arrival, inFlight_.back().arrivedAt);
    inFlight_.push_back({payload, now_, arrival});
}

void MountController::CommandPlants() {
    for (std::size_t axis = 0; axis < 2; ++axis)
        plants_[axis].Command(outputs_[axis], slow_);
}

// Splits the move where the watchdog runs out. From 50 ms to 130 ms with the deadline at 100 ms,
// the plants run 50 ms on the old outputs and 30 ms on zero.
void MountController::AdvanceTo(TimePoint t) {
    if (t <= now_)
        return;
    // Once expired, the deadline lies at or before now_, and moving to it would mean a negative
    // time; the check on WatchdogAlive() prevents that and makes the stop happen once per expiry.
    if (WatchdogAlive() && t >= watchdogDeadline_) {
        Move(watchdogDeadline_ - now_);
        now_ = watchdogDeadline_;
        outputs_ = {0, 0}; // full stop
        CommandPlants();
    }
    Move(t - now_);
    now_ = t;
}

void MountController::Move(Clock::duration elapsed) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
    for (AxisPlant& plant : plants_)
        plant.Advance(us);
}

// Going through the unsigned type keeps the low 32 bits: a count of 2 147 483 648 reads as -2 147
// 483 648.
std::int32_t MountController::PositionOf(std::size_t axis) const {
    // The firmware keeps 32-bit counters, which wrap around.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(plants_[axis].EncoderCount()));
}

// Expects now_ to stand at the report's arrival time already, because the new watchdog deadline
// and the test for a live watchdog are both taken from it.
void MountController::Handle(const hid::THidData& payload) {
    switch (payload[0]) {
    case hal::KIND_WATCHDOG:
        if (payload[7] == hal::WD_MARKER) {
            watchdogDeadline_ = now_ + WatchdogTimeout;
            ++received_.watchdogs;
        } else {
            ++received_.rejectedWatchdogs;
        }
        break;
    case hal::KIND_COMMAND:
        if (!WatchdogAlive()) {
            ++received_.ignoredCommands;
            break;
        }
        // Outputs come high byte first in two's complement: FF 9C is -100. Both outputs and the
        // slow flag are set before the plants hear of them, so no plant runs on a mix of old and
        // new values.
        outputs_[0] = static_cast<std::int16_t>((payload[1] << 8) | payload[2]);
        outputs_[1] = static_cast<std::int16_t>((payload[3] << 8) | payload[4]);
        slow_ = (payload[7] & hal::SLOW_FLAG) != 0;
        CommandPlants();
        ++received_.commands;
        break;
    case hal::KIND_TEXT:
        if (const auto text = text_.Add(payload, now_)) {
            ++received_.texts;
            const std::string reply = Answer(*text) + '\r';
            // The VER answer has 41 characters and the carriage return, which fills six reports
            // exactly. In a shorter last piece the unused bytes stay zero.
            for (std::size_t at = 0; at < reply.size(); at += TextBytesPerReport) {
                hid::THidData report{};
                report[0] = hal::KIND_TEXT;
                const std::size_t n = std::min(TextBytesPerReport, reply.size() - at);
                std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(at), n, report.begin() + 1);
                Send(report);
            }
        }
        break;
    default:
        ++received_.unknown;
        break;
    }
}

std::string MountController::Answer(std::string_view command) const {
    const std::string normalised = Normalised(command);
    if (normalised == "AT")
        return "OK";
    if (normalised == "VER")
        return std::string(VersionLine);
    if (normalised == "POS")
        return "RA " + std::to_string(PositionOf(0)) + " DE " + std::to_string(PositionOf(1));
    return "ERR";
}

void MountController::Emit(StreamIndex stream) {
    switch (stream) {
    case PositionStream: {
        // The fraction is below 1, so with this strict comparison a drop-out of 0 loses nothing
        // and one of 1 loses every position report.
        if (SeededFraction(profile_.seed, NoiseStream::ReportDropout, positionSlot_) < profile_.reportDropout)
            break; // lost on the way
        // The position report carries the low 24 bits of each counter.
        const auto ra = static_cast<std::uint32_t>(PositionOf(0));
        const auto de = static_cast<std::uint32_t>(PositionOf(1));
        // The host sees the count modulo 2^24: -1 goes out as FF FF FF, and 16 777 216 looks the
        // same as 0.
        Send(hid::THidData{hal::KIND_POSITION, 0, static_cast<std::uint8_t>(ra >> 16),
                           static_cast<std::uint8_t>(ra >> 8), static_cast<std::uint8_t>(ra),
                           static_cast<std::uint8_t>(de >> 16), static_cast<std::uint8_t>(de >> 8),
                           static_cast<std::uint8_t>(de), 0});
        break;
    }
    case OutputsStream: {
        // Without the step through 16 unsigned bits, the sign of a negative output 2 would spread
        // over output 1's half. Outputs 100 and -1 go out as 00 64 FF FF.
        const auto out1 = static_cast<std::uint16_t>(outputs_[0]);
        const auto out2 = static_cast<std::uint16_t>(outputs_[1]);
        Send(Status(SubKindOutputs, (std::uint32_t{out1} << 16) | out2));
        break;
    }
    case HighResStream:
        Send(Status(SubKindRaHighRes, static_cast<std::uint32_t>(PositionOf(0))));
        Send(Status(SubKindDeHighRes, static_cast<std::uint32_t>(PositionOf(1))));
        break;
    case OtherStream:
        EmitOther();
        break;
    case StreamCount:
        break;
    }
}

void MountController::EmitOther() {
    const std::int16_t out2 = outputs_[1];
    // The coarse form can only say multiples of 4 from 0 to 1020; for any other value it waits its next turn.
    const bool coarseFits = out2 >= 0 && out2 <= 4 * 255 && out2 % 4 == 0;
    // The turn moves on with each pass, so when the coarse form does not fit, the next sub-kind
    // takes its place in the same second. The loop ends by the second pass at the latest, since
    // turn 3 always sends. The counter's wrap-around keeps the sequence, because 2^32 is a
    // multiple of 4.
    for (;;) {
        const unsigned turn = otherTurn_++ % 4;
        switch (turn) {
        case 0: {
            std::uint8_t bits = 0;
            bits |= outputs_[0] != 0 ? RaMovingBit : 0;
            bits |= outputs_[1] != 0 ? DeMovingBit : 0;
            bits |= WatchdogAlive() ? 0 : WatchdogExpiredBit;
            bits |= slow_ ? SlowBit : 0;
            Send(OneByteStatus(SubKindDigitalOutputs, bits));
            return;
        }
        case 1:
            Send(OneByteStatus(SubKindOutput2High,
                               static_cast<std::uint8_t>(static_cast<std::uint16_t>(out2) >> 8)));
            return;
        case 2:
            if (!coarseFits)
                continue;
            // An output of 500 goes out as 125.
            Send(OneByteStatus(SubKindOutput2Coarse, static_cast<std::uint8_t>(out2 / 4)));
            return;
        default:
            Send(OneByteStatus(SubKindNothing, 0));
            return;
        }
    }
}

} // namespace sim
