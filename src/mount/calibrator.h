#pragma once
// Measures an equatorial mount's axis figures with short, bounded moves of both axes at once: per axis and
// direction the gain (counts/s per output unit, from several outputs), the dead band, the slow flag's factor,
// the lag (from a step out of a standstill) and the backlash (from a reversal). Driven once per tick by the
// mount core: it hands in the position reports as they come and sends the whole-number outputs this answers.
// Every move holds an output of at most 1000 units for a second or two, the positive side first, then its
// mirror image, so the axes end near where they began (half a degree away at most on the `mount` profile);
// it always ends in a full stop.
//
// Samples go into fixed arrays sized for the longest phase: nothing allocates per tick.
#include "calibration_fit.h"
#include "mount_settings.h"
#include "output_quantizer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mount {

// What one calibration found, per axis (0 RA, 1 DE) and direction.
struct CalibrationResult {
    std::array<DirectionCalibration, 2> positive{};
    std::array<DirectionCalibration, 2> negative{};
    bool operator==(const CalibrationResult&) const = default;
};

enum class CalibrationState : std::uint8_t { Running, Done, Failed };

class Calibrator {
public:
    Calibrator() = default;

    // Starts over at `now` (seconds on the caller's clock).
    void Start(double now);
    // A position report of both axes as continuous counts, read at `t`.
    void OnPositions(double t, double raCounts, double deCounts);
    // The outputs for the tick at `now`; all zero once done or failed.
    CommandOutputs Tick(double now);

    CalibrationState State() const { return state_; }
    // What it is doing now, or why it failed; the figures once done.
    const std::string& Progress() const { return progress_; }
    // The figures, valid once State() is Done.
    const CalibrationResult& Result() const { return result_; }
    // Writes the figures into `settings` (and marks them calibrated).
    void Apply(MountSettings& settings) const;
    // Ends at once: outputs 0 from the next tick, State() Failed with "aborted".
    void Abort();

    // Seconds on the caller's clock from Start to Done, for the whole sequence as planned.
    static double PlannedSeconds();

    // One step of the sequence (calibrator.cpp holds the table).
    struct Segment;

private:
    void BeginSegment(double now);
    void FinishSegment();
    void Fail(const char* why);
    void Finish();

    // Room for the longest progress text, reserved at Start.
    static constexpr std::size_t kProgressCapacity = 512;
    static constexpr std::size_t kMaxSamples = 256;
    std::array<TimedPosition, kMaxSamples> raSamples_{};
    std::array<TimedPosition, kMaxSamples> deSamples_{};
    std::size_t sampleCount_ = 0;
    std::size_t segmentSamplesFrom_ = 0; // where the running segment's own samples begin

    // Steady speeds per axis: fast and slow.
    static constexpr std::size_t kMaxSpeeds = 24;
    std::array<std::array<SpeedSample, kMaxSpeeds>, 2> fast_{};
    std::array<std::array<SpeedSample, kMaxSpeeds>, 2> slow_{};
    std::array<std::size_t, 2> fastCount_{};
    std::array<std::size_t, 2> slowCount_{};

    CalibrationState state_ = CalibrationState::Failed;
    std::string progress_;
    CalibrationResult result_;
    std::size_t segment_ = 0;
    double segmentStart_ = 0.0;
    double lastTick_ = 0.0;
};

} // namespace mount
