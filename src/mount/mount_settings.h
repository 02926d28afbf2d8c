#pragma once
// The mount's named parameters in a section of the configuration file of their own, through the
// process-wide parameter table (src/config/params.h): scales and directions, mount type, limits, the
// calibrated figures per axis and direction and when they were measured, slew limits, the home, the park
// position and parked flag, and the site. Each controller has a section of its own (mount_section.h: [mount]
// for the one the file was first written for); saving rewrites that block only, and the file's other
// sections and values stay as they are.
//
// Numbers are kept as their shortest exact decimal text (the table holds text), so a save and a load give
// back the very same double. Like the table itself, this is for the main thread, never the 10 ms loop.
#include "mount_geometry.h"
#include "mount_limits.h"
#include "slew_profile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mount {

inline constexpr const char* kMountSection = "mount";

// Calibrated figures of one axis for one sign of output.
struct DirectionCalibration {
    double gain = 1000.0;    // counts/s per full output unit
    double deadBand = 0.0;   // largest output that does not move the axis
    double slowFactor = 0.5; // speed with the slow flag relative to without
    double lagSeconds = 0.0; // first-order time constant
    double backlashCounts = 0.0;
    bool operator==(const DirectionCalibration&) const = default;
};

// What calibration measured of one axis beside the figures per direction.
struct AxisMeasurements {
    double noiseCounts = 1.0; // the largest deviation of one encoder reading from the axis at rest
    // The axis's speed at full output (the motor's own top speed where that is lower), degrees per second;
    // 0 until measured.
    double topSpeedDegPerSecond = 0.0;
    // A reversal showed play in the gears: false on an axis without play and on an encoder that sits on the
    // motor, which sees neither the play nor the worm's periodic error.
    bool backlashSeen = true;
    bool operator==(const AxisMeasurements&) const = default;
};

// The slew limits the user set, in degrees of the axis; unset, they follow from the measured top speed.
struct SlewLimits {
    std::optional<double> speedDegPerSecond;
    std::optional<double> accelerationDegPerSecond2;
    bool operator==(const SlewLimits&) const = default;
};

struct AxisSettings {
    AxisScale scale;
    DirectionCalibration positive;
    DirectionCalibration negative;
    AxisMeasurements measured;
    SlewLimits slew;
    bool operator==(const AxisSettings&) const = default;
};

// How the controller's position reports arrived while calibrating.
struct ReportTiming {
    double intervalSeconds = 0.02; // between two position reports
    double jitterSeconds = 0.0;    // the spread of their arrival about that schedule
    bool operator==(const ReportTiming&) const = default;
};

struct SiteSettings {
    double longitudeDeg = 0.0; // east positive
    double latitudeDeg = 0.0;  // north positive
    double elevationM = 0.0;
    bool operator==(const SiteSettings&) const = default;
};

// A moment in UTC to the whole second, kept as "2026-12-18 08:30:12 UTC"; 0 stands for none recorded.
struct UtcSeconds {
    std::int64_t sinceEpoch = 0;
    bool operator==(const UtcSeconds&) const = default;
};
// "2026-12-18 08:30:12 UTC", or "none" for 0.
std::string UtcText(UtcSeconds time);
// The text UtcText writes; none when it is not one.
std::optional<UtcSeconds> UtcFromText(const std::string& text);
// The whole second of a Julian day (UTC).
UtcSeconds UtcOfJulianDay(double julianDay);

