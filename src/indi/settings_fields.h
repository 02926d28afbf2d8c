#pragma once
// The mount's settings as the driver shows them on its options tab: one row per number, grouped into the
// INDI number properties they appear in, each with a getter and a setter on mount::MountSettings. The table
// is the only place that ties a property element to a field, so the tab, the edits and the configuration
// file's [mount] section cannot drift apart. Plain C++, no INDI.
#include "mount_settings.h"
#include "number_ranges.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace indi_driver {

struct SettingField {
    const char* property; // the INDI number property it belongs to
    const char* element;
    const char* label;
    const char* format; // INDI's printf format for the number
    const char* key;    // the [mount] parameter it stands for
    const params::NumberRange* range;
    const char* zeroMeans; // 0 is taken too, meaning this ("auto"), or null
    double (*get)(const mount::MountSettings&);
    void (*set)(mount::MountSettings&, double);

    // The element's range as INDI shows it.
    double Min() const { return zeroMeans != nullptr ? 0.0 : range->min; }
    double Max() const { return range->max; }
};

// A property of the options tab and its label, in the order the tab shows them.
struct SettingGroup {
    const char* property;
    const char* label;
};

std::span<const SettingField> SettingFields();
std::span<const SettingGroup> SettingGroups();

// Why a number a client sent for `property`'s `element` is refused, or nothing: the options tab's by its
// row, INDI's own properties the mount takes (the site, the track rates, guide rate and pulses, the park
// position) by params::ranges, any other by the element's own range [elementMin, elementMax]. NaN and the
// infinities are refused everywhere.
std::optional<std::string> RefuseNumber(std::string_view property, std::string_view element, double value,
                                        double elementMin, double elementMax);
// The range params::ranges gives an element of INDI's own properties, or null.
const params::NumberRange* RangeOfIndiNumber(std::string_view property, std::string_view element);

} // namespace indi_driver
