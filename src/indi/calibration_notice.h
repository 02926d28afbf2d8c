#pragma once
// What the driver tells about the mount's calibration (plain C++, no INDI): the state's CALIBRATION element,
// and the word at connect for a real controller that was never calibrated, which cannot goto, track or
// guide until it is and must be told where Calibrate is.
#include "mount_settings.h"

#include <optional>
#include <string>

namespace indi_driver {

// ZENITRAK_STATE.CALIBRATION: which figures the mount runs on, with the way out when it has none.
std::string CalibrationStateText(const mount::MountSettings& settings, bool simulated);

// The warning at connect, none when the mount can drive.
std::optional<std::string> CalibrationNotice(const mount::MountSettings& settings, bool simulated);

} // namespace indi_driver
