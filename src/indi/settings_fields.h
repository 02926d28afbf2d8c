#pragma once
// The mount's settings as the driver shows them on its options tab: one row per number, grouped into the
// INDI number properties they appear in, each with a getter and a setter on mount::MountSettings. The table
// is the only place that ties a property element to a field, so the tab, the edits and the configuration
// file's [mount] section cannot drift apart. Plain C++, no INDI.
#include "mount_settings.h"

#include <span>
#include <string_view>

namespace indi_driver {

struct SettingField {
    const char* property; // the INDI number property it belongs to
    const char* element;
    const char* label;
    const char* format; // INDI's printf format for the number
    double min;
    double max;
    double (*get)(const mount::MountSettings&);
    void (*set)(mount::MountSettings&, double);
};

// A property of the options tab and its label, in the order the tab shows them.
struct SettingGroup {
    const char* property;
    const char* label;
};

std::span<const SettingField> SettingFields();
std::span<const SettingGroup> SettingGroups();

} // namespace indi_driver
