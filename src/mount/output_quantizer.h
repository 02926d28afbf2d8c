#pragma once
// Turns the wanted real-valued motor outputs of both axes into the whole-number outputs of one command
// report, carrying each axis's rounding remainder to the next tick, so that the outputs' mean has no drift
// from rounding. The command report's slow flag (one for both axes) scales both outputs by the slow factor;
// it is used while both wanted outputs are small, where it halves the size of one step.
//
// Outputs are in full-speed units throughout: a slow output of n moves like n × slowFactor full units. The
// remainder is kept in full units too, so switching the flag on or off loses nothing.
#include <cstdint>

namespace mount {

struct QuantizerSettings {
    double slowFactor = 0.5; // the calibrated speed of slow outputs relative to full ones
    // Slow while both |wanted| stay at or below this many full units, fast again only above `slowExitUnits`
    // (the gap keeps the flag from chattering around one value).
    double slowEnterUnits = 50.0;
    double slowExitUnits = 60.0;
    bool slowAllowed = true;
};

struct CommandOutputs {
    std::int16_t ra = 0;
    std::int16_t de = 0;
    bool slow = false;
    bool operator==(const CommandOutputs&) const = default;
};

class OutputQuantizer {
public:
    explicit OutputQuantizer(QuantizerSettings settings = {}) : settings_(settings) {}

    // The outputs for this tick. Values beyond the 16-bit range are clamped and their excess is not carried.
    CommandOutputs Next(double wantedRaUnits, double wantedDeUnits);
    // Drops the carried remainders and the slow state (after a full stop).
    void Reset();

    // What was sent in full units for an output of the last tick's kind.
    double FullUnits(std::int16_t output, bool slow) const;
    double CarryRa() const { return carryRa_; }
    double CarryDe() const { return carryDe_; }

private:
    std::int16_t Quantize(double wanted, double& carry, double scale) const;

    QuantizerSettings settings_;
    double carryRa_ = 0.0;
    double carryDe_ = 0.0;
    bool slow_ = false;
};

} // namespace mount
