// The control timer: the typed outputs' conversion, the positions shown, the indicators' timing, manual
// mode and the hand-over between the two modes.
#include "console_fixture.h"

#include <QCheckBox>
#include <QLineEdit>

namespace consoletest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One text as typed and the signed 16-bit value it must give.
struct Conversion {
    const char* text;
    std::int16_t value;
};

TEST(STRTOINTEGER, TakesTheLow16BitsOfTheLenientConversion) {
    // The text is first read as a 32-bit number and then cut: 70000 - 65536 = 4464, and 2147483647
    // is 0x7FFFFFFF, whose low half 0xFFFF reads as -1. Leading blanks are skipped, but a trailing
    // one makes the text invalid, which gives 0. The prefixes $, x and 0X mean hexadecimal, %
    // binary and & octal.
    const Conversion cases[] = {
        {"70000", 4464},    {"65535", -1},     {"-1", -1},        {"abc", 0},         {"", 0},
        {"32768", -32768},  {" \t$FF", 255},   {"x10", 16},       {"0X7fff", 32767},  {"%101", 5},
        {"&17", 15},        {"+7", 7},         {"7 ", 0},         {"2147483647", -1}, {"2147483648", 0},
        {"-2147483648", 0}, {"$FFFFFFFF", -1}, {"$100000000", 0},
    };
    for (const auto& conversion : cases)
        EXPECT_EQ(hal::STRTOINTEGER(conversion.text), conversion.value) << '"' << conversion.text << '"';
}

class ControlTimer : public ConsoleTest {
protected:
    // Nothing is plugged in yet at this point, so a test that needs a device must plug it and
    // rescan before it connects.
    void SetUp() override { Start(); }
    void Tick() { console->Timer1Timer(console->Timer1); }
};

TEST_F(ControlTimer, EveryTickShowsThePositions) {
    EXPECT_EQ(console->pos_R->text(), "pos_R");
    EXPECT_EQ(console->pos_D->text(), "pos_D");
    Tick();
    EXPECT_EQ(console->pos_R->text(), "0");
    // Bytes 1 to 4 hold a signed value, high byte first, and the last byte picks the axis: 0x00
    // for RA, 0x01 for DE.
    Feed(Payload(0x04, 0x80, 0, 0, 0, 0, 0, 0x00));       // RA -2147483648
    Feed(Payload(0x04, 0, 0x01, 0x86, 0xA0, 0, 0, 0x01)); // DE 100000
    EXPECT_EQ(console->pos_R->text(), "0");               // shown only by the next tick
    Tick();
    EXPECT_EQ(console->pos_R->text(), "-2147483648");
    EXPECT_EQ(console->pos_D->text(), "100000");
    // The position has not changed since the last tick, so this shows that the text is rewritten
    // regardless.
    console->pos_R->setText("typed over");
    Tick();
    EXPECT_EQ(console->pos_R->text(), "-2147483648");
}

struct Indicator {
    // A member pointer, because each test builds its own console; the box is looked up on that
    // one.
    QCheckBox* hal::Tdev_int::*box;
    std::int32_t* count;
    THidData decrease;
    THidData secondDecrease;
};

