/*
 * Holds the table that ties each number of the options tab to a field of MountSettings, and
 * decides which numbers sent by a client are acceptable. The telescope builds its properties from
 * the groups and rows, fills them through the getters, and on an edit runs RefuseNumber first and
 * the row's setter afterwards, on a copy of the settings. Setters check nothing themselves, so
 * that order matters. Numbers outside the table fall to the ranges for INDI's own properties, then
 * to the element's own limits. The tables are constant, and the functions keep no state between
 * calls.
 */
#include "settings_fields.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace indi_driver {

namespace {

using mount::DirectionCalibration;
using mount::MountSettings;

namespace ranges = params::ranges;

// A slew limit of 0 leaves it to the calibrated top speed.
std::optional<double> AutoWhenZero(double value) {
    // Anything not above zero becomes an empty optional, negative numbers and NaN included. The
    // slew getters undo this with value_or(0.0): 1.5 is stored and shown as 1.5, while 0 is stored
    // as empty and shown as 0 again.
    return value > 0.0 ? std::optional<double>(value) : std::nullopt;
}

// One calibrated figure of one axis and sign, as getter and setter.
template <bool IsRa, bool Positive, double DirectionCalibration::*Member>
double GetCalibration(const MountSettings& s) {
    // A reference, so the figure is read from the caller's settings without copying the axis.
    const mount::AxisSettings& axis = IsRa ? s.ra : s.de;
    // Member is a pointer to a data member, applied to whichever direction the sign picked; one
    // template thus serves every calibrated figure of the same type.
    return (Positive ? axis.positive : axis.negative).*Member;
}
// Mirror of GetCalibration: both must pick axis and sign the same way, or an edit would land in
// one field while the tab shows another.
template <bool IsRa, bool Positive, double DirectionCalibration::*Member>
void SetCalibration(MountSettings& s, double value) {
    // This must stay a non-const reference: with a copy the assignment below would be lost.
    mount::AxisSettings& axis = IsRa ? s.ra : s.de;
    (Positive ? axis.positive : axis.negative).*Member = value;
}

// Builds one table row. PREFIX, SIGN_NAME and NAME are joined by the compiler as adjacent string
// literals, so "RA_" "POS" "_GAIN" gives the element RA_POS_GAIN; they have to be literals, not
// constants such as kRaCalibration. PROPERTY stands alone and may be a pointer. Axis, sign and
// member are template arguments, so each getter and setter is a plain function that fits the row's
// function pointers. The nullptr is zeroMeans: 0 has no special meaning for calibration figures.
#define ZK_CALIBRATION_ROW(PROPERTY, IS_RA, PREFIX, SIGN_NAME, POSITIVE, NAME, LABEL, FORMAT, KEY, RANGE,    \
                           MEMBER)                                                                           \
    SettingField {                                                                                           \
        PROPERTY, PREFIX SIGN_NAME NAME, LABEL, FORMAT, KEY, &ranges::RANGE, nullptr,                        \
            GetCalibration<IS_RA, POSITIVE, &DirectionCalibration::MEMBER>,                                  \
            SetCalibration<IS_RA, POSITIVE, &DirectionCalibration::MEMBER>                                   \
    }
// The five figures of one axis and one sign, without a comma after the last, which the table adds
// itself. The sign is passed three times: SIGN_NAME for element and label, KEY_SIGN for the
// parameter key and POSITIVE for the field. They must agree, since nothing checks them against
// each other. With "MountRa" and "Pos" the first key becomes MountRaPosGain.
#define ZK_CALIBRATION_ROWS(PROPERTY, IS_RA, PREFIX, KEY_PREFIX, SIGN_NAME, KEY_SIGN, POSITIVE)              \
    ZK_CALIBRATION_ROW(PROPERTY, IS_RA, PREFIX, SIGN_NAME, POSITIVE, "_GAIN",                                \
                       "Gain " SIGN_NAME " (counts/s per unit)", "%.3f", KEY_PREFIX KEY_SIGN "Gain", kGain,  \
                       gain),                                                                                \
        ZK_CALIBRATION_ROW(PROPERTY, IS_RA, PREFIX, SIGN_NAME, POSITIVE, "_DEAD_BAND",                       \
                           "Dead band " SIGN_NAME " (output units)", "%.3f", KEY_PREFIX KEY_SIGN "DeadBand", \
                           kDeadBand, deadBand),                                                             \
        ZK_CALIBRATION_ROW(PROPERTY, IS_RA, PREFIX, SIGN_NAME, POSITIVE, "_SLOW_FACTOR",                     \
                           "Slow factor " SIGN_NAME, "%.4f", KEY_PREFIX KEY_SIGN "SlowFactor", kSlowFactor,  \
                           slowFactor),                                                                      \
        ZK_CALIBRATION_ROW(PROPERTY, IS_RA, PREFIX, SIGN_NAME, POSITIVE, "_LAG", "Lag " SIGN_NAME " (s)",    \
                           "%.4f", KEY_PREFIX KEY_SIGN "Lag", kLag, lagSeconds),                             \
        ZK_CALIBRATION_ROW(PROPERTY, IS_RA, PREFIX, SIGN_NAME, POSITIVE, "_BACKLASH",                        \
                           "Backlash " SIGN_NAME " (counts)", "%.1f", KEY_PREFIX KEY_SIGN "Backlash",        \
                           kBacklash, backlashCounts)

