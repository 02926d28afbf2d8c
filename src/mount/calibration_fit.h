#pragma once
// Fits of the axis figures to samples recorded during short calibration moves. Pure functions: the caller
// records (on any clock), these only compute. Speeds in counts per second, outputs in full-speed units.
#include <optional>
#include <span>

namespace mount {

// The steady speed an axis reached at one output.
struct SpeedSample {
    double output = 0.0;
    double countsPerSecond = 0.0;
};

// A position read at a time (seconds, any origin).
struct TimedPosition {
    double t = 0.0;
    double counts = 0.0;
};

// A figure for each sign of output.
struct PerDirection {
    std::optional<double> positive;
    std::optional<double> negative;
};

// The gain (counts/s per unit) for each sign of output: the least-squares slope of speed against output over
// the samples that moved (|speed| above `movingCountsPerSecond`); the intercept the fit allows takes up a
// dead band. Needs two different outputs of a sign for that sign's figure.
PerDirection FitGains(std::span<const SpeedSample> samples, double movingCountsPerSecond);

// The dead band for each sign: the largest |output| at which the axis did not move. 0 when every output
// moved, nothing when there is no sample of that sign.
PerDirection FitDeadBand(std::span<const SpeedSample> samples, double movingCountsPerSecond);

// The slow flag's speed factor: the slope of the slow samples over that of the fast ones (both signs pooled).
std::optional<double> FitSlowFactor(std::span<const SpeedSample> fast, std::span<const SpeedSample> slow,
                                    double movingCountsPerSecond);

// The first-order time constant (seconds) of an axis that was standing and got a constant output at
// `stepTime`: the least-squares fit of p(s) = p0 + v (s - τ (1 - e^(-s/τ))), s = t - stepTime, over the
// samples from `stepTime` on. Searched between 1 ms and `longestLag`.
std::optional<double> FitLag(std::span<const TimedPosition> samples, double stepTime,
                             double longestLag = 2.0);

// The counts lost at a reversal of direction at `reversalTime`: the samples before it (steady motion one way)
// fit a line; those from `reversalTime + settleSeconds` on (motion back, the backlash taken up), less the
// first-order lag's response of `lagSeconds` to the reversal, fit a second one; the backlash is how far the
// second falls short of the first at the reversal.
std::optional<double> FitBacklash(std::span<const TimedPosition> samples, double reversalTime,
                                  double settleSeconds, double lagSeconds);

} // namespace mount
