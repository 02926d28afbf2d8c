#pragma once
// Measures an equatorial mount's axis figures with short, bounded moves of both axes at once. It measures
// before it trusts a threshold: first the encoders at rest (their noise) and the position reports' interval
// and jitter; then a probe of each axis's gain; then a step out of a standstill (the lag). Every later move
// takes its outputs and its windows from what was measured so far, so the same sequence holds on a coarse
// encoder behind a slow gear and on a fine one behind a fast motor:
//  - outputs that move each axis at about kWorkingDegPerSecond (never so slowly that the play takes long to
//    cross);
//  - "moving" means faster than the encoder's noise and quantization can fake over the measuring window, and
//    the window is long enough that one output unit's speed stands out;
//  - a speed is measured once five lags have passed; a reversal's play is measured once five lags and the
//    crossing of the play found so far (or the largest expected, before any) have passed.
// Per axis and direction it finds the gain (counts/s per output unit), the dead band, the slow flag's
// factor, the lag and the backlash, and per axis the noise and the top speed; a play too small to tell from
// the noise and the reports' timing is reported as not seen. The positive side runs first, then its mirror
// image, so the axes end near where they began; it always ends in a full stop.
//
// Samples go into fixed arrays: nothing allocates per tick.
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
    std::array<AxisMeasurements, 2> measured{};
    ReportTiming timing;
    bool operator==(const CalibrationResult&) const = default;
};

enum class CalibrationState : std::uint8_t { Running, Done, Failed };

class Calibrator {
public:
    // The speed the measuring moves aim at, and what a reversal must be able to cross quickly.
    static constexpr double kWorkingDegPerSecond = 0.5;
    static constexpr double kLargestPlayCounts = 600.0;

    Calibrator() = default;

    // Starts over at `now` (seconds on the caller's clock). `countsPerRevolution` of each axis sets the
    // working speed.
    void Start(double now, std::array<double, 2> countsPerRevolution);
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
    // The computer stalled and the controller's watchdog stopped the motors at some moment of it: the step
    // under way is measured again from `now` (a step out of a standstill, or a reversal, from the step that
    // leads into it), and readings stamped before the stall's reports have come in are not used.
    void Interrupted(double now);

    enum class Use : std::uint8_t {
        None,     // moves or stops, measures nothing
        Rest,     // standing: the encoders' noise and the reports' timing
        Probe,    // a first speed: the gain to plan with
        Speed,    // the steady speed once the lag has died down
        DeadBand, // like Speed, with the dead band's longer window
        Lag,      // a step out of a standstill: lag, then the steady speed
        Backlash, // a reversal from the segment before: backlash, then the steady speed
        TopSpeed, // full output: the speed the axis tops out at
    };
    // One step of the sequence, planned as the figures it needs are measured.
    struct Segment {
        const char* what = "";
        std::array<std::int16_t, 2> output{};
        bool slow = false;
        double seconds = 0.0;
        Use use = Use::None;
        bool keepSamples = false;   // the samples go on into the next segment (its reversal needs them)
        double settleSeconds = 0.0; // measure from this long after the segment's start
    };

private:
    void BeginSegment(double now);
    void FinishSegment();
    void Fail(const char* why);
    void Finish();
    void Add(const Segment& segment);
    void PlanAfterRest();
    void PlanAfterProbe();
    void PlanAfterLag();
    void PlanSide(int sign);
    double Settle() const;
    double DeadBandSeconds() const;
    double MovingThreshold(std::size_t axis, double seconds) const;
    std::array<std::int16_t, 2> Outputs(double countsPerSecond, int sign) const;

    static constexpr std::size_t kProgressCapacity = 1024;
    static constexpr std::size_t kMaxSamples = 1024;
    static constexpr std::size_t kMaxSegments = 64;
    std::array<TimedPosition, kMaxSamples> raSamples_{};
    std::array<TimedPosition, kMaxSamples> deSamples_{};
    std::size_t sampleCount_ = 0;
    std::size_t segmentSamplesFrom_ = 0; // where the running segment's own samples begin

    std::array<Segment, kMaxSegments> plan_{};
    std::size_t planned_ = 0;

    // Steady speeds per axis: fast and slow.
    static constexpr std::size_t kMaxSpeeds = 32;
    std::array<std::array<SpeedSample, kMaxSpeeds>, 2> fast_{};
    std::array<std::array<SpeedSample, kMaxSpeeds>, 2> slow_{};
    std::array<std::size_t, 2> fastCount_{};
    std::array<std::size_t, 2> slowCount_{};

    // What is known so far, per axis.
    std::array<double, 2> countsPerRevolution_{};
    std::array<double, 2> probeGain_{};     // counts/s per unit, from the probe
    std::array<double, 2> noiseSigma_{};    // the readings' standard deviation at rest
    std::array<double, 2> playFound_{};     // the largest play measured so far
    std::array<double, 2> lagFound_{};      // the longest lag measured so far
    std::array<double, 2> reverseSpeed_{};  // counts/s of the reversals
    std::array<std::int16_t, 2> working_{}; // the output that moves each axis at the working speed
    int probeOutput_ = 0;
    // The controller's report schedule as the readings at rest showed it: the earliest arrival's slot time
    // and how late the arrivals are on average after it.
    bool scheduleKnown_ = false;
    double scheduleOrigin_ = 0.0;
    double meanLateness_ = 0.0;

    CalibrationState state_ = CalibrationState::Failed;
    std::string progress_;
    CalibrationResult result_;
    std::size_t segment_ = 0;
    double segmentStart_ = 0.0;
    double ignoreUntil_ = 0.0; // readings before this are what the stall held back
};

} // namespace mount
