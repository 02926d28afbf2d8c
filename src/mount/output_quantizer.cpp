/*
 * Next settles one speed mode for both axes from the larger wanted output, then Quantize rounds
 * each axis in steps of that mode. The mode and both carries live from call to call, so each call
 * of Next depends on the ones before it until Reset clears them.
 */
#include "output_quantizer.h"

#include <algorithm>
#include <cmath>

namespace mount {

namespace {

constexpr double kMaxOutput = 32767.0;

} // namespace

double OutputQuantizer::FullUnits(std::int16_t output, bool slow) const {
    return slow ? output * settings_.slowFactor : output;
}

std::int16_t OutputQuantizer::Quantize(double wanted, double& carry, double scale) const {
    const double exact = (wanted + carry) / scale;
    const double whole = std::round(exact);
    if (whole > kMaxOutput || whole < -kMaxOutput) {
        carry = 0.0;
        return static_cast<std::int16_t>(whole > 0 ? kMaxOutput : -kMaxOutput);
    }
    // With scale 0.5, a wanted 10.3 and no carry, exact is 20.6 and whole 21, so -0.2 full units
    // carry over.
    carry = (exact - whole) * scale;
    return static_cast<std::int16_t>(whole);
}

CommandOutputs OutputQuantizer::Next(double wantedRaUnits, double wantedDeUnits) {
    const double largest = std::max(std::fabs(wantedRaUnits), std::fabs(wantedDeUnits));
    if (!settings_.slowAllowed || settings_.slowFactor <= 0.0 || settings_.slowFactor >= 1.0)
        slow_ = false;
    else if (slow_)
        slow_ = largest <= settings_.slowExitUnits;
    else
        slow_ = largest <= settings_.slowEnterUnits;
    const double scale = slow_ ? settings_.slowFactor : 1.0;
    CommandOutputs out;
    out.ra = Quantize(wantedRaUnits, carryRa_, scale);
    out.de = Quantize(wantedDeUnits, carryDe_, scale);
    out.slow = slow_;
    return out;
}

void OutputQuantizer::Reset() {
    carryRa_ = 0.0;
    carryDe_ = 0.0;
    slow_ = false;
}

} // namespace mount
