#pragma once
// The range of every number a user can give the mount, in one place: the [mount] section's loader, the
// command-line program's options and the INDI driver's properties all check against these, so each refuses
// the same values with the same words. A number outside its range (NaN and the infinities included) is
// refused where it enters and nothing of it is used or saved. Plain C++, no mount types: the command-line
// program's options are read where the mount core is not built.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace params {

struct NumberRange {
    double min = 0.0;
    double max = 0.0;
    const char* units = "";
    bool aboveMin = false; // min itself lies outside (a speed of 0, a gain of 0)
    bool signOnly = false; // exactly +1 or -1
    bool integer = false;  // whole numbers only
};

namespace ranges {

// The site (INDI gives the longitude from 0 to 360° east).
inline constexpr NumberRange kLatitude{-90.0, 90.0, "deg N"};
inline constexpr NumberRange kLongitude{-180.0, 180.0, "deg E"};
inline constexpr NumberRange kLongitude360{0.0, 360.0, "deg E"};
inline constexpr NumberRange kElevation{-500.0, 10'000.0, "m"};
// The air, for refraction.
inline constexpr NumberRange kTemperature{-60.0, 60.0, "degC"};
inline constexpr NumberRange kPressure{300.0, 1100.0, "hPa"};
// Where the mount may point (hour angles of the RA axis, declinations, altitude above the horizon).
inline constexpr NumberRange kHourAngle{-12.0, 12.0, "h"};
inline constexpr NumberRange kDeclination{-90.0, 90.0, "deg"};
inline constexpr NumberRange kAltitude{-90.0, 90.0, "deg"};
inline constexpr NumberRange kMeridianLimit{0.0, 6.0, "h"};
inline constexpr NumberRange kOnOff{0.0, 1.0, "(1 on, 0 off)", false, false, true};
inline constexpr NumberRange kRightAscension{0.0, 24.0, "h"};
// The axes: a revolution must stay within half the controller's 32-bit counter, or its counts could not be
// told apart across the counter's wrap.
inline constexpr NumberRange kCountsPerRevolution{1.0, 2'147'483'648.0, "counts"};
inline constexpr NumberRange kDirection{-1.0, 1.0, "", false, true};
// Slew limits in degrees of the axis. A slew must outrun the sky by far (the slowest is 24 × sidereal) and
// reach its speed in minutes at most; a zero would leave a goto slewing for ever.
inline constexpr NumberRange kSlewSpeed{0.1, 1000.0, "deg/s"};
inline constexpr NumberRange kSlewAcceleration{0.01, 1000.0, "deg/s2"};
// Calibrated figures.
inline constexpr NumberRange kGain{0.0, 1e9, "counts/s per unit", true};
inline constexpr NumberRange kDeadBand{0.0, 32'767.0, "units"};
inline constexpr NumberRange kSlowFactor{0.0, 1.0, "", true};
inline constexpr NumberRange kLag{0.0, 60.0, "s"};
inline constexpr NumberRange kBacklash{0.0, 1e9, "counts"};
inline constexpr NumberRange kNoise{0.0, 1e6, "counts"};
inline constexpr NumberRange kTopSpeed{0.0, 1000.0, "deg/s"}; // 0: not measured
inline constexpr NumberRange kReportInterval{0.0, 1.0, "s", true};
inline constexpr NumberRange kReportJitter{0.0, 1.0, "s"};
// Counts as the controller's 32-bit counter shows them (the park position in INDI).
inline constexpr NumberRange kCounterCounts{-2'147'483'648.0, 2'147'483'647.0, "counts", false, false, true};
// Tracking and guiding: a custom rate up to 100 × sidereal (360° per sidereal day), in arcseconds per
// second; the guide rate as a fraction of sidereal; a guide pulse up to a minute.
inline constexpr double kFastestCustomRate = 100.0 * 1'296'000.0 / 86164.0905;
inline constexpr NumberRange kCustomRate{-kFastestCustomRate, kFastestCustomRate, "arcsec/s"};
inline constexpr NumberRange kGuideRate{0.1, 0.9, "x sidereal"};
inline constexpr NumberRange kGuidePulse{0.0, 60'000.0, "ms", true};

} // namespace ranges

// "-90 to 90 deg N", "more than 0 up to 60000 ms", "+1 or -1".
std::string RangeText(const NumberRange& range);
bool InRange(const NumberRange& range, double value);
// Nothing when `value` lies in `range`; else "NAME = VALUE is outside its range: RANGE". With `zeroMeans`,
// 0 is taken too and named in the range ("0 (auto) or 0.1 to 1000 deg/s").
std::optional<std::string> OutOfRange(std::string_view name, double value, const NumberRange& range,
                                      const char* zeroMeans = nullptr);
// A number as a message shows it: shortest form, "nan", "inf".
std::string NumberText(double value);

} // namespace params
