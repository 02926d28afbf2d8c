#include "mount_controller.h"

#include "report_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace sim {

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t SubKindOutputs = 0x80;
constexpr std::uint8_t SubKindOutput2Coarse = 0xC0;
constexpr std::uint8_t SubKindDigitalOutputs = 0x40;
constexpr std::uint8_t SubKindOutput2High = 0x30;
constexpr std::uint8_t SubKindRaHighRes = 0x00;
constexpr std::uint8_t SubKindDeHighRes = 0x01;
constexpr std::uint8_t SubKindNothing = 0x02;

constexpr std::size_t TextBytesPerReport = 7;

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

MountController::MountController(TimePoint start, const SimProfile& profile)
    : profile_(profile), now_(start),
      watchdogDeadline_(start), plants_{AxisPlant(profile.axes[0], profile.seed, NoiseStream::RaEncoder),
                                        AxisPlant(profile.axes[1], profile.seed, NoiseStream::DeEncoder)},
      streams_{Stream{20ms, start + 20ms}, Stream{100ms, start + 100ms}, Stream{500ms, start + 500ms},
               Stream{1s, start + 1s}} {
    positionDelay_ = PositionDelay();
}

void MountController::SetReportsPerSecond(double rate) {
    if (!(rate > 0 && rate <= 1'000'000))
        throw std::invalid_argument("reports per second must be above 0 and at most 1000000");
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    Stream& positions = streams_[PositionStream];
    positions.period = std::max(period, Clock::duration{1});
    positions.next = std::min(positions.next, now_ + positions.period);
    positionDelay_ = PositionDelay();
}

void MountController::Receive(const hid::THidData& payload, TimePoint when) {
    // Reports are taken in the order they arrived, never before what was already stepped through.
    when = std::max(when, now_);
    if (!arrivals_.empty())
        when = std::max(when, arrivals_.back().when);
    arrivals_.push_back({payload, when});
}

std::vector<hid::THidData> MountController::Step(TimePoint now) {
    now = std::max(now, now_);
    for (Stream& stream : streams_) {
        if (now - stream.next > MaxBacklog)
            stream.next = now;
    }

    std::vector<hid::THidData> sent;
    for (;;) {
        StreamIndex due = PositionStream;
        for (int i = 1; i < StreamCount; ++i) {
            if (DueAt(static_cast<StreamIndex>(i)) < DueAt(due))
                due = static_cast<StreamIndex>(i);
        }
        const TimePoint dueAt = DueAt(due);
        const bool arrivalDue = !arrivals_.empty() && arrivals_.front().when <= now;
        if (arrivalDue && arrivals_.front().when <= dueAt) {
            const Arrival arrival = arrivals_.front();
            arrivals_.pop_front();
            AdvanceTo(arrival.when);
            Handle(arrival.payload, sent);
        } else if (dueAt <= now) {
            AdvanceTo(dueAt);
            Emit(due, sent);
            streams_[due].next += streams_[due].period;
            if (due == PositionStream) {
                ++positionSlot_;
                positionDelay_ = PositionDelay();
            }
        } else {
            break;
        }
    }
    AdvanceTo(now);
    return sent;
}

TimePoint MountController::NextDue() const {
    TimePoint next = TimePoint::max();
    for (int i = 0; i < StreamCount; ++i)
        next = std::min(next, DueAt(static_cast<StreamIndex>(i)));
    return next;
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

TimePoint MountController::DueAt(StreamIndex stream) const {
    return streams_[stream].next + (stream == PositionStream ? positionDelay_ : Clock::duration{});
}

Clock::duration MountController::PositionDelay() const {
    if (profile_.reportJitterMs <= 0)
        return {};
    // Never a whole period late, so the reports keep their order and their schedule.
    const auto most =
        std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double, std::milli>(profile_.reportJitterMs)),
                                  streams_[PositionStream].period - Clock::duration{1});
    const double fraction = SeededFraction(profile_.seed, NoiseStream::ReportJitter, positionSlot_);
    return Clock::duration{static_cast<Clock::rep>(fraction * static_cast<double>(most.count()))};
}

