#pragma once
// Simulation profiles as files: one `NAME = VALUE` per line, as in the configuration file; blank lines and
// lines starting with '#' or ';' are skipped, and so is the rest of a line after " #". Names take either
// case. A value set for both axes applies to RA and DE; put "ra." or "de." in front of its name for one
// axis only. Lines apply in order; values not given keep those of `based_on` (first line, a built-in
// profile's name) or else of the demo profile.
//
//   based_on = mount
//   ra.backlash_counts = 120    # a worn RA gear
//   report_jitter_ms = 30       # a busy USB host
//   report_dropout = 0.01
//
// Axis values: counts_per_revolution (> 0), gain (both signs), gain_positive, gain_negative (counts/s per
// output unit, >= 0), dead_band (output units, >= 0), top_speed (counts/s, > 0), slow_factor (>= 0),
// lag_seconds (>= 0), backlash_counts (>= 0), periodic_error_arcsec (>= 0), periodic_error_period_seconds
// (> 0), encoder (motor or axis), noise_counts (whole, 0 to 1000000).
// Controller values: seed (whole, >= 0), report_jitter_ms (0 to 1000: every report, of any kind, reaches
// the host up to this late, in the order sent), report_dropout (0 to 1: position reports lost).
//
// Any line that is not understood, or a value out of range, refuses the whole profile with a message naming
// the line and the value.

#include "sim_profile.h"

#include <istream>
#include <optional>
#include <string>

namespace sim {

struct SimProfileResult {
    std::optional<SimProfile> profile; // set when the whole profile was read
    std::string error;                 // else why not, naming the line
};

// Reads a profile from `in`; `source` names it in messages and becomes the profile's name.
SimProfileResult ParseSimProfile(std::istream& in, const std::string& source);

// `choice` as --simulate=PROFILE takes it: a built-in profile's name, else the UTF-8 path of a profile file.
// Empty: the demo profile.
SimProfileResult LoadSimProfile(const std::string& choice);

} // namespace sim
