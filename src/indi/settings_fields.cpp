#include "settings_fields.h"

#include <array>
#include <cmath>
#include <optional>

namespace indi_driver {

namespace {

using mount::DirectionCalibration;
using mount::MountSettings;

constexpr double kHuge = 1e12;

// A slew limit of 0 leaves it to the calibrated top speed.
std::optional<double> AutoWhenZero(double value) {
    return value > 0.0 ? std::optional<double>(value) : std::nullopt;
}

// One calibrated figure of one axis and sign, as getter and setter.
template <bool IsRa, bool Positive, double DirectionCalibration::*Member>
double GetCalibration(const MountSettings& s) {
    const mount::AxisSettings& axis = IsRa ? s.ra : s.de;
    return (Positive ? axis.positive : axis.negative).*Member;
}
template <bool IsRa, bool Positive, double DirectionCalibration::*Member>
void SetCalibration(MountSettings& s, double value) {
    mount::AxisSettings& axis = IsRa ? s.ra : s.de;
    (Positive ? axis.positive : axis.negative).*Member = value;
}

#define ZK_CALIBRATION_ROWS(PROPERTY, IS_RA, PREFIX, SIGN_NAME, POSITIVE)                                    \
    SettingField{PROPERTY,                                                                                   \
                 PREFIX SIGN_NAME "_GAIN",                                                                   \
                 "Gain " SIGN_NAME " (counts/s per unit)",                                                   \
                 "%.3f",                                                                                     \
                 0.0,                                                                                        \
                 kHuge,                                                                                      \
                 GetCalibration<IS_RA, POSITIVE, &DirectionCalibration::gain>,                               \
                 SetCalibration<IS_RA, POSITIVE, &DirectionCalibration::gain>},                              \
        SettingField{PROPERTY,                                                                               \
                     PREFIX SIGN_NAME "_DEAD_BAND",                                                          \
                     "Dead band " SIGN_NAME " (output units)",                                               \
                     "%.3f",                                                                                 \
                     0.0,                                                                                    \
                     127.0,                                                                                  \
                     GetCalibration<IS_RA, POSITIVE, &DirectionCalibration::deadBand>,                       \
                     SetCalibration<IS_RA, POSITIVE, &DirectionCalibration::deadBand>},                      \
        SettingField{PROPERTY,                                                                               \
                     PREFIX SIGN_NAME "_SLOW_FACTOR",                                                        \
                     "Slow factor " SIGN_NAME,                                                               \
                     "%.4f",                                                                                 \
                     0.0,                                                                                    \
                     1.0,                                                                                    \
                     GetCalibration<IS_RA, POSITIVE, &DirectionCalibration::slowFactor>,                     \
                     SetCalibration<IS_RA, POSITIVE, &DirectionCalibration::slowFactor>},                    \
        SettingField{PROPERTY,                                                                               \
                     PREFIX SIGN_NAME "_LAG",                                                                \
                     "Lag " SIGN_NAME " (s)",                                                                \
                     "%.4f",                                                                                 \
                     0.0,                                                                                    \
                     60.0,                                                                                   \
                     GetCalibration<IS_RA, POSITIVE, &DirectionCalibration::lagSeconds>,                     \
                     SetCalibration<IS_RA, POSITIVE, &DirectionCalibration::lagSeconds>},                    \
        SettingField {                                                                                       \
        PROPERTY, PREFIX SIGN_NAME "_BACKLASH", "Backlash " SIGN_NAME " (counts)", "%.1f", 0.0, kHuge,       \
            GetCalibration<IS_RA, POSITIVE, &DirectionCalibration::backlashCounts>,                          \
            SetCalibration<IS_RA, POSITIVE, &DirectionCalibration::backlashCounts>                           \
    }

constexpr const char* kEncoders = "MOUNT_ENCODERS";
constexpr const char* kRaCalibration = "MOUNT_CALIBRATION_RA";
constexpr const char* kDeCalibration = "MOUNT_CALIBRATION_DE";
constexpr const char* kSlew = "MOUNT_SLEW_LIMITS";
constexpr const char* kLimits = "MOUNT_LIMITS";
constexpr const char* kRefraction = "MOUNT_REFRACTION";

// Directions are kept as +1 or -1; anything the client sends is taken by its sign.
int Sign(double value) {
    return value < 0 ? -1 : 1;
}

const std::array kFields{
    SettingField{kEncoders, "RA_COUNTS_PER_REV", "RA counts per revolution", "%.0f", 1.0, kHuge,
                 [](const MountSettings& s) { return s.ra.scale.countsPerRevolution; },
                 [](MountSettings& s, double v) { s.ra.scale.countsPerRevolution = v; }},
    SettingField{kEncoders, "DE_COUNTS_PER_REV", "DE counts per revolution", "%.0f", 1.0, kHuge,
                 [](const MountSettings& s) { return s.de.scale.countsPerRevolution; },
                 [](MountSettings& s, double v) { s.de.scale.countsPerRevolution = v; }},
    SettingField{kEncoders, "RA_DIRECTION", "RA direction (+1/-1)", "%.0f", -1.0, 1.0,
                 [](const MountSettings& s) { return static_cast<double>(s.ra.scale.direction); },
                 [](MountSettings& s, double v) { s.ra.scale.direction = Sign(v); }},
    SettingField{kEncoders, "DE_DIRECTION", "DE direction (+1/-1)", "%.0f", -1.0, 1.0,
                 [](const MountSettings& s) { return static_cast<double>(s.de.scale.direction); },
                 [](MountSettings& s, double v) { s.de.scale.direction = Sign(v); }},
    ZK_CALIBRATION_ROWS(kRaCalibration, true, "RA_", "POS", true),
    ZK_CALIBRATION_ROWS(kRaCalibration, true, "RA_", "NEG", false),
    ZK_CALIBRATION_ROWS(kDeCalibration, false, "DE_", "POS", true),
    ZK_CALIBRATION_ROWS(kDeCalibration, false, "DE_", "NEG", false),
    SettingField{kSlew, "RA_MAX_SPEED", "RA slew speed (deg/s, 0: from the top speed)", "%.3f", 0.0, 1000.0,
                 [](const MountSettings& s) { return s.ra.slew.speedDegPerSecond.value_or(0.0); },
                 [](MountSettings& s, double v) { s.ra.slew.speedDegPerSecond = AutoWhenZero(v); }},
    SettingField{kSlew, "RA_ACCELERATION", "RA acceleration (deg/s², 0: from the speed)", "%.3f", 0.0, 1000.0,
                 [](const MountSettings& s) { return s.ra.slew.accelerationDegPerSecond2.value_or(0.0); },
                 [](MountSettings& s, double v) { s.ra.slew.accelerationDegPerSecond2 = AutoWhenZero(v); }},
    SettingField{kSlew, "DE_MAX_SPEED", "DE slew speed (deg/s, 0: from the top speed)", "%.3f", 0.0, 1000.0,
                 [](const MountSettings& s) { return s.de.slew.speedDegPerSecond.value_or(0.0); },
                 [](MountSettings& s, double v) { s.de.slew.speedDegPerSecond = AutoWhenZero(v); }},
    SettingField{kSlew, "DE_ACCELERATION", "DE acceleration (deg/s², 0: from the speed)", "%.3f", 0.0, 1000.0,
                 [](const MountSettings& s) { return s.de.slew.accelerationDegPerSecond2.value_or(0.0); },
                 [](MountSettings& s, double v) { s.de.slew.accelerationDegPerSecond2 = AutoWhenZero(v); }},
    SettingField{kLimits, "HA_MIN", "Hour angle min (h)", "%.3f", -12.0, 12.0,
                 [](const MountSettings& s) { return s.limits.haMinHours; },
                 [](MountSettings& s, double v) { s.limits.haMinHours = v; }},
    SettingField{kLimits, "HA_MAX", "Hour angle max (h)", "%.3f", -12.0, 12.0,
                 [](const MountSettings& s) { return s.limits.haMaxHours; },
                 [](MountSettings& s, double v) { s.limits.haMaxHours = v; }},
    SettingField{kLimits, "DEC_MIN", "Declination min (°)", "%.2f", -90.0, 90.0,
                 [](const MountSettings& s) { return s.limits.decMinDeg; },
                 [](MountSettings& s, double v) { s.limits.decMinDeg = v; }},
    SettingField{kLimits, "DEC_MAX", "Declination max (°)", "%.2f", -90.0, 90.0,
                 [](const MountSettings& s) { return s.limits.decMaxDeg; },
                 [](MountSettings& s, double v) { s.limits.decMaxDeg = v; }},
    SettingField{kLimits, "ALT_MIN", "Altitude min (°)", "%.2f", -90.0, 90.0,
                 [](const MountSettings& s) { return s.limits.minAltitudeDeg; },
                 [](MountSettings& s, double v) { s.limits.minAltitudeDeg = v; }},
    SettingField{kLimits, "ALT_LIMIT_ON", "Altitude limit on (1/0)", "%.0f", 0.0, 1.0,
                 [](const MountSettings& s) { return s.limits.altitudeLimitOn ? 1.0 : 0.0; },
                 [](MountSettings& s, double v) { s.limits.altitudeLimitOn = v >= 0.5; }},
    SettingField{kLimits, "MERIDIAN_LIMIT", "Past the meridian before a flip (h)", "%.3f", 0.0, 6.0,
                 [](const MountSettings& s) { return s.meridianLimitHours; },
                 [](MountSettings& s, double v) { s.meridianLimitHours = v; }},
    SettingField{kRefraction, "REFRACTION_ON", "Refraction on (1/0)", "%.0f", 0.0, 1.0,
                 [](const MountSettings& s) { return s.air.refraction ? 1.0 : 0.0; },
                 [](MountSettings& s, double v) { s.air.refraction = v >= 0.5; }},
    SettingField{kRefraction, "TEMPERATURE", "Temperature (°C)", "%.1f", -60.0, 60.0,
                 [](const MountSettings& s) { return s.air.temperatureC; },
                 [](MountSettings& s, double v) { s.air.temperatureC = v; }},
    SettingField{kRefraction, "PRESSURE", "Pressure (hPa)", "%.0f", 300.0, 1100.0,
                 [](const MountSettings& s) { return s.air.pressureHpa; },
                 [](MountSettings& s, double v) { s.air.pressureHpa = v; }},
};

#undef ZK_CALIBRATION_ROWS

const std::array kGroups{
    SettingGroup{kEncoders, "Encoders"},
    SettingGroup{kRaCalibration, "RA calibration"},
    SettingGroup{kDeCalibration, "DE calibration"},
    SettingGroup{kSlew, "Slew limits"},
    SettingGroup{kLimits, "Pointing limits"},
    SettingGroup{kRefraction, "Refraction"},
};

} // namespace

std::span<const SettingField> SettingFields() {
    return kFields;
}

std::span<const SettingGroup> SettingGroups() {
    return kGroups;
}

} // namespace indi_driver
