/*
 * Moves the pointing and tracking state between plain structs and text entries in the global
 * parameter table. The Register functions add the entries with their defaults, the ToParams
 * functions overwrite them, and the FromParams functions parse them back, falling back to a
 * default struct when a needed number does not read. PointingOf takes the saved relation from a
 * live status, and ResumeTarget decides from the current counts whether that relation may be used
 * again.
 */
#include "saved_pointing.h"

#include "params.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

namespace mount {

namespace {

constexpr const char* kValid = "MountPointingValid";
constexpr const char* kRaCounts = "MountPointingRaCounts";
constexpr const char* kDeCounts = "MountPointingDeCounts";
constexpr const char* kHa = "MountPointingHa";
constexpr const char* kDec = "MountPointingDec";
constexpr const char* kSide = "MountPointingPierSide";
constexpr const char* kTracking = "MountPointingTracking";
constexpr const char* kTrackRate = "MountPointingTrackRate";
constexpr const char* kCustomRa = "MountPointingCustomRaRate";
constexpr const char* kCustomDe = "MountPointingCustomDeRate";

// Parallel to kRates: the index of a name here is the index of its rate there, so both must keep
// the same order and length.
constexpr const char* kRateNames[] = {"sidereal", "solar", "lunar", "custom"};
constexpr TrackRate kRates[] = {TrackRate::Sidereal, TrackRate::Solar, TrackRate::Lunar, TrackRate::Custom};

// The shortest text that reads back as the very same number.
template <typename Number>
std::string Text(Number value) {
    // 64 characters are ample: the shortest form of a double takes at most 24 and a 64-bit integer
    // at most 20, so the result's error code needs no check.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Answers true only when the whole text is one number. "1.0" read into an int stops at the point
// and fails, as do a leading space, trailing text and a missing parameter. `value` may already be
// overwritten when the answer is false, so callers drop the struct they were filling.
template <typename Number>
bool Read(const char* name, Number& value) {
    if (params::GET_PARAM_INDEX(name) < 0)
        return false;
    const std::string text = params::GET_PARAM(name);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

// Works whether or not the entry was registered. The units are used only when the entry is added;
// an existing one keeps its own and takes the new value and section.
void Put(const char* name, const std::string& value, const char* units, const std::string& section) {
    const std::int32_t index = params::GET_PARAM_INDEX(name);
    if (index < 0) {
        params::PARAM_ADD(name, value, section, "", units);
        return;
    }
    // Writing straight into the entry means its own modified flag and the list's must be set here
    // too.
    auto& param = params::PARAM_LIST[static_cast<std::size_t>(index)];
    param.VALUE = value;
    param.SECTION = section;
    param.MODIFIED = true;
    params::PARAMLISTMODIFIED = true;
}

std::string SideText(PierSide side) {
    return side == PierSide::West ? "west" : side == PierSide::East ? "east" : "unknown";
}

} // namespace

void RegisterSavedPointingParams(const std::string& section) {
    const SavedPointing none;
    params::PARAM_ADD(kValid, "0", section, "", "");
    params::PARAM_ADD(kRaCounts, Text(none.raCounts), section, "", "counts");
    params::PARAM_ADD(kDeCounts, Text(none.deCounts), section, "", "counts");
    params::PARAM_ADD(kHa, Text(none.haHours), section, "", "h");
    params::PARAM_ADD(kDec, Text(none.decDeg), section, "", "deg");
    params::PARAM_ADD(kSide, SideText(none.side), section, "", "");
}

SavedPointing SavedPointingFromParams() {
    SavedPointing pointing;
    int valid = 0;
    // A failed read may leave `pointing` half filled, so a fresh, invalid one is returned instead.
    if (!Read(kValid, valid) || valid != 1 || !Read(kRaCounts, pointing.raCounts) ||
        !Read(kDeCounts, pointing.deCounts) || !Read(kHa, pointing.haHours) || !Read(kDec, pointing.decDeg))
        return {};
    // An absent or unknown side does not void the pointing; it only becomes Unknown.
    const std::string side = params::GET_PARAM_INDEX(kSide) < 0 ? "" : params::GET_PARAM(kSide);
    pointing.side = side == "west" ? PierSide::West : side == "east" ? PierSide::East : PierSide::Unknown;
    // from_chars accepts "nan" and "inf" as doubles, so a successful Read does not prove the
    // angles are finite.
    if (!std::isfinite(pointing.haHours) || !std::isfinite(pointing.decDeg))
        return {};
    pointing.valid = true;
    return pointing;
}

void SavedPointingToParams(const SavedPointing& pointing, const std::string& section) {
    // An invalid pointing still overwrites every entry, so no older counts or angles stay behind
    // the "0".
    Put(kValid, pointing.valid ? "1" : "0", "", section);
    Put(kRaCounts, Text(pointing.raCounts), "counts", section);
    Put(kDeCounts, Text(pointing.deCounts), "counts", section);
    Put(kHa, Text(pointing.haHours), "h", section);
    Put(kDec, Text(pointing.decDeg), "deg", section);
    Put(kSide, SideText(pointing.side), "", section);
}

void RegisterSavedTrackingParams(const std::string& section) {
    const SavedTracking none;
    params::PARAM_ADD(kTracking, "0", section, "", "");
    params::PARAM_ADD(kTrackRate, kRateNames[0], section, "", "");
    params::PARAM_ADD(kCustomRa, Text(none.customRaArcsecPerSecond), section, "", "arcsec/s");
    params::PARAM_ADD(kCustomDe, Text(none.customDeArcsecPerSecond), section, "", "arcsec/s");
}

SavedTracking SavedTrackingFromParams() {
    SavedTracking tracking;
    int on = 0;
    // `found` starts one past the last name to mean no match. "lunar" gives 2 and so kRates[2]; an
    // absent or unknown name keeps 4 and turns the whole result into the off default.
    const std::string rate = params::GET_PARAM_INDEX(kTrackRate) < 0 ? "" : params::GET_PARAM(kTrackRate);
    std::size_t found = std::size(kRateNames);
    for (std::size_t i = 0; i < std::size(kRateNames); ++i)
        found = rate == kRateNames[i] ? i : found;
    if (!Read(kTracking, on) || on != 1 || found == std::size(kRateNames) ||
        !Read(kCustomRa, tracking.customRaArcsecPerSecond) ||
        !Read(kCustomDe, tracking.customDeArcsecPerSecond) ||
        !std::isfinite(tracking.customRaArcsecPerSecond) || !std::isfinite(tracking.customDeArcsecPerSecond))
        return {};
    tracking.on = true;
    tracking.rate = kRates[found];
    return tracking;
}

void SavedTrackingToParams(const SavedTracking& tracking, const std::string& section) {
    Put(kTracking, tracking.on ? "1" : "0", "", section);
    // A rate that is not in kRates would be written as the first name, sidereal.
    std::size_t name = 0;
    for (std::size_t i = 0; i < std::size(kRates); ++i)
        name = kRates[i] == tracking.rate ? i : name;
    Put(kTrackRate, kRateNames[name], "", section);
    Put(kCustomRa, Text(tracking.customRaArcsecPerSecond), "arcsec/s", section);
    Put(kCustomDe, Text(tracking.customDeArcsecPerSecond), "arcsec/s", section);
}

// An unsynced mount or one without valid positions gives an invalid pointing, since its counts
// stand for no known direction.
SavedPointing PointingOf(const MountStatus& status) {
    if (!status.synced || !status.positionsValid)
        return {};
    // The counts as the controller's 32-bit counters show them: the next run's counts start from those.
    return {true,
            CounterValue(status.raCounts),
            CounterValue(status.deCounts),
            status.haDec.haHours,
            status.haDec.decDeg,
            status.pierSide};
}

std::optional<HaDec> ResumeTarget(const SavedPointing& saved, std::int64_t raCounts, std::int64_t deCounts,
                                  double toleranceCounts) {
    // Both axes must pass, and a difference of exactly `toleranceCounts` still does. The saved
    // values are 32-bit counter readings while the arguments are 64-bit counts, so each saved one
    // goes through UnwrapCounter with the present count before the two are subtracted.
    if (!saved.valid ||
        std::abs(static_cast<double>(UnwrapCounter(saved.raCounts, raCounts) - raCounts)) > toleranceCounts ||
        std::abs(static_cast<double>(UnwrapCounter(saved.deCounts, deCounts) - deCounts)) > toleranceCounts)
        return std::nullopt;
    // The pier side is not part of the result; a caller that needs it takes it from `saved`.
    return HaDec{saved.haHours, saved.decDeg};
}

} // namespace mount
