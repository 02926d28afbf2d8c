#pragma once
// One axis's position loop: feed-forward from the calibrated gain plus a PI loop on the encoder error, in
// counts per second, turned into a real-valued motor output in full-speed units (the OutputQuantizer makes
// whole numbers of it). Tracking advances the target at a rate; a slew feeds the profile's setpoint and
// velocity through Follow. Pure: nothing blocks or allocates.
namespace mount {

// Counts per second per full output unit, for positive and for negative outputs.
struct AxisGain {
    double positive = 1000.0;
    double negative = 1000.0;
};

struct TrackingSettings {
    AxisGain gain;
    double proportionalPerSecond = 5.0; // counts/s of correction per count of error
    double integralPerSecond2 = 5.0;    // counts/s of correction per count·second of error
    double maxOutputUnits = 100.0;      // the output is clamped to ± this
};

class TrackingController {
public:
    explicit TrackingController(TrackingSettings settings = {}) : settings_(settings) {}

    // Starts tracking from `targetCounts` (normally the position now) at `countsPerSecond`.
    void Start(double targetCounts, double countsPerSecond);
    // A new rate (tracking rate plus guide or manual offsets) from the next step on.
    void SetRate(double countsPerSecond) { rate_ = countsPerSecond; }
    // Advances the target by the rate over `dt` seconds and answers the output for the estimated position
    // `measuredCounts`.
    double Step(double dt, double measuredCounts);
    // The output that follows a moving setpoint (a slew profile) for one step of `dt` seconds.
    double Follow(double dt, double targetCounts, double targetCountsPerSecond, double measuredCounts);

    double Target() const { return target_; }
    double Rate() const { return rate_; }
    // Target minus measured position at the last step.
    double Error() const { return error_; }
    // Drops the integral (after a full stop or a new target far away).
    void Reset();

private:
    double OutputFor(double countsPerSecond) const;

    TrackingSettings settings_;
    double target_ = 0.0;
    double rate_ = 0.0;
    double integral_ = 0.0;
    double error_ = 0.0;
};

} // namespace mount
