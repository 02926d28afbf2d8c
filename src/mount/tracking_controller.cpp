/*
 * Computes a motor output from a position target. Step moves the stored target along at the stored
 * rate and passes it to Follow, which works out error, integral and clamped output. The integral
 * carries over between calls until Start or Reset clears it.
 */
#include "tracking_controller.h"

#include <algorithm>
#include <cmath>

namespace mount {

// The sign of the wanted speed picks the gain, and a gain of zero or less gives output 0 instead
// of a division. With gain 1000, 500 counts/s becomes 0.5.
double TrackingController::OutputFor(double countsPerSecond) const {
    const double gain = countsPerSecond >= 0 ? settings_.gain.positive : settings_.gain.negative;
    return gain > 0 ? countsPerSecond / gain : 0.0;
}

void TrackingController::Start(double targetCounts, double countsPerSecond) {
    target_ = targetCounts;
    rate_ = countsPerSecond;
    integral_ = 0.0;
    error_ = 0.0;
}

double TrackingController::Step(double dt, double measuredCounts) {
    target_ += rate_ * dt;
    return Follow(dt, target_, rate_, measuredCounts);
}

double TrackingController::Follow(double dt, double targetCounts, double targetCountsPerSecond,
                                  double measuredCounts) {
    target_ = targetCounts;
    error_ = targetCounts - measuredCounts;
    // A trial value: it shapes this step's output at once but is stored only if a branch below
    // accepts it.
    const double integral = integral_ + error_ * dt;
    const double wanted = targetCountsPerSecond + settings_.proportionalPerSecond * error_ +
                          settings_.integralPerSecond2 * integral;
    const double output = OutputFor(wanted);
    const double limit = settings_.maxOutputUnits;
    if (std::fabs(output) <= limit) {
        integral_ = integral;
        return output;
    }
    // Saturated: the integral only takes error that pulls the output back inside (no wind-up while the
    // motor cannot follow).
    if ((output > 0) != (error_ > 0))
        integral_ = integral;
    return std::clamp(output, -limit, limit);
}

void TrackingController::Reset() {
    integral_ = 0.0;
    error_ = 0.0;
}

} // namespace mount
