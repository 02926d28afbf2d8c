// What the console puts on the wire: texts from the terminal, watchdog and command reports from the control
// timer, nothing while disconnected, and a write that fails.
#include "console_fixture.h"

#include <QCheckBox>
#include <QLineEdit>

namespace consoletest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts with a connected device and keeps a pointer to it, to read what was written and
// to make writes fail.
class Sending : public ConsoleTest {
protected:
    void SetUp() override {
        device = Plug({.product = "Mount"});
        Start();
        Connect(device);
    }
    std::shared_ptr<SimDevice> device;
};

// written is the complete list in order, so a report too many fails a row as much as a missing
// one.
struct TextCase {
    const char* what;
    std::string typed;
    bool withCr;
    std::vector<std::vector<std::uint8_t>> written;
};

// Button1 appends a CR and Button2 sends the text as typed. The CR counts as text: "ABCDEF" with
// CR has length 7, and the CR travels alone in the second report.
TEST_F(Sending, TerminalButtonsSendTheTypedText) {
    const TextCase cases[] = {
        {"send, empty", "", false, {Report({0x06, 0, 0, 0, 0, 0, 0, 0})}},
        {"send+cr, empty", "", true, {Report({0x06, 1, 0x0D, 0, 0, 0, 0, 0})}},
        {"send+cr, 6 characters",
         "ABCDEF",
         true,
         {Report({0x06, 7, 'A', 'B', 'C', 'D', 'E', 'F'}), Report({0x06, 0x0D, 0, 0, 0, 0, 0, 0})}},
        {"send, 13 characters",
         "abcdefghijklm",
         false,
         {Report({0x06, 13, 'a', 'b', 'c', 'd', 'e', 'f'}),
          Report({0x06, 'g', 'h', 'i', 'j', 'k', 'l', 'm'})}},
        {"send, 14 characters",
         "abcdefghijklmn",
         false,
         {Report({0x06, 14, 'a', 'b', 'c', 'd', 'e', 'f'}), Report({0x06, 'g', 'h', 'i', 'j', 'k', 'l', 'm'}),
          Report({0x06, 'n', 0, 0, 0, 0, 0, 0})}},
        {"send+cr, UTF-8 counts bytes", "\xC3\xA9", true, {Report({0x06, 3, 0xC3, 0xA9, 0x0D, 0, 0, 0})}},
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.what);
        // Drops the reports of the row before, so the comparison sees this click only.
        device->ClearWrites();
        console->Edit2->setText(QString::fromStdString(text.typed));
        (text.withCr ? console->Button1 : console->Button2)->click();
        EXPECT_EQ(Written(device), text.written);
        EXPECT_EQ(console->Edit2->text().toStdString(), text.typed); // not cleared
    }
    EXPECT_THAT(errors, IsEmpty());
}

