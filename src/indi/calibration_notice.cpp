#include "calibration_notice.h"

namespace indi_driver {

std::string CalibrationStateText(const mount::MountSettings& settings, bool simulated) {
    if (!settings.calibrated)
        return "not calibrated: Options tab, Calibration, Calibrate";
    return mount::CalibrationText(settings, simulated);
}

std::optional<std::string> CalibrationNotice(const mount::MountSettings& settings, bool simulated) {
    // The simulated mount always has figures: its profile's until the user calibrates it.
    if (settings.calibrated || simulated)
        return std::nullopt;
    // INDI cuts a message at about 250 characters.
    return std::string(
        "This controller has never been calibrated: it cannot goto, track or guide until it is. Run "
        "Calibrate once (Options tab, Calibration: half a minute of short moves, the mount free to "
        "turn).");
}

} // namespace indi_driver