// The property names are shared by the rows and the groups below, which are matched by comparing
// text. The telescope's ISNewNumber also spells this one out to choose its message for a simulated
// mount, so a rename has to reach there too.
constexpr const char* kEncoders = "MOUNT_ENCODERS";
constexpr const char* kRaCalibration = "MOUNT_CALIBRATION_RA";
constexpr const char* kDeCalibration = "MOUNT_CALIBRATION_DE";
// The rows under this property are the ones that take 0 as "auto".
constexpr const char* kSlew = "MOUNT_SLEW_LIMITS";
constexpr const char* kLimits = "MOUNT_LIMITS";
constexpr const char* kRefraction = "MOUNT_REFRACTION";

// The array's length is deduced from the rows: 4 for the encoders, 20 for calibration, 4 for
// slewing, 7 for limits and 3 for refraction, 38 in all. Within a property, row order is the order
// of its elements; initProperties and ShowSettings both walk the table that way and count along,
// so they stay in step. The lambdas capture nothing, which lets them become function pointers.
// Settings that are not doubles are converted here: a direction below 0 becomes -1 and anything
// else 1, and a switch is on from 0.5 up.
const std::array kFields{
    SettingField{kEncoders, "RA_COUNTS_PER_REV", "RA counts per revolution", "%.0f", "MountRaCountsPerRev",
                 &ranges::kCountsPerRevolution, nullptr,
                 [](const MountSettings& s) { return s.ra.scale.countsPerRevolution; },
                 [](MountSettings& s, double v) { s.ra.scale.countsPerRevolution = v; }},
    SettingField{kEncoders, "DE_COUNTS_PER_REV", "DE counts per revolution", "%.0f", "MountDeCountsPerRev",
                 &ranges::kCountsPerRevolution, nullptr,
                 [](const MountSettings& s) { return s.de.scale.countsPerRevolution; },
                 [](MountSettings& s, double v) { s.de.scale.countsPerRevolution = v; }},
    SettingField{kEncoders, "RA_DIRECTION", "RA direction (+1/-1)", "%.0f", "MountRaDirection",
                 &ranges::kDirection, nullptr,
                 [](const MountSettings& s) { return static_cast<double>(s.ra.scale.direction); },
                 [](MountSettings& s, double v) { s.ra.scale.direction = v < 0 ? -1 : 1; }},
    SettingField{kEncoders, "DE_DIRECTION", "DE direction (+1/-1)", "%.0f", "MountDeDirection",
                 &ranges::kDirection, nullptr,
                 [](const MountSettings& s) { return static_cast<double>(s.de.scale.direction); },
                 [](MountSettings& s, double v) { s.de.scale.direction = v < 0 ? -1 : 1; }},
    ZK_CALIBRATION_ROWS(kRaCalibration, true, "RA_", "MountRa", "POS", "Pos", true),
    ZK_CALIBRATION_ROWS(kRaCalibration, true, "RA_", "MountRa", "NEG", "Neg", false),
    ZK_CALIBRATION_ROWS(kDeCalibration, false, "DE_", "MountDe", "POS", "Pos", true),
    ZK_CALIBRATION_ROWS(kDeCalibration, false, "DE_", "MountDe", "NEG", "Neg", false),
    SettingField{kSlew, "RA_MAX_SPEED", "RA slew speed (deg/s, 0: from the top speed)", "%.3f",
                 "MountRaSlewSpeed", &ranges::kSlewSpeed, "auto",
                 [](const MountSettings& s) { return s.ra.slew.speedDegPerSecond.value_or(0.0); },
                 [](MountSettings& s, double v) { s.ra.slew.speedDegPerSecond = AutoWhenZero(v); }},
    SettingField{kSlew, "RA_ACCELERATION", "RA acceleration (deg/s², 0: from the speed)", "%.3f",
                 "MountRaSlewAcceleration", &ranges::kSlewAcceleration, "auto",
                 [](const MountSettings& s) { return s.ra.slew.accelerationDegPerSecond2.value_or(0.0); },
                 [](MountSettings& s, double v) { s.ra.slew.accelerationDegPerSecond2 = AutoWhenZero(v); }},
    SettingField{kSlew, "DE_MAX_SPEED", "DE slew speed (deg/s, 0: from the top speed)", "%.3f",
                 "MountDeSlewSpeed", &ranges::kSlewSpeed, "auto",
                 [](const MountSettings& s) { return s.de.slew.speedDegPerSecond.value_or(0.0); },
                 [](MountSettings& s, double v) { s.de.slew.speedDegPerSecond = AutoWhenZero(v); }},
    SettingField{kSlew, "DE_ACCELERATION", "DE acceleration (deg/s², 0: from the speed)", "%.3f",
                 "MountDeSlewAcceleration", &ranges::kSlewAcceleration, "auto",
                 [](const MountSettings& s) { return s.de.slew.accelerationDegPerSecond2.value_or(0.0); },
                 [](MountSettings& s, double v) { s.de.slew.accelerationDegPerSecond2 = AutoWhenZero(v); }},
    SettingField{kLimits, "HA_MIN", "Hour angle min (h)", "%.3f", "MountHaMin", &ranges::kHourAngle, nullptr,
                 [](const MountSettings& s) { return s.limits.haMinHours; },
                 [](MountSettings& s, double v) { s.limits.haMinHours = v; }},
    SettingField{kLimits, "HA_MAX", "Hour angle max (h)", "%.3f", "MountHaMax", &ranges::kHourAngle, nullptr,
                 [](const MountSettings& s) { return s.limits.haMaxHours; },
                 [](MountSettings& s, double v) { s.limits.haMaxHours = v; }},
    SettingField{kLimits, "DEC_MIN", "Declination min (°)", "%.2f", "MountDecMin", &ranges::kDeclination,
                 nullptr, [](const MountSettings& s) { return s.limits.decMinDeg; },
                 [](MountSettings& s, double v) { s.limits.decMinDeg = v; }},
    SettingField{kLimits, "DEC_MAX", "Declination max (°)", "%.2f", "MountDecMax", &ranges::kDeclination,
                 nullptr, [](const MountSettings& s) { return s.limits.decMaxDeg; },
                 [](MountSettings& s, double v) { s.limits.decMaxDeg = v; }},
    SettingField{kLimits, "ALT_MIN", "Altitude min (°)", "%.2f", "MountMinAltitude", &ranges::kAltitude,
                 nullptr, [](const MountSettings& s) { return s.limits.minAltitudeDeg; },
                 [](MountSettings& s, double v) { s.limits.minAltitudeDeg = v; }},
    SettingField{kLimits, "ALT_LIMIT_ON", "Altitude limit on (1/0)", "%.0f", "MountAltitudeLimitOn",
                 &ranges::kOnOff, nullptr,
                 [](const MountSettings& s) { return s.limits.altitudeLimitOn ? 1.0 : 0.0; },
                 [](MountSettings& s, double v) { s.limits.altitudeLimitOn = v >= 0.5; }},
    SettingField{kLimits, "MERIDIAN_LIMIT", "Past the meridian before a flip (h)", "%.3f",
                 "MountMeridianLimit", &ranges::kMeridianLimit, nullptr,
                 [](const MountSettings& s) { return s.meridianLimitHours; },
                 [](MountSettings& s, double v) { s.meridianLimitHours = v; }},
    SettingField{kRefraction, "REFRACTION_ON", "Refraction on (1/0)", "%.0f", "MountRefraction",
                 &ranges::kOnOff, nullptr,
                 [](const MountSettings& s) { return s.air.refraction ? 1.0 : 0.0; },
                 [](MountSettings& s, double v) { s.air.refraction = v >= 0.5; }},
    SettingField{kRefraction, "TEMPERATURE", "Temperature (°C)", "%.1f", "MountTemperature",
                 &ranges::kTemperature, nullptr, [](const MountSettings& s) { return s.air.temperatureC; },
                 [](MountSettings& s, double v) { s.air.temperatureC = v; }},
    SettingField{kRefraction, "PRESSURE", "Pressure (hPa)", "%.0f", "MountPressure", &ranges::kPressure,
                 nullptr, [](const MountSettings& s) { return s.air.pressureHpa; },
                 [](MountSettings& s, double v) { s.air.pressureHpa = v; }},
};