// A text's length byte counts to 255: a longer one would reach the controller as garbage, so it is refused
// whole with an error box and nothing of it is written.
TEST_F(Sending, TextsLongerThan255BytesAreRefusedWithAnError) {
    std::string e128; // 128 times "é": 256 bytes
    for (int i = 0; i < 128; ++i)
        e128 += "\xC3\xA9";
    struct LengthCase {
        const char* what;
        std::string typed;
        bool withCr;
        std::size_t bytes;
        bool refused;
    };
    // bytes is the length after the CR has been added, because that is the number checked and
    // shown: 300 typed characters with CR are reported as 301.
    const LengthCase cases[] = {
        {"send, 255 bytes", std::string(255, 'x'), false, 255, false},
        {"send+cr, 254 bytes and CR", std::string(254, 'x'), true, 255, false},
        {"send, 256 bytes", std::string(256, 'x'), false, 256, true},
        {"send+cr, 255 bytes and CR", std::string(255, 'x'), true, 256, true},
        {"send, 128 two-byte characters", e128, false, 256, true},
        {"send+cr, 300 bytes", std::string(300, 'x'), true, 301, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device->ClearWrites();
        // The matchers below expect exactly one message or none, so the box of an earlier row must
        // not remain.
        errors.clear();
        console->Edit2->setText(QString::fromStdString(c.typed));
        (c.withCr ? console->Button1 : console->Button2)->click();
        const auto written = Written(device);
        if (c.refused) {
            EXPECT_THAT(written, IsEmpty());
            EXPECT_THAT(errors, ElementsAre("The text is " + std::to_string(c.bytes) +
                                            " bytes long; the controller reads at most 255 bytes, a final CR "
                                            "included. Nothing was sent."));
        } else {
            EXPECT_THAT(errors, IsEmpty());
            // 255 less the 6 in the first report leaves 249, which takes 35 full reports and one
            // with 4 bytes. The assertion also guards the index on the next line.
            ASSERT_EQ(written.size(), 37u); // 6 bytes, then 7 in each further report
            // Written reports start with an extra byte before the payload, so the length is at
            // index 2 here and at index 1 in the payload.
            EXPECT_EQ(written[0][2], 255) << "the length byte";
        }
        EXPECT_EQ(console->Edit2->text().toStdString(), c.typed) << "the text stays to be shortened";
        // A refused text leaves the connection up, unlike a failed write, which drops it.
        EXPECT_TRUE(console->HidDevice1->GetConnected());
    }
    EXPECT_THAT(usbErrors, IsEmpty());
}

struct TickCase {
    const char* out1;
    const char* out2;
    bool slow;
    std::vector<std::uint8_t> command;
};

// Both outputs are read from the edit fields at each tick. The slow box shows up only as the 2 in
// the last byte of the command.
TEST_F(Sending, EachTickSendsTheWatchdogThenTheTypedOutputs) {
    // An output is cut to its low 16 bits, high byte first: 70000 less 65536 is 4464, or 11 70,
    // and -32768 is 80 00. A leading space and a $ for hexadecimal are accepted. Text that is not
    // a number, such as "abc", an empty field or "1é", counts as 0.
    const TickCase cases[] = {
        {"300", "-1", false, Report({0x05, 0x01, 0x2C, 0xFF, 0xFF, 0, 0, 0})},
        {"300", "-1", true, Report({0x05, 0x01, 0x2C, 0xFF, 0xFF, 0, 0, 2})},
        {"70000", "abc", false, Report({0x05, 0x11, 0x70, 0, 0, 0, 0, 0})},
        {"65526", " $7FFF", false, Report({0x05, 0xFF, 0xF6, 0x7F, 0xFF, 0, 0, 0})},
        {"-32768", "", false, Report({0x05, 0x80, 0x00, 0, 0, 0, 0, 0})},
        {"1\xC3\xA9", "4294967296", false, Report({0x05, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& tick : cases) {
        SCOPED_TRACE(std::string(tick.out1) + " / " + tick.out2);
        device->ClearWrites();
        console->AnOut1_R->setText(QString::fromUtf8(tick.out1));
        console->AnOut2_R->setText(QString::fromUtf8(tick.out2));
        console->SlowControl->setChecked(tick.slow);
        // Calling the handler directly gives one tick without waiting for the timer. ElementsAre
        // then demands exactly two reports, the watchdog first.
        console->Timer1Timer(console->Timer1);
        EXPECT_THAT(Written(device), ElementsAre(Report({0xF0, 0, 0, 0, 0, 0, 0, 0xA5}), tick.command));
    }
}

// Both buttons and the timer are tried, and each has to skip its write silently, without an error
// box.
TEST_F(Sending, NothingIsWrittenWhileDisconnected) {
    console->B_connect->click();
    ASSERT_FALSE(console->HidDevice1->GetConnected());
    // Cleared after disconnecting, so only what the calls below write would count.
    device->ClearWrites();
    console->Edit2->setText("AT");
    console->Button1->click();
    console->Button2->click();
    console->Timer1Timer(console->Timer1);
    EXPECT_THAT(Written(device), IsEmpty());
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_THAT(usbErrors, IsEmpty());
}

TEST_F(Sending, AFailedWriteDisconnectsAndDropsTheRestOfTheText) {
    device->ClearWrites();
    // The device takes the first report of the text and fails every write after it.
    device->SetWriteHook([this](std::span<const std::uint8_t>) { device->SetFaults({.write = true}); });
    console->Edit2->setText("abcdefghijklmnopqrstu"); // three reports
    console->Button2->click();
    // The length byte already announces 21 bytes although only six went out: after a failure the
    // remaining reports are not tried.
    EXPECT_THAT(Written(device), ElementsAre(Report({0x06, 21, 'a', 'b', 'c', 'd', 'e', 'f'})));
    EXPECT_THAT(usbErrors, ElementsAre(UsbErrorBox{"Unable to write to the USB device.", "USB Error"}));
    EXPECT_FALSE(console->HidDevice1->GetConnected());
    // The button keeps its caption until the next click, which only sets it back.
    EXPECT_EQ(console->B_connect->text(), "Disconnect");
    console->Timer1Timer(console->Timer1);
    // The tick finds the console disconnected and writes nothing, so the user gets one box for the
    // failure and not one more at each tick.
    EXPECT_EQ(usbErrors.size(), 1u);
    console->B_connect->click();
    EXPECT_EQ(console->B_connect->text(), "Connect");
    EXPECT_THAT(errors, IsEmpty());
}

} // namespace
} // namespace consoletest