struct MountSettings {
    MountType type = MountType::GermanEquatorial;
    double meridianLimitHours = 0.25;
    AxisSettings ra;
    AxisSettings de;
    LimitSettings limits; // its latitudeDeg is the site's: the site's value is written and read for both
    bool calibrated = false;
    // When the calibration that measured the figures ended; none for figures that were not measured here
    // (a simulated mount's profile figures, or a file from before the time was kept).
    UtcSeconds calibratedAt;
    ReportTiming timing;
    // The home: counterweight down, the tube at the celestial pole (see mount_geometry.h). A German mount
    // powers up there, so unless set (homeAtStart) the first counts the controller reports are home.
    bool homeAtStart = true;
    // The home and the park position as the controller's 32-bit counters show them (see CounterValue):
    // they are taken up at the counts nearest the axes' own where the counters show the same.
    std::int64_t homeRaCounts = 0;
    std::int64_t homeDeCounts = 0;
    std::int64_t parkRaCounts = 0;
    std::int64_t parkDeCounts = 0;
    bool parked = false;
    SiteSettings site;
    // Refraction (off by default) and the air it depends on; humidity and wavelength keep Atmosphere's.
    Atmosphere air;
    bool operator==(const MountSettings&) const = default;
};

// What a value of [mount] that does not read, or lies outside its range (params::ranges), leaves.
enum class Weight : std::uint8_t {
    DefaultStands, // the default (or "auto") is used: a safe choice (slew limits, elevation, flags)
    NotCalibrated, // a calibrated figure: the default is no figure of this mount, so it counts as not
                   // calibrated (the core drives nothing) until calibrated again
    MountStays,    // how the mount is built, where it stands, its limits: the default would be a guess at
                   // them, so the mount must not be driven until the value is set right
};
struct SettingProblem {
    std::string key;
    std::string message; // names the key, the value, the range and what stands instead
    Weight weight = Weight::DefaultStands;
    bool operator==(const SettingProblem&) const = default;
};
bool StopsTheMount(const std::vector<SettingProblem>& problems);

// Puts every mount parameter into the table with the value in `defaults`, in `section`; call before
// LOAD_PARAM. The names are the same in every controller's section: the table holds one controller's at a
// time.
void RegisterMountParams(const MountSettings& defaults = {}, const std::string& section = kMountSection);
// The settings as the table holds them. A value that does not read or lies outside its range keeps
// `defaults`' and goes into `problems` (when given).
MountSettings MountSettingsFromParams(const MountSettings& defaults = {},
                                      std::vector<SettingProblem>* problems = nullptr);
// Writes every value into the table, in `section` (registering what is not there yet), but for the
// parameters named in `keep`, whose text in the table stays as it is (a value that did not read is not
// overwritten with the default that stood for it).
void MountSettingsToParams(const MountSettings& settings, const std::string& section = kMountSection,
                           const std::vector<std::string>& keep = {});

// LOAD_PARAM of `section`, then MountSettingsFromParams.
MountSettings LoadMountSettings(const MountSettings& defaults = {},
                                std::vector<SettingProblem>* problems = nullptr,
                                const std::string& section = kMountSection);
// MountSettingsToParams, then SAVE_PARAM of `section`. Throws params::EInOutError as SAVE_PARAM does.
void SaveMountSettings(const MountSettings& settings, const std::string& section = kMountSection,
                       const std::vector<std::string>& keep = {});

// Which figures the mount runs on, in a few words for the user: "calibrated 2026-12-18 08:20:12 UTC", "the
// profile's figures" (a `simulated` mount the user has not calibrated), "calibrated (time not kept)" (a
// calibration from before the time was kept), "not calibrated".
std::string CalibrationText(const MountSettings& settings, bool simulated);

GeometrySettings GeometryOf(const MountSettings& settings);
// The site and its air, for the sky's conversions (UT1-UTC and polar motion zero).
Observer ObserverOf(const MountSettings& settings);

// The slew limits of one axis in counts: the user's, never above kSlewTopFraction of the measured top speed;
// unset, kSlewTopFraction of it and the acceleration that reaches it in kSlewRampSeconds (or ten lags, if
// longer); never an acceleration that reaches it in under kSlewLagsToTopSpeed lags. Before the top speed is
// measured, the full output through the calibrated gain stands for it.
inline constexpr double kSlewTopFraction = 0.8;
inline constexpr double kSlewRampSeconds = 2.0;
// Whatever the user set, the top speed takes at least this many lags to reach.
inline constexpr double kSlewLagsToTopSpeed = 5.0;
MotionLimits SlewLimitsInCounts(const AxisSettings& axis);

} // namespace mount
