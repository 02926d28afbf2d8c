/*
 * Reduces recorded calibration moves to axis figures by fitting straight lines to them. Speeds
 * against outputs give gains and the slow factor directly; the lag enters its model nonlinearly,
 * so FitLag searches over it and leaves the remaining two unknowns to a line fit at each trial.
 * FitBacklash compares two lines at the reversal and takes a lag as input, so that lag has to be
 * known first. An empty result means the samples could not determine the figure. No state outlives
 * a call.
 */
#include "calibration_fit.h"

#include <cmath>

namespace mount {

namespace {

// Least-squares line y = intercept + slope x, accumulated one point at a time (no allocation).
class LineFit {
public:
    void Add(double x, double y) {
        ++n_;
        sx_ += x;
        sy_ += y;
        sxx_ += x * x;
        sxy_ += x * y;
    }
    // Nothing when fewer than two different x values were added.
    std::optional<double> Slope() const {
        const double d = n_ * sxx_ - sx_ * sx_;
        // With nearly equal x values d is a small difference of large numbers, so the limit scales
        // with the sums instead of being absolute. The negated comparison also rejects NaN.
        if (n_ < 2 || !(std::fabs(d) > 1e-12 * (n_ * sxx_ + 1e-300)))
            return std::nullopt;
        return (n_ * sxy_ - sx_ * sy_) / d;
    }
    std::optional<double> At(double x) const {
        const auto slope = Slope();
        if (!slope)
            return std::nullopt;
        return (sy_ - *slope * sx_) / n_ + *slope * x;
    }

private:
    double n_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
};

bool Moved(const SpeedSample& s, double threshold) {
    return std::fabs(s.countsPerSecond) > threshold;
}

std::optional<double> PooledSlope(std::span<const SpeedSample> samples, double threshold) {
    LineFit fit;
    for (const auto& s : samples)
        if (Moved(s, threshold) && s.output != 0.0)
            fit.Add(std::fabs(s.output), std::fabs(s.countsPerSecond));
    return fit.Slope();
}

// The step response's residual for a lag τ, with p0 and v solved by linear least squares.
double LagResidual(std::span<const TimedPosition> samples, double stepTime, double tau) {
    LineFit fit;
    for (const auto& p : samples) {
        const double s = p.t - stepTime;
        // For a fixed τ the model is linear in this stretched time, with p0 as intercept and v as
        // slope.
        if (s >= 0)
            fit.Add(s - tau * (1.0 - std::exp(-s / tau)), p.counts);
    }
    double sum = 0.0;
    for (const auto& p : samples) {
        const double s = p.t - stepTime;
        if (s >= 0) {
            const auto predicted = fit.At(s - tau * (1.0 - std::exp(-s / tau)));
            // Infinity never beats another residual in FitLag's scan, so an undetermined line ends
            // there as an empty result.
            if (!predicted)
                return INFINITY;
            sum += (p.counts - *predicted) * (p.counts - *predicted);
        }
    }
    return sum;
}

} // namespace

PerDirection FitGains(std::span<const SpeedSample> samples, double movingCountsPerSecond) {
    LineFit positive;
    LineFit negative;
    for (const auto& s : samples) {
        if (!Moved(s, movingCountsPerSecond))
            continue;
        // Outputs 100 and 200 at 490 and 990 counts/s give 5, where 490 / 100 would give 4.9.
        if (s.output > 0)
            positive.Add(s.output, s.countsPerSecond);
        else if (s.output < 0)
            negative.Add(s.output, s.countsPerSecond);
    }
    return {positive.Slope(), negative.Slope()};
}

PerDirection FitDeadBand(std::span<const SpeedSample> samples, double movingCountsPerSecond) {
    PerDirection band;
    for (const auto& s : samples) {
        if (s.output == 0.0)
            continue;
        auto& side = s.output > 0 ? band.positive : band.negative;
        // A moving sample still enters as 0, which tells "every output moved" from "no sample of
        // this sign".
        const double still = Moved(s, movingCountsPerSecond) ? 0.0 : std::fabs(s.output);
        side = side ? std::fmax(*side, still) : still;
    }
    return band;
}

std::optional<double> FitSlowFactor(std::span<const SpeedSample> fast, std::span<const SpeedSample> slow,
                                    double movingCountsPerSecond) {
    const auto fastSlope = PooledSlope(fast, movingCountsPerSecond);
    const auto slowSlope = PooledSlope(slow, movingCountsPerSecond);
    if (!fastSlope || !slowSlope || *fastSlope <= 0.0)
        return std::nullopt;
    return *slowSlope / *fastSlope;
}

std::optional<double> FitLag(std::span<const TimedPosition> samples, double stepTime, double longestLag) {
    // A coarse logarithmic scan finds the valley, golden-section search narrows it.
    constexpr double kShortest = 0.001;
    constexpr int kScan = 120;
    // With a longest lag of 2 s this is about 1.065, so neighbouring trial lags differ by 6.5 %.
    const double ratio = std::pow(longestLag / kShortest, 1.0 / kScan);
    double best = kShortest;
    double bestResidual = INFINITY;
    for (int i = 0; i <= kScan; ++i) {
        const double tau = kShortest * std::pow(ratio, i);
        const double r = LagResidual(samples, stepTime, tau);
        if (r < bestResidual) {
            bestResidual = r;
            best = tau;
        }
    }
    if (!std::isfinite(bestResidual))
        return std::nullopt;
    double lo = best / ratio;
    double hi = best * ratio;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - g * (hi - lo);
    double b = lo + g * (hi - lo);
    double ra = LagResidual(samples, stepTime, a);
    double rb = LagResidual(samples, stepTime, b);
    for (int i = 0; i < 60; ++i) {
        // The golden ratio lets the surviving inner point serve again, so each round costs one new
        // residual and keeps 0.618 of the bracket.
        if (ra < rb) {
            hi = b;
            b = a;
            rb = ra;
            a = hi - g * (hi - lo);
            ra = LagResidual(samples, stepTime, a);
        } else {
            lo = a;
            a = b;
            ra = rb;
            b = lo + g * (hi - lo);
            rb = LagResidual(samples, stepTime, b);
        }
    }
    return (lo + hi) / 2.0;
}

std::optional<double> FitBacklash(std::span<const TimedPosition> samples, double reversalTime,
                                  double settleSeconds, double lagSeconds) {
    LineFit before;
    LineFit roughAfter;
    for (const auto& p : samples) {
        if (p.t < reversalTime)
            before.Add(p.t - reversalTime, p.counts);
        else if (p.t >= reversalTime + settleSeconds)
            roughAfter.Add(p.t - reversalTime, p.counts);
    }
    const auto vBefore = before.Slope();
    const auto vAfter = roughAfter.Slope();
    // Motion must change sign across the reversal; otherwise the offset between the lines is no
    // backlash.
    if (!vBefore || !vAfter || (*vBefore > 0) == (*vAfter > 0))
        return std::nullopt;
    // Take the lag's own tail out of the samples after the reversal, so what remains is a line whose offset
    // from the motion before is the backlash alone, even where the lag has not quite died away.
    LineFit after;
    for (const auto& p : samples) {
        const double s = p.t - reversalTime;
        if (p.t >= reversalTime + settleSeconds) {
            const double tail =
                lagSeconds > 0 ? (*vBefore - *vAfter) * lagSeconds * (1.0 - std::exp(-s / lagSeconds)) : 0.0;
            after.Add(s, p.counts - tail);
        }
    }
    // Both values exist: after holds the same times as roughAfter, whose slope was found.
    const double lost = *before.At(0.0) - *after.At(0.0);
    // Moving forward to 1000 and then back on a line starting at 1040 gives lost = -40, so 40
    // counts of backlash. Noise can make the result slightly negative.
    return *vAfter > 0 ? lost : -lost;
}

} // namespace mount