#undef ZK_CALIBRATION_ROWS
#undef ZK_CALIBRATION_ROW

// Each property used in the rows needs an entry here, because the telescope creates properties by
// walking the groups; rows without one would not appear on the tab. The telescope also uses the
// position in this list as the index of its own property arrays.
const std::array kGroups{
    SettingGroup{kEncoders, "Encoders"},
    SettingGroup{kRaCalibration, "RA calibration"},
    SettingGroup{kDeCalibration, "DE calibration"},
    SettingGroup{kSlew, "Slew limits"},
    SettingGroup{kLimits, "Pointing limits"},
    SettingGroup{kRefraction, "Refraction"},
};

} // namespace

// The span points into the constant table, which lasts as long as the program, so callers may keep
// pointers to rows.
std::span<const SettingField> SettingFields() {
    return kFields;
}

std::span<const SettingGroup> SettingGroups() {
    return kGroups;
}

// Null means either an unknown property or an unknown element of the site. The telescope's
// initProperties dereferences the result for latitude and elevation, so those two must keep a
// range. Longitude is checked in INDI's form, where the telescope shows a stored -10° as 350.
const params::NumberRange* RangeOfIndiNumber(std::string_view property, std::string_view element) {
    if (property == "GEOGRAPHIC_COORD")
        return element == "LAT"    ? &ranges::kLatitude
               : element == "LONG" ? &ranges::kLongitude360
               : element == "ELEV" ? &ranges::kElevation
                                   : nullptr;
    // From here on the element is not looked at: both axes of these properties share one range.
    if (property == "TELESCOPE_TRACK_RATE")
        return &ranges::kCustomRate;
    if (property == "GUIDE_RATE")
        return &ranges::kGuideRate;
    // Both guide axes must return this same object, because RefuseNumber recognises a pulse by its
    // address.
    if (property == "TELESCOPE_TIMED_GUIDE_NS" || property == "TELESCOPE_TIMED_GUIDE_WE")
        return &ranges::kGuidePulse;
    if (property == "TELESCOPE_PARK_POSITION")
        return &ranges::kCounterCounts;
    return nullptr;
}

