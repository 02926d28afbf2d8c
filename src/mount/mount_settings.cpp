/*
 * Turns the mount's settings into named text entries of the process-wide parameter table and back,
 * and derives from them what the rest of the mount code works with. One template lists every
 * parameter, and registering, loading and storing each pass it a visitor; overloads of ToText and
 * FromText, picked by the field's type, do the conversion. Registration fills the table with
 * defaults, a load overwrites those texts from the file and parses them, and a save writes the
 * fields back before the section goes to disk. A text that fails to parse leaves its field alone,
 * and its Weight decides what that means for the mount. The functions at the end only compute from
 * a settings object and leave the table alone.
 */
#include "mount_settings.h"

#include "number_ranges.h"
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

using params::NumberRange;
namespace ranges = params::ranges;

// Every parameter once: its name, the field, its units, its range (numbers) and what a value that does not
// read or lies outside its range leaves (see Weight). Load, save and registration all walk this list, so
// they can never disagree.
template <typename Settings, typename Visit>
void ForEachParam(Settings& s, Visit&& visit) {
    using enum Weight;
    // A null range means that the field's own reader does the checking (words, flags, times) or,
    // for the home and park counts, that any value the integer type holds is taken.
    visit("MountType", s.type, "gem|fork", nullptr, MountStays);
    visit("MountMeridianLimit", s.meridianLimitHours, "h", &ranges::kMeridianLimit, MountStays);
    // The pairs carry pointers, not copies, so that a visitor that loads writes into `s` itself.
    // The names are put together from the parts: "MountRa" + "Pos" + "Gain" gives MountRaPosGain.
    // Changing a part renames the key, and values saved under the old name are no longer found.
    for (auto [prefix, axis] : {std::pair{"MountRa", &s.ra}, std::pair{"MountDe", &s.de}}) {
        const std::string p = prefix;
        visit(p + "CountsPerRev", axis->scale.countsPerRevolution, "counts", &ranges::kCountsPerRevolution,
              MountStays);
        visit(p + "Direction", axis->scale.direction, "+1|-1", &ranges::kDirection, MountStays);
        visit(p + "SlewSpeed", axis->slew.speedDegPerSecond, "deg/s|auto", &ranges::kSlewSpeed,
              DefaultStands);
        visit(p + "SlewAcceleration", axis->slew.accelerationDegPerSecond2, "deg/s2|auto",
              &ranges::kSlewAcceleration, DefaultStands);
        for (auto [sign, cal] : {std::pair{"Pos", &axis->positive}, std::pair{"Neg", &axis->negative}}) {
            const std::string q = p + sign;
            visit(q + "Gain", cal->gain, "counts/s per unit", &ranges::kGain, NotCalibrated);
            visit(q + "DeadBand", cal->deadBand, "units", &ranges::kDeadBand, NotCalibrated);
            visit(q + "SlowFactor", cal->slowFactor, "", &ranges::kSlowFactor, NotCalibrated);
            visit(q + "Lag", cal->lagSeconds, "s", &ranges::kLag, NotCalibrated);
            visit(q + "Backlash", cal->backlashCounts, "counts", &ranges::kBacklash, NotCalibrated);
        }
        visit(p + "Noise", axis->measured.noiseCounts, "counts", &ranges::kNoise, NotCalibrated);
        visit(p + "TopSpeed", axis->measured.topSpeedDegPerSecond, "deg/s", &ranges::kTopSpeed,
              NotCalibrated);
        // Weighted like the measured numbers, because the flag is a calibration result too: an
        // unreadable one costs the mount its calibrated state.
        visit(p + "BacklashSeen", axis->measured.backlashSeen, "0|1", nullptr, NotCalibrated);
    }
    visit("MountHaMin", s.limits.haMinHours, "h", &ranges::kHourAngle, MountStays);
    visit("MountHaMax", s.limits.haMaxHours, "h", &ranges::kHourAngle, MountStays);
    visit("MountDecMin", s.limits.decMinDeg, "deg", &ranges::kDeclination, MountStays);
    visit("MountDecMax", s.limits.decMaxDeg, "deg", &ranges::kDeclination, MountStays);
    visit("MountMinAltitude", s.limits.minAltitudeDeg, "deg", &ranges::kAltitude, MountStays);
    visit("MountAltitudeLimitOn", s.limits.altitudeLimitOn, "0|1", nullptr, MountStays);
    // Reading this flag as 1 is not the last word: MountSettingsFromParams clears it after the
    // walk if any NotCalibrated figure was refused.
    visit("MountCalibrated", s.calibrated, "0|1", nullptr, DefaultStands);
    visit("MountCalibratedAt", s.calibratedAt, "UTC", nullptr, DefaultStands);
    visit("MountReportInterval", s.timing.intervalSeconds, "s", &ranges::kReportInterval, NotCalibrated);
    visit("MountReportJitter", s.timing.jitterSeconds, "s", &ranges::kReportJitter, NotCalibrated);
    visit("MountHomeAtStart", s.homeAtStart, "0|1", nullptr, MountStays);
    visit("MountHomeRa", s.homeRaCounts, "counts", nullptr, MountStays);
    visit("MountHomeDe", s.homeDeCounts, "counts", nullptr, MountStays);
    visit("MountParkRa", s.parkRaCounts, "counts", nullptr, MountStays);
    visit("MountParkDe", s.parkDeCounts, "counts", nullptr, MountStays);
    visit("MountParked", s.parked, "0|1", nullptr, DefaultStands);
    visit("MountSiteLongitude", s.site.longitudeDeg, "deg E", &ranges::kLongitude, MountStays);
    visit("MountSiteLatitude", s.site.latitudeDeg, "deg N", &ranges::kLatitude, MountStays);
    visit("MountSiteElevation", s.site.elevationM, "m", &ranges::kElevation, DefaultStands);
    visit("MountRefraction", s.air.refraction, "0|1", nullptr, DefaultStands);
    visit("MountTemperature", s.air.temperatureC, "degC", &ranges::kTemperature, DefaultStands);
    visit("MountPressure", s.air.pressureHpa, "hPa", &ranges::kPressure, DefaultStands);
}