TEST_F(ControlTimer, AnIndicatorIsUntickedByThe101stTick) {
    const Indicator indicators[] = {
        {&hal::Tdev_int::inv_RA, &hal::COUNT_RA, Payload(0x05, 0, 0xFF, 0, 0, 0, 0, 0),
         Payload(0x05, 0, 0x0F, 0, 0, 0, 0, 0)},
        {&hal::Tdev_int::inv_DE, &hal::COUNT_DE, Payload(0x05, 0, 0, 0, 0, 0xFF, 0, 0),
         Payload(0x05, 0, 0, 0, 0, 0x0F, 0, 0)},
    };
    for (const auto& indicator : indicators) {
        QCheckBox* box = (*console).*indicator.box;
        SCOPED_TRACE(box->objectName().toStdString());
        // Lifts both positions to 0xFFFFFF so that the next report is a decrease. Going up must
        // leave the box unticked.
        Feed(Payload(0x05, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
        Tick();
        ASSERT_FALSE(box->isChecked());
        Feed(indicator.decrease);
        ASSERT_TRUE(box->isChecked());
        for (int tick = 1; tick <= 100; ++tick) {
            Tick();
            ASSERT_TRUE(box->isChecked()) << "tick " << tick;
            if (tick == 50)
                Feed(indicator.secondDecrease); // does not restart the count
        }
        // The count rises by one a tick while the box is ticked. The box survives the count of
        // 100, and the next tick clears both.
        EXPECT_EQ(*indicator.count, 100);
        Tick();
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(*indicator.count, 0);
    }
}

struct Reported {
    std::uint16_t out1;
    const char* shown1;
    std::uint16_t out2;
    const char* shown2;
};

TEST_F(ControlTimer, ManualModeShowsTheReportedOutputsAndSendsNothing) {
    const auto device = Plug({.product = "Mount"});
    // The device was plugged in after the start, so the list needs this rescan before there is an
    // entry to connect to.
    console->Button3->click();
    Connect(device);
    console->WachDog->click();
    ASSERT_FALSE(console->WachDog->isChecked());
    // Forgets what was written up to here, so that the check at the end sees only the ticks in
    // manual mode.
    device->ClearWrites();
    // Values above 10000 are shown less 65536: 10001 becomes -55535 and 65526 becomes -10, while
    // 10000 is shown as it is.
    const Reported cases[] = {
        {65526, "-10", 9, "9"}, {10001, "-55535", 10000, "10000"}, {0, "0", 65535, "-1"}};
    for (const auto& reported : cases) {
        hal::C_AN_OUT1_R = reported.out1;
        hal::C_AN_OUT2_R = reported.out2;
        Tick();
        EXPECT_EQ(console->AnOut1_R->text(), reported.shown1);
        EXPECT_EQ(console->AnOut2_R->text(), reported.shown2);
        console->AnOut1_R->setText("typed over");
        Tick();
        EXPECT_EQ(console->AnOut1_R->text(), reported.shown1);
    }
    EXPECT_THAT(Written(device), IsEmpty());
}

TEST_F(ControlTimer, SwitchingModesHandsTheOutputsOver) {
    const auto device = Plug({.product = "Mount"});
    console->Button3->click();
    Connect(device);
    console->AnOut1_R->setText("-10");
    console->AnOut2_R->setText("$12C");
    // The typed texts become the outputs: -10 is kept as 65536 - 10 = 65526, and $12C is 300.
    console->WachDog->click(); // to manual mode
    EXPECT_EQ(hal::C_AN_OUT1_R, 65526);
    EXPECT_EQ(hal::C_AN_OUT2_R, 300);
    Tick();
    EXPECT_EQ(console->AnOut1_R->text(), "-10");
    EXPECT_EQ(console->AnOut2_R->text(), "300");

    Feed(Payload(0x04, 0xFF, 0xF6, 0x01, 0x2C, 0, 0, 0x80)); // the controller reports 65526 and 300
    console->WachDog->click();                               // back to watchdog mode
    // The box now holds the plain unsigned number, not -10. The next tick still sends the same
    // output, since 65526 is 0xFFF6, the bytes FF F6 in the report below.
    EXPECT_EQ(console->AnOut1_R->text(), "65526");
    EXPECT_EQ(console->AnOut2_R->text(), "300");
    device->ClearWrites();
    Tick();
    EXPECT_THAT(Written(device), ElementsAre(Report({0xF0, 0, 0, 0, 0, 0, 0, 0xA5}),
                                             Report({0x05, 0xFF, 0xF6, 0x01, 0x2C, 0, 0, 0})));
    EXPECT_THAT(errors, IsEmpty());
}

// The texts typed into both outputs, the error expected and what output 1 holds afterwards.
struct BadOutput {
    const char* out1;
    const char* out2;
    const char* message;
    std::uint16_t out1After;
};

TEST_F(ControlTimer, ATextThatIsNoNumberFailsTheSwitchToManualMode) {
    // This conversion is strict, unlike STRTOINTEGER, which turns such a text into 0. Output 1 is
    // converted and stored before output 2 is looked at.
    const BadOutput cases[] = {
        {"x", "5", "\"x\" is an invalid integer", 7},     // both keep their values
        {"9", "5 5", "\"5 5\" is an invalid integer", 9}, // the first has already changed
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.message);
        errors.clear();
        // Back to watchdog mode, so that the click below switches to manual mode in each round.
        console->WachDog->setChecked(true);
        // Values other than 0, so that an output wrongly set to 0 by a failed conversion would
        // show.
        hal::C_AN_OUT1_R = 7;
        hal::C_AN_OUT2_R = 8;
        console->AnOut1_R->setText(bad.out1);
        console->AnOut2_R->setText(bad.out2);
        console->WachDog->click();
        EXPECT_THAT(errors, ElementsAre(bad.message));
        EXPECT_FALSE(console->WachDog->isChecked()); // the mode change stands
        EXPECT_EQ(hal::C_AN_OUT1_R, bad.out1After);
        EXPECT_EQ(hal::C_AN_OUT2_R, 8);
    }
}

} // namespace
} // namespace consoletest
