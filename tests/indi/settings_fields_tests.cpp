// The options tab's table: every row reads and writes its own field of the settings and no other, so an
// edit on the tab lands where the configuration file keeps it.
#include "params.h"
#include "settings_fields.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace indi_driver {
namespace {

TEST(SettingFields, EachRowWritesItsOwnFieldOnly) {
    for (const SettingField& field : SettingFields()) {
        SCOPED_TRACE(std::string(field.property) + "." + field.element);
        const mount::MountSettings defaults;
        mount::MountSettings changed = defaults;
        // A value within the row's range that differs from the default.
        const double value = field.get(defaults) == field.Max() ? field.Min() : field.Max();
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
        EXPECT_LE(field.Min(), field.get(mount::MountSettings{})) << field.element;
        EXPECT_GE(field.Max(), field.get(mount::MountSettings{})) << field.element;
    }
}

// Each row names the [mount] parameter it writes: a value the client sets there clears that parameter's
// refusal and nothing else's.
TEST(SettingFields, EachRowNamesTheParameterItWrites) {
    for (const SettingField& field : SettingFields()) {
        SCOPED_TRACE(field.element);
        params::PARAM_LIST.clear();
        params::PARAM_LEN = 0;
        const mount::MountSettings defaults;
        mount::RegisterMountParams(defaults);
        const std::vector<params::PARAM_T> before = params::PARAM_LIST;
        mount::MountSettings changed = defaults;
        field.set(changed, field.get(defaults) == field.Max() ? field.Min() : field.Max());
        mount::MountSettingsToParams(changed);
        std::vector<std::string> written;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (params::PARAM_LIST[i].VALUE != before[i].VALUE)
                written.push_back(params::PARAM_LIST[i].NAME);
        EXPECT_EQ(written, std::vector<std::string>{field.key});
    }
}

} // namespace
} // namespace indi_driver
