#include "mount_settings.h"

#include "params.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace mount {

namespace {

// Every parameter once: its name, the field and its units. Load, save and registration all walk this list,
// so they can never disagree.
template <typename Settings, typename Visit>
void ForEachParam(Settings& s, Visit&& visit) {
    visit("MountType", s.type, "gem|fork");
    visit("MountMeridianLimit", s.meridianLimitHours, "h");
    for (auto [prefix, axis] : {std::pair{"MountRa", &s.ra}, std::pair{"MountDe", &s.de}}) {
        const std::string p = prefix;
        visit(p + "CountsPerRev", axis->scale.countsPerRevolution, "counts");
        visit(p + "Direction", axis->scale.direction, "+1|-1");
        visit(p + "SlewSpeed", axis->slew.speedDegPerSecond, "deg/s|auto");
        visit(p + "SlewAcceleration", axis->slew.accelerationDegPerSecond2, "deg/s2|auto");
        for (auto [sign, cal] : {std::pair{"Pos", &axis->positive}, std::pair{"Neg", &axis->negative}}) {
            const std::string q = p + sign;
            visit(q + "Gain", cal->gain, "counts/s per unit");
            visit(q + "DeadBand", cal->deadBand, "units");
            visit(q + "SlowFactor", cal->slowFactor, "");
            visit(q + "Lag", cal->lagSeconds, "s");
            visit(q + "Backlash", cal->backlashCounts, "counts");
        }
        visit(p + "Noise", axis->measured.noiseCounts, "counts");
        visit(p + "TopSpeed", axis->measured.topSpeedDegPerSecond, "deg/s");
        visit(p + "BacklashSeen", axis->measured.backlashSeen, "0|1");
    }
    visit("MountHaMin", s.limits.haMinHours, "h");
    visit("MountHaMax", s.limits.haMaxHours, "h");
    visit("MountDecMin", s.limits.decMinDeg, "deg");
    visit("MountDecMax", s.limits.decMaxDeg, "deg");
    visit("MountMinAltitude", s.limits.minAltitudeDeg, "deg");
    visit("MountAltitudeLimitOn", s.limits.altitudeLimitOn, "0|1");
    visit("MountCalibrated", s.calibrated, "0|1");
    visit("MountCalibratedAt", s.calibratedAt, "UTC");
    visit("MountReportInterval", s.timing.intervalSeconds, "s");
    visit("MountReportJitter", s.timing.jitterSeconds, "s");
    visit("MountHomeAtStart", s.homeAtStart, "0|1");
    visit("MountHomeRa", s.homeRaCounts, "counts");
    visit("MountHomeDe", s.homeDeCounts, "counts");
    visit("MountParkRa", s.parkRaCounts, "counts");
    visit("MountParkDe", s.parkDeCounts, "counts");
    visit("MountParked", s.parked, "0|1");
    visit("MountSiteLongitude", s.site.longitudeDeg, "deg E");
    visit("MountSiteLatitude", s.site.latitudeDeg, "deg N");
    visit("MountSiteElevation", s.site.elevationM, "m");
}

std::string ToText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
std::string ToText(std::int64_t value) {
    return std::to_string(value);
}
std::string ToText(int value) {
    return std::to_string(value);
}
std::string ToText(bool value) {
    return value ? "1" : "0";
}
std::string ToText(const std::optional<double>& value) {
    return value ? ToText(*value) : std::string("auto");
}
std::string ToText(MountType value) {
    return value == MountType::Fork ? "fork" : "gem";
}
std::string ToText(UtcSeconds value) {
    return UtcText(value);
}

template <typename Number>
bool FromText(const std::string& text, Number& value) {
    Number parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return false;
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(parsed))
            return false;
    }
    value = parsed;
    return true;
}
bool FromText(const std::string& text, bool& value) {
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}
bool FromText(const std::string& text, std::optional<double>& value) {
    if (text == "auto") {
        value.reset();
        return true;
    }
    double parsed = 0.0;
    if (!FromText(text, parsed))
        return false;
    value = parsed;
    return true;
}
bool FromText(const std::string& text, UtcSeconds& value) {
    const auto parsed = UtcFromText(text);
    if (parsed)
        value = *parsed;
    return parsed.has_value();
}
bool FromText(const std::string& text, MountType& value) {
    if (text != "gem" && text != "fork")
        return false;
    value = text == "fork" ? MountType::Fork : MountType::GermanEquatorial;
    return true;
}

} // namespace