// Without a precision, to_chars writes the shortest text that reads back to the same double,
// whatever the locale: 0.1 becomes "0.1". It writes no terminating zero, so the string is cut at
// result.ptr. The shortest form of a double fits well within 64 characters, hence no look at the
// error code.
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
// "auto" is the stored form of an unset limit, and the matching FromText turns it back into an
// empty optional.
std::string ToText(const std::optional<double>& value) {
    return value ? ToText(*value) : std::string("auto");
}
std::string ToText(MountType value) {
    return value == MountType::Fork ? "fork" : "gem";
}
std::string ToText(UtcSeconds value) {
    return UtcText(value);
}

// Reads `text` into `value` (unchanged when it does not read). Answers why not, or nothing.
template <typename Number>
std::optional<std::string> FromText(const std::string& text, Number& value, const char* units,
                                    const NumberRange* range) {
    // Parsed into a local first, so that a number that reads but lies outside its range does not
    // reach the field either.
    Number parsed{};
    // from_chars stops at the first character that does not fit, so the end must be compared with
    // the end of the text: "12x" would otherwise pass as 12, and "12.5" as 12 for an integer
    // field. It skips no leading blanks.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::string("does not read as a number (") +
               (range ? params::RangeText(*range) : std::string(units)) + ")";
    // NaN and the infinities read, and lie outside every range.
    if (range && !params::InRange(*range, static_cast<double>(parsed)))
        return "is outside its range: " + params::RangeText(*range);
    value = parsed;
    return std::nullopt;
}
// For a bool this plain overload wins over the number template, and so do the ones below for their
// types. They take units and range only to share one signature, so that the visitor can call
// FromText the same way for every field.
std::optional<std::string> FromText(const std::string& text, bool& value, const char*, const NumberRange*) {
    if (text != "0" && text != "1")
        return std::string("does not read as 0 or 1");
    value = text == "1";
    return std::nullopt;
}
std::optional<std::string> FromText(const std::string& text, std::optional<double>& value, const char* units,
                                    const NumberRange* range) {
    if (text == "auto") {
        value.reset();
        return std::nullopt;
    }
    // Goes through a plain double so that the number template does the parsing and the range
    // check, and a refused text leaves the optional as it was, set or unset.
    double parsed = 0.0;
    if (auto why = FromText(text, parsed, units, range))
        return *why + " (or auto)";
    value = parsed;
    return std::nullopt;
}
std::optional<std::string> FromText(const std::string& text, UtcSeconds& value, const char*,
                                    const NumberRange*) {
    const auto parsed = UtcFromText(text);
    if (!parsed)
        return std::string("does not read as a time \"YYYY-MM-DD hh:mm:ss UTC\"");
    value = *parsed;
    return std::nullopt;
}
std::optional<std::string> FromText(const std::string& text, MountType& value, const char*,
                                    const NumberRange*) {
    if (text != "gem" && text != "fork")
        return std::string("does not read as gem or fork");
    value = text == "fork" ? MountType::Fork : MountType::GermanEquatorial;
    return std::nullopt;
}

} // namespace

