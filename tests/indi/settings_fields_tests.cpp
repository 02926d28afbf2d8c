// The options tab's table: every row reads and writes its own field of the settings and no other, so an
// edit on the tab lands where the configuration file keeps it.
#include "settings_fields.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace indi_driver {
namespace {

TEST(SettingFields, EachRowWritesItsOwnFieldOnly) {
    for (const SettingField& field : SettingFields()) {
        SCOPED_TRACE(std::string(field.property) + "." + field.element);
        const mount::MountSettings defaults;
        mount::MountSettings changed = defaults;
        // A value within the row's range that differs from the default.
        const double value = field.get(defaults) == field.max ? field.min : field.max;
        field.set(changed, value);
        EXPECT_EQ(field.get(changed), value);
        EXPECT_NE(changed, defaults);
        // Every other row still reads its default.
        for (const SettingField& other : SettingFields()) {
            if (&other != &field) {
                EXPECT_EQ(other.get(changed), other.get(defaults)) << other.property << "." << other.element;
            }
        }
    }
}

TEST(SettingFields, NamesAreUniqueAndEveryRowHasItsGroup) {
    std::set<std::string> names;
    for (const SettingField& field : SettingFields()) {
        EXPECT_TRUE(names.insert(std::string(field.property) + "." + field.element).second) << field.element;
        bool grouped = false;
        for (const SettingGroup& group : SettingGroups())
            grouped = grouped || std::strcmp(group.property, field.property) == 0;
        EXPECT_TRUE(grouped) << field.property;
        EXPECT_LE(field.min, field.get(mount::MountSettings{})) << field.element;
        EXPECT_GE(field.max, field.get(mount::MountSettings{})) << field.element;
    }
}

} // namespace
} // namespace indi_driver