std::string UtcText(UtcSeconds time) {
    using namespace std::chrono;
    if (time.sinceEpoch == 0)
        return "none";
    const sys_seconds moment{seconds{time.sinceEpoch}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss clock{moment - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<UtcSeconds> UtcFromText(const std::string& text) {
    using namespace std::chrono;
    if (text == "none")
        return UtcSeconds{};
    // Exactly "YYYY-MM-DD hh:mm:ss UTC": digits where digits go, the separators where they go.
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd UTC";
    if (text.size() != pattern.size())
        return std::nullopt;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != pattern[i])
            return std::nullopt;
    const auto number = [&text](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    const int h = number(11, 2);
    const int mi = number(14, 2);
    const int s = number(17, 2);
    if (!date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const sys_seconds moment = sys_days{date} + hours{h} + minutes{mi} + seconds{s};
    return UtcSeconds{moment.time_since_epoch().count()};
}

UtcSeconds UtcOfJulianDay(double julianDay) {
    return {static_cast<std::int64_t>(std::llround((julianDay - 2'440'587.5) * 86'400.0))};
}

void RegisterMountParams(const MountSettings& defaults, const std::string& section) {
    MountSettings copy = defaults;
    copy.limits.latitudeDeg = copy.site.latitudeDeg;
    ForEachParam(copy, [&section](const std::string& name, const auto& field, const char* units) {
        params::PARAM_ADD(name, ToText(field), section, "", units);
    });
}

MountSettings MountSettingsFromParams(const MountSettings& defaults, std::vector<std::string>* problems) {
    MountSettings settings = defaults;
    ForEachParam(settings, [&](const std::string& name, auto& field, const char*) {
        if (params::GET_PARAM_INDEX(name) < 0)
            return;
        if (!FromText(params::GET_PARAM(name), field) && problems)
            problems->push_back(name);
    });
    settings.limits.latitudeDeg = settings.site.latitudeDeg;
    return settings;
}

void MountSettingsToParams(const MountSettings& settings, const std::string& section) {
    MountSettings copy = settings;
    ForEachParam(copy, [&section](const std::string& name, const auto& field, const char* units) {
        const std::int32_t index = params::GET_PARAM_INDEX(name);
        if (index < 0) {
            params::PARAM_ADD(name, ToText(field), section, "", units);
            return;
        }
        auto& param = params::PARAM_LIST[static_cast<std::size_t>(index)];
        param.VALUE = ToText(field);
        param.SECTION = section;
        param.MODIFIED = true;
        params::PARAMLISTMODIFIED = true;
    });
}

MountSettings LoadMountSettings(const MountSettings& defaults, std::vector<std::string>* problems,
                                const std::string& section) {
    params::LOAD_PARAM(params::CONFIGPATH + params::CONFIGFILE, section);
    return MountSettingsFromParams(defaults, problems);
}

void SaveMountSettings(const MountSettings& settings, const std::string& section) {
    MountSettingsToParams(settings, section);
    params::SAVE_PARAM(section);
}

std::string CalibrationText(const MountSettings& settings, bool simulated) {
    if (!settings.calibrated)
        return "not calibrated";
    if (settings.calibratedAt != UtcSeconds{})
        return "calibrated " + UtcText(settings.calibratedAt);
    return simulated ? "the profile's figures" : "calibrated (time not kept)";
}

GeometrySettings GeometryOf(const MountSettings& settings) {
    GeometrySettings g;
    g.type = settings.type;
    g.ra = settings.ra.scale;
    g.de = settings.de.scale;
    g.meridianLimitHours = settings.meridianLimitHours;
    return g;
}

MotionLimits SlewLimitsInCounts(const AxisSettings& axis) {
    const double countsPerDegree = axis.scale.countsPerRevolution / 360.0;
    double top = axis.measured.topSpeedDegPerSecond * countsPerDegree;
    if (!(top > 0.0))
        top = 32'767.0 * std::min(axis.positive.gain, axis.negative.gain);
    const double most = kSlewTopFraction * top;
    MotionLimits limits;
    limits.maxSpeed =
        axis.slew.speedDegPerSecond ? std::min(*axis.slew.speedDegPerSecond * countsPerDegree, most) : most;
    const double lag = std::max(axis.positive.lagSeconds, axis.negative.lagSeconds);
    limits.acceleration = axis.slew.accelerationDegPerSecond2
                              ? *axis.slew.accelerationDegPerSecond2 * countsPerDegree
                              : limits.maxSpeed / std::max(kSlewRampSeconds, 10.0 * lag);
    // No acceleration the motor's lag cannot follow: the axis would overrun the end of every slew.
    if (lag > 0.0)
        limits.acceleration = std::min(limits.acceleration, limits.maxSpeed / (kSlewLagsToTopSpeed * lag));
    limits.maxSpeed = std::max(limits.maxSpeed, 1.0);
    limits.acceleration = std::max(limits.acceleration, 1.0);
    return limits;
}

} // namespace mount