// Splits the count into a day and a time of day. 90,061 seconds are one day, one hour, one minute
// and one second, so the text is "1970-01-02 01:01:01 UTC".
std::string UtcText(UtcSeconds time) {
    using namespace std::chrono;
    if (time.sinceEpoch == 0)
        return "none";
    const sys_seconds moment{seconds{time.sinceEpoch}};
    // floor rounds towards the earlier day, which keeps the time of day from going negative before
    // 1970: -1 gives 1969-12-31 and 23:59:59.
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

// Accepts one fixed layout, checked character by character before any digit is converted, then
// checks that the date and time exist. "none" gives a value of 0, while an empty result means the
// text is no time at all.
std::optional<UtcSeconds> UtcFromText(const std::string& text) {
    using namespace std::chrono;
    if (text == "none")
        return UtcSeconds{};
    // Exactly "YYYY-MM-DD hh:mm:ss UTC": digits where digits go, the separators where they go.
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd UTC";
    // Must come before the loop, which indexes `text` by positions of the pattern.
    if (text.size() != pattern.size())
        return std::nullopt;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != pattern[i])
            return std::nullopt;
    // Does no checks of its own: it relies on the pattern loop having found digits at these
    // positions. The offsets passed below are those of the fields in the pattern, such as 5 for
    // the month and 11 for the hour.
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
    // date.ok() refuses days the calendar lacks, such as 2026-02-30, before the date is converted
    // to a day count. A leap second written as :60 is refused too.
    if (!date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const sys_seconds moment = sys_days{date} + hours{h} + minutes{mi} + seconds{s};
    return UtcSeconds{moment.time_since_epoch().count()};
}

UtcSeconds UtcOfJulianDay(double julianDay) {
    // 2,440,587.5 is the Julian day of 1970-01-01 00:00 UTC. Half a day later, 2,440,588.0, gives
    // 0.5 * 86,400 = 43,200 seconds, noon. A double of this size resolves only some 40
    // microseconds, so the product can fall just short of a whole second; rounding keeps that
    // second where truncation would lose it.
    return {static_cast<std::int64_t>(std::llround((julianDay - 2'440'587.5) * 86'400.0))};
}

void RegisterMountParams(const MountSettings& defaults, const std::string& section) {
    MountSettings copy = defaults;
    copy.limits.latitudeDeg = copy.site.latitudeDeg;
    ForEachParam(copy,
                 [&section](const std::string& name, const auto& field, const char* units, const NumberRange*,
                            Weight) { params::PARAM_ADD(name, ToText(field), section, "", units); });
}

// Starts from `defaults` and overwrites field by field, so whatever is missing or refused keeps
// its default. A refused MountStays value shows only in `problems`, not in the settings returned:
// a caller that passes null cannot tell that the mount must not be driven.
MountSettings MountSettingsFromParams(const MountSettings& defaults, std::vector<SettingProblem>* problems) {
    MountSettings settings = defaults;
    bool figureLost = false;
    ForEachParam(settings, [&](const std::string& name, auto& field, const char* units,
                               const NumberRange* range, Weight weight) {
        // A name the table does not hold is no problem to report; the default stands silently.
        if (params::GET_PARAM_INDEX(name) < 0)
            return;
        const std::string text = params::GET_PARAM(name);
        const auto why = FromText(text, field, units, range);
        if (!why)
            return;
        // Noted before the early return below, so that a lost figure counts even when the caller
        // asked for no list of problems.
        figureLost = figureLost || weight == Weight::NotCalibrated;
        if (!problems)
            return;
        std::string message = name + " = " + text + " " + *why;
        switch (weight) {
        case Weight::DefaultStands:
            // FromText left the field untouched, so this prints the default that is in use.
            message += "; " + ToText(field) + " stands";
            break;
        case Weight::NotCalibrated:
            message += "; the mount counts as not calibrated until it is calibrated again";
            break;
        case Weight::MountStays:
            message += "; the mount is not driven until it is set right";
            break;
        }
        problems->push_back({name, std::move(message), weight});
    });
    // Done after the walk, since MountCalibrated is itself one of the visited parameters: clearing
    // the flag when a bad axis figure turns up would be undone when its own text is read later.
    if (figureLost)
        settings.calibrated = false;
    // The limits' latitude has no parameter of its own, so it is copied here, once the site's
    // latitude has been read or has kept its default.
    settings.limits.latitudeDeg = settings.site.latitudeDeg;
    return settings;
}

bool StopsTheMount(const std::vector<SettingProblem>& problems) {
    for (const SettingProblem& problem : problems)
        if (problem.weight == Weight::MountStays)
            return true;
    return false;
}

void MountSettingsToParams(const MountSettings& settings, const std::string& section,
                           const std::vector<std::string>& keep) {
    MountSettings copy = settings;
    ForEachParam(
        copy, [&](const std::string& name, const auto& field, const char* units, const NumberRange*, Weight) {
            const std::int32_t index = params::GET_PARAM_INDEX(name);
            // `keep` protects only a text that is in the table. A kept name that is not there has
            // no text to preserve and is registered below with the value from `settings`.
            if (index >= 0 && std::find(keep.begin(), keep.end(), name) != keep.end())
                return;
            if (index < 0) {
                params::PARAM_ADD(name, ToText(field), section, "", units);
                return;
            }
            // The entry is changed in place, so both modified flags are set by hand. The section
            // is rewritten as well, because the same name may have been registered for another
            // controller's section.
            auto& param = params::PARAM_LIST[static_cast<std::size_t>(index)];
            param.VALUE = ToText(field);
            param.SECTION = section;
            param.MODIFIED = true;
            params::PARAMLISTMODIFIED = true;
        });
}

MountSettings LoadMountSettings(const MountSettings& defaults, std::vector<SettingProblem>* problems,
                                const std::string& section) {
    params::LOAD_PARAM(params::CONFIGPATH + params::CONFIGFILE, section);
    return MountSettingsFromParams(defaults, problems);
}

// The table is updated first, so it already holds the new values if SAVE_PARAM throws. Passing the
// keys of the problems a load reported as `keep` leaves the user's unreadable texts in place.
void SaveMountSettings(const MountSettings& settings, const std::string& section,
                       const std::vector<std::string>& keep) {
    MountSettingsToParams(settings, section, keep);
    params::SAVE_PARAM(section);
}

std::string CalibrationText(const MountSettings& settings, bool simulated) {
    if (!settings.calibrated)
        return "not calibrated";
    // Checked before `simulated`, so that a simulated mount the user has calibrated shows its time
    // and not the profile.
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

Observer ObserverOf(const MountSettings& settings) {
    Observer o;
    o.eastLongitudeDeg = settings.site.longitudeDeg;
    o.latitudeDeg = settings.site.latitudeDeg;
    o.elevationM = settings.site.elevationM;
    o.air = settings.air;
    return o;
}

// Works in counts throughout. With 3,600,000 counts per revolution, a degree is 10,000 counts; a
// measured 4 deg/s gives a top of 40,000 counts/s, and 0.8 of it allows 32,000. With nothing set
// by the user and a lag of 0.1 s, the ramp takes max(2, 1) = 2 s, so the acceleration is 16,000
// counts/s2.
MotionLimits SlewLimitsInCounts(const AxisSettings& axis) {
    const double countsPerDegree = axis.scale.countsPerRevolution / 360.0;
    double top = axis.measured.topSpeedDegPerSecond * countsPerDegree;
    // Written as a negation so that a NaN takes this branch as well as 0, the value before
    // measuring. The smaller gain is used because the limit holds for both directions and the
    // weaker one must be able to reach it.
    if (!(top > 0.0))
        top = 32'767.0 * std::min(axis.positive.gain, axis.negative.gain);
    const double most = kSlewTopFraction * top;
    MotionLimits limits;
    // The user's speed can only lower the limit: 3 deg/s in the example gives 30,000, while 5
    // deg/s is cut from 50,000 to 32,000.
    limits.maxSpeed =
        axis.slew.speedDegPerSecond ? std::min(*axis.slew.speedDegPerSecond * countsPerDegree, most) : most;
    // The slower direction sets the lag for both, since one acceleration serves slews either way.
    const double lag = std::max(axis.positive.lagSeconds, axis.negative.lagSeconds);
    limits.acceleration = axis.slew.accelerationDegPerSecond2
                              ? *axis.slew.accelerationDegPerSecond2 * countsPerDegree
                              : limits.maxSpeed / std::max(kSlewRampSeconds, 10.0 * lag);
    // No acceleration the motor's lag cannot follow: the axis would overrun the end of every slew.
    if (lag > 0.0)
        limits.acceleration = std::min(limits.acceleration, limits.maxSpeed / (kSlewLagsToTopSpeed * lag));
    // These floors come last, after every cap, so that a tiny or zero gain or speed cannot leave a
    // limit of zero.
    limits.maxSpeed = std::max(limits.maxSpeed, 1.0);
    limits.acceleration = std::max(limits.acceleration, 1.0);
    return limits;
}

} // namespace mount
