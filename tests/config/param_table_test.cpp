/*
 * Exercises the global parameter table: registering, looking up by name, reading as integers and
 * listing sections. PARAM_ADD changes PARAM_LIST, PARAM_LEN and PARAMLISTMODIFIED together, and
 * the lookups then search that shared state. The fixture therefore empties it before each test.
 */
#include "params.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace params;

class ParamTable : public testing::Test {
protected:
    void SetUp() override {
        // These globals outlive a test. The list and its separate count have to be reset together,
        // or they would disagree.
        PARAM_LIST.clear();
        PARAM_LEN = 0;
        PARAMLISTMODIFIED = false;
    }
};

TEST_F(ParamTable, RegistrationReplacesExactNamesAndAppendsOthers) {
    PARAM_ADD("Speed", "1", "s1", "p1", "u1");
    PARAM_ADD("Other", "x", "s1", "", "");
    // The first registrations may have set these flags; clearing them proves that replacing an
    // entry sets them again.
    PARAMLISTMODIFIED = false;
    PARAM_LIST[0].MODIFIED = false;
    PARAM_ADD("Speed", "2", "s2", "p2", "u2");
    ASSERT_EQ(PARAM_LEN, 2);
    ASSERT_EQ(PARAM_LIST.size(), 2u);
    const PARAM_T& speed = PARAM_LIST[0];
    EXPECT_EQ(speed.NAME, "Speed");
    EXPECT_EQ(speed.VALUE, "2");
    EXPECT_EQ(speed.SECTION, "s2");
    EXPECT_EQ(speed.POS_VAL, "p2");
    EXPECT_EQ(speed.UNITS, "u2");
    EXPECT_EQ(speed.VTYPE, VTYPE_T::STR_T);
    EXPECT_TRUE(speed.MODIFIED);
    EXPECT_TRUE(PARAMLISTMODIFIED);

    // Registration compares names exactly, so this spelling is appended. Lookup ignores case and
    // takes the latest match: even "Speed", which exists at index 0, now finds index 2.
    PARAM_ADD("speed", "3", "s1", "", "");
    ASSERT_EQ(PARAM_LEN, 3);
    EXPECT_EQ(PARAM_LIST[2].NAME, "speed");
    for (const char* name : {"Speed", "speed", "SPEED"}) {
        EXPECT_EQ(GET_PARAM_INDEX(name), 2) << name;
        EXPECT_EQ(GET_PARAM(name), "3") << name;
    }
    EXPECT_EQ(GET_PARAM_INDEX("other"), 1);
    EXPECT_EQ(GET_PARAM_INDEX("Speed "), -1);
    EXPECT_EQ(GET_PARAM("missing"), "");
    EXPECT_EQ(GET_IPARAM("missing"), 0);
}

// GET_IPARAM reads 64 bits and keeps the low 32, unlike TryStrToInt, which refuses such values.
// "$100000005" is 2^32 + 5 and gives 5. Text that is no number gives 0, so callers cannot tell it
// from a real zero.
TEST_F(ParamTable, IntegerValuesInEveryForm) {
    struct IntCase {
        std::string value;
        std::int32_t expected;
    };
    const IntCase cases[] = {
        {"$04D8", 1240},
        {"1240", 1240},
        {"04D8", 0},
        {"0x10", 16},
        {"0X10", 16},
        {"x10", 16},
        {"X10", 16},
        {"%101", 5},
        {"&17", 15},
        {"-$10", -16},
        {"+7", 7},
        {" \t12", 12},
        {"12 ", 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"$", 0},
        // Beyond 32 bits but within 64: the low 32 bits, signed.
        {"4294967295", -1},
        {"2147483648", INT32_MIN},
        {"-2147483649", INT32_MAX},
        {"$100000005", 5},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"9223372036854775807", -1},
        // Beyond 64 bits: no number.
        {"9223372036854775808", 0},
        {"$10000000000000000", 0},
    };
    for (const auto& c : cases) {
        // The repeated name replaces the same entry, so each lookup sees the current case's value.
        PARAM_ADD("USB_Vendor_ID", c.value, "params", "", "");
        EXPECT_EQ(GET_IPARAM("usb_vendor_id"), c.expected) << "value \"" << c.value << "\"";
    }
}

TEST_F(ParamTable, SectionListInOrderOfFirstOccurrence) {
    PARAM_ADD("a", "", "params", "", "");
    PARAM_ADD("b", "", "-hidden", "", "");
    PARAM_ADD("c", "", "params", "", "");
    PARAM_ADD("d", "", "", "", "");
    PARAM_ADD("e", "", "other", "", "");
    SECTION_LIST_T list;
    // Old content shows whether unused slots are cleared. Sections starting with a dash appear
    // only when the flag is true, and the empty section is left out both times.
    list.fill("stale");
    GET_SECTIONS(list, false);
    EXPECT_EQ(list, (SECTION_LIST_T{"params", "other"}));
    GET_SECTIONS(list, true);
    EXPECT_EQ(list, (SECTION_LIST_T{"params", "-hidden", "other"}));
}

TEST_F(ParamTable, SectionListHoldsElevenNames) {
    SECTION_LIST_T expected;
    for (int i = 0; i < 13; ++i) {
        const std::string section = "s" + std::to_string(i);
        PARAM_ADD("p" + std::to_string(i), "", section, "", "");
        // MAX_SECTIONS is the highest index, not the count, hence the inclusive comparison.
        // Sections beyond it are dropped, and the first ones stay in order.
        if (i <= MAX_SECTIONS)
            expected[static_cast<std::size_t>(i)] = section;
    }
    SECTION_LIST_T list;
    GET_SECTIONS(list, true);
    EXPECT_EQ(list, expected);
}

} // namespace