// The first source that knows the number decides, and the result is the reason for refusal, or
// empty when the value is accepted. The two limits matter only at the last step; updateLocation
// passes 0 for both because its three elements are found before that.
std::optional<std::string> RefuseNumber(std::string_view property, std::string_view element, double value,
                                        double elementMin, double elementMax) {
    // The options tab comes first, with the row's own range and its meaning of 0, so a slew speed
    // of 0 is accepted as "auto". Every row needs a range, as it is dereferenced here.
    for (const SettingField& field : kFields)
        if (property == field.property && element == field.element)
            return params::OutOfRange(element, value, *field.range, field.zeroMeans);
    if (const params::NumberRange* range = RangeOfIndiNumber(property, element)) {
        // A guide pulse of 0 is none: INDI sends one direction of the pair with the other at 0.
        const bool pulse = range == &ranges::kGuidePulse;
        // For the other properties the null leaves 0 to be judged by the range like any other
        // value.
        return params::OutOfRange(element, value, *range, pulse ? "no pulse" : nullptr);
    }
    // Neither table knows the number, so the limits the caller took from the INDI element apply.
    // The check still runs through OutOfRange, which keeps NaN and the infinities out here too.
    return params::OutOfRange(element, value, params::NumberRange{elementMin, elementMax});
}

} // namespace indi_driver
