#pragma once
// The physical model of one axis behind the simulated firmware: motor, gear train and encoder, stepped on the
// time the firmware hands in. Plain logic, no clock of its own.
//
//  - Motor: the commanded speed is gain × output (the gain of the output's sign), nothing at or below the
//    dead band, times the slow factor while slow, held within ± the top speed. The actual speed follows it
//    with a first-order lag; without a lag it is the commanded speed at once.
//  - Gear train: the axis follows the motor through a play of `backlashCounts` (it starts in the middle of
//    it), and the worm adds its periodic error to the axis angle, as a function of where the worm stands.
//  - Encoder: on the motor or on the axis; each reading is off by up to `noiseCounts`, drawn from the seed
//    and the time of the reading, so two readings at the same moment agree.
//
// Positions are kept in half-millionths of a count (fine units): at a whole number of counts per second
// (half counts when slow) the motor integrates exactly, so the demo profile counts as the firmware always
// has.

#include "seeded_noise.h"
#include "sim_profile.h"

#include <chrono>
#include <cstdint>

namespace sim {

class AxisPlant {
public:
    static constexpr std::int64_t FinePerCount = 2'000'000;

    AxisPlant(const AxisProfile& profile, std::uint64_t seed, NoiseStream noiseStream);

    // The motor output in force from now on, and the slow flag.
    void Command(std::int16_t output, bool slow);
    // Runs the axis for `elapsed` (nothing for zero or less).
    void Advance(std::chrono::microseconds elapsed);

    // What the encoder reads now: counts since power-up, not wrapped.
    std::int64_t EncoderCount() const;
    // Where the axis truly points (what the sky sees), in counts since power-up and in degrees.
    double TrueCounts() const;
    double TrueDegrees() const;
    // The motor's position in axis counts: the axis angle without play and periodic error.
    double MotorCounts() const;
    double CommandedSpeed() const { return commandedSpeed_; } // counts per second
    double Speed() const { return speed_; }                   // counts per second, after the lag

    const AxisProfile& Profile() const { return profile_; }

private:
    void MoveAtConstantSpeed(std::int64_t us);
    void MoveWithLag(double seconds);
    void MoveBy(double counts);
    void TakeUpPlay();
    double PeriodicErrorCounts() const;

    AxisProfile profile_;
    std::uint64_t seed_;
    NoiseStream noiseStream_;
    std::int64_t backlashFine_;
    std::int64_t elapsedUs_ = 0; // since power-up; picks each reading's noise
    double commandedSpeed_ = 0;
    double speed_ = 0;
    std::int64_t motorFine_ = 0;
    std::int64_t axisFine_ = 0; // the gear's output: the motor less the play
    double fineCarry_ = 0;      // what rounding to fine units left over, carried into the next move
};

} // namespace sim