void MountController::CommandPlants() {
    for (std::size_t axis = 0; axis < 2; ++axis)
        plants_[axis].Command(outputs_[axis], slow_);
}

void MountController::AdvanceTo(TimePoint t) {
    if (t <= now_)
        return;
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

std::int32_t MountController::PositionOf(std::size_t axis) const {
    // The firmware keeps 32-bit counters, which wrap around.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(plants_[axis].EncoderCount()));
}

void MountController::Handle(const hid::THidData& payload, std::vector<hid::THidData>& sent) {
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
            for (std::size_t at = 0; at < reply.size(); at += TextBytesPerReport) {
                hid::THidData report{};
                report[0] = hal::KIND_TEXT;
                const std::size_t n = std::min(TextBytesPerReport, reply.size() - at);
                std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(at), n, report.begin() + 1);
                sent.push_back(report);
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

void MountController::Emit(StreamIndex stream, std::vector<hid::THidData>& sent) {
    switch (stream) {
    case PositionStream: {
        if (SeededFraction(profile_.seed, NoiseStream::ReportDropout, positionSlot_) < profile_.reportDropout)
            break; // lost on the way
        // The position report carries the low 24 bits of each counter.
        const auto ra = static_cast<std::uint32_t>(PositionOf(0));
        const auto de = static_cast<std::uint32_t>(PositionOf(1));
        sent.push_back(hid::THidData{hal::KIND_POSITION, 0, static_cast<std::uint8_t>(ra >> 16),
                                     static_cast<std::uint8_t>(ra >> 8), static_cast<std::uint8_t>(ra),
                                     static_cast<std::uint8_t>(de >> 16), static_cast<std::uint8_t>(de >> 8),
                                     static_cast<std::uint8_t>(de), 0});
        break;
    }
    case OutputsStream: {
        const auto out1 = static_cast<std::uint16_t>(outputs_[0]);
        const auto out2 = static_cast<std::uint16_t>(outputs_[1]);
        sent.push_back(Status(SubKindOutputs, (std::uint32_t{out1} << 16) | out2));
        break;
    }
    case HighResStream:
        sent.push_back(Status(SubKindRaHighRes, static_cast<std::uint32_t>(PositionOf(0))));
        sent.push_back(Status(SubKindDeHighRes, static_cast<std::uint32_t>(PositionOf(1))));
        break;
    case OtherStream:
        EmitOther(sent);
        break;
    case StreamCount:
        break;
    }
}

void MountController::EmitOther(std::vector<hid::THidData>& sent) {
    const std::int16_t out2 = outputs_[1];
    // The coarse form can only say multiples of 4 from 0 to 1020; for any other value it waits its next turn.
    const bool coarseFits = out2 >= 0 && out2 <= 4 * 255 && out2 % 4 == 0;
    for (;;) {
        const unsigned turn = otherTurn_++ % 4;
        switch (turn) {
        case 0: {
            std::uint8_t bits = 0;
            bits |= outputs_[0] != 0 ? RaMovingBit : 0;
            bits |= outputs_[1] != 0 ? DeMovingBit : 0;
            bits |= WatchdogAlive() ? 0 : WatchdogExpiredBit;
            bits |= slow_ ? SlowBit : 0;
            sent.push_back(OneByteStatus(SubKindDigitalOutputs, bits));
            return;
        }
        case 1:
            sent.push_back(OneByteStatus(SubKindOutput2High,
                                         static_cast<std::uint8_t>(static_cast<std::uint16_t>(out2) >> 8)));
            return;
        case 2:
            if (!coarseFits)
                continue;
            sent.push_back(OneByteStatus(SubKindOutput2Coarse, static_cast<std::uint8_t>(out2 / 4)));
            return;
        default:
            sent.push_back(OneByteStatus(SubKindNothing, 0));
            return;
        }
    }
}

} // namespace sim
