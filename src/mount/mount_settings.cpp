#include "mount_settings.h"

#include "params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
    visit("MountRefraction", s.air.refraction, "0|1");
    visit("MountTemperature", s.air.temperatureC, "degC");
    visit("MountPressure", s.air.pressureHpa, "hPa");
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
bool FromText(const std::string& text, MountType& value) {
    if (text != "gem" && text != "fork")
        return false;
    value = text == "fork" ? MountType::Fork : MountType::GermanEquatorial;
    return true;
}

} // namespace

void RegisterMountParams(const MountSettings& defaults) {
    MountSettings copy = defaults;
    copy.limits.latitudeDeg = copy.site.latitudeDeg;
    ForEachParam(copy, [](const std::string& name, const auto& field, const char* units) {
        params::PARAM_ADD(name, ToText(field), kMountSection, "", units);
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

void MountSettingsToParams(const MountSettings& settings) {
    MountSettings copy = settings;
    ForEachParam(copy, [](const std::string& name, const auto& field, const char* units) {
        const std::int32_t index = params::GET_PARAM_INDEX(name);
        if (index < 0) {
            params::PARAM_ADD(name, ToText(field), kMountSection, "", units);
            return;
        }
        auto& param = params::PARAM_LIST[static_cast<std::size_t>(index)];
        param.VALUE = ToText(field);
        param.MODIFIED = true;
        params::PARAMLISTMODIFIED = true;
    });
}

MountSettings LoadMountSettings(const MountSettings& defaults, std::vector<std::string>* problems) {
    params::LOAD_PARAM(params::CONFIGPATH + params::CONFIGFILE, kMountSection);
    return MountSettingsFromParams(defaults, problems);
}

void SaveMountSettings(const MountSettings& settings) {
    MountSettingsToParams(settings);
    params::SAVE_PARAM(kMountSection);
}

GeometrySettings GeometryOf(const MountSettings& settings) {
    GeometrySettings g;
    g.type = settings.type;
    g.ra = settings.ra.scale;
    g.de = settings.de.scale;
    g.meridianLimitHours = settings.meridianLimitHours;
    return g;
}

Observer ObserverOf(const MountSettings& settings) {
    Observer o;
    o.eastLongitudeDeg = settings.site.longitudeDeg;
    o.latitudeDeg = settings.site.latitudeDeg;
    o.elevationM = settings.site.elevationM;
    o.air = settings.air;
    return o;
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
