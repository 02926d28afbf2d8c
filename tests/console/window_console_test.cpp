// The console window as designed: controls, tab chain, the terminal reveal, graph placement and the error
// guard. Each test runs in its own process with its own configuration folder.
#include "control_timer.h"
#include "dev_int.h"
#include "error_guard.h"
#include "hid_sim.h"
#include "params.h"
#include "plot.h"
#include "temp_env.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <memory>
#include <stdexcept>

namespace {

using ::testing::ElementsAre;

// Checks the constructed console window against its design and drives it with simulated clicks,
// keys and direct handler calls. The fixture builds the window over an empty simulated bus with a
// default command line, and collects reported errors in shown. Tests of the graph button also
// create the graph form, which the click handler finds without being handed it. The last tests
// call hal::Guarded directly to check how exceptions reach the presenter, including the real
// message box.
class ConsoleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty simulated bus: the window never reaches the machine's own devices.
        hid::SetHidOs(std::make_shared<hid::sim::SimBus>());
        previous = hal::SetErrorPresenter([this](const std::string& message) { shown.push_back(message); });
        // No options, so the configuration comes from the default place, inside the temporary
        // environment.
        params::SetCommandLine({"zenitrak-console"});
        console = std::make_unique<hal::Tdev_int>();
    }
    void TearDown() override {
        // The window is destroyed before the presenter and the bus it may still use are taken
        // away.
        console.reset();
        hal::SetErrorPresenter(previous);
        hid::SetHidOs(nullptr);
    }

    // Looks up a control by object name among the window's direct children only, so the inner
    // widgets Qt creates, such as the line edit of an editable combo box, cannot match. A miss is
    // recorded as a failure but still returns null, so callers must check before using the result.
    template <typename Widget>
    Widget* Control(const char* name) const {
        auto* widget = console->findChild<Widget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    testsupport::TempEnv env;
    std::vector<std::string> shown;
    hal::ErrorPresenter previous;
    std::unique_ptr<hal::Tdev_int> console;
};

// The expected start state of one control; geometry is x, y, width and height relative to the
// window.
struct ControlDesign {
    const char* name;
    const char* kind;
    QRect geometry;
    const char* text;
    bool visible;
};

// Returns the text a user would read, whatever the kind of widget. QAbstractButton covers push
// buttons and check boxes alike. A plain QFrame, such as the two bevels, matches no branch and
// gives an empty string, which is what the table expects for it.
QString ShownText(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        return memo->toPlainText();
    return {};
}

TEST_F(ConsoleWindow, ControlsStartAsDesigned) {
    const ControlDesign design[] = {
        {"Button3", "QPushButton", {10, 16, 75, 25}, "Scan USB", true},
        {"Button4", "QPushButton", {96, 16, 75, 25}, "Graph", true},
        {"B_Log", "QPushButton", {185, 16, 75, 25}, "Log write", false},
        {"ComboBox1", "QComboBox", {8, 48, 252, 24}, "ComboBox1", true},
        {"B_connect", "QPushButton", {8, 72, 252, 25}, "Connect", true},
        {"Edit1", "QLineEdit", {8, 104, 252, 21}, "", true},
        {"StaticText2", "QLabel", {32, 128, 27, 17}, "OUT", true},
        {"StaticText1", "QLabel", {192, 128, 15, 17}, "IN", true},
        {"Bevel2", "QFrame", {8, 136, 114, 137}, "", true},
        {"Bevel1", "QFrame", {125, 136, 135, 137}, "", true},
        {"WachDog", "QCheckBox", {34, 152, 79, 20}, "Wachdog", true},
        {"SlowControl", "QCheckBox", {34, 176, 76, 19}, "SlowControl", false},
        {"Label11", "QLabel", {56, 200, 20, 16}, "Out", true},
        {"AnOut1_R", "QLineEdit", {48, 216, 65, 24}, "0", true},
        {"Label1", "QLabel", {10, 224, 31, 13}, "mov H", true},
        {"AnOut2_R", "QLineEdit", {48, 240, 65, 24}, "0", true},
        {"Label2", "QLabel", {10, 248, 27, 13}, "mot V", true},
        {"HighRes", "QCheckBox", {160, 144, 76, 20}, "High Res", true},
        {"inv_RA", "QCheckBox", {160, 168, 72, 19}, "inverse RA", true},
        {"inv_DE", "QCheckBox", {160, 184, 72, 19}, "inverse DE", true},
        {"Label12", "QLabel", {216, 200, 10, 16}, "In", true},
        {"pos_R", "QLineEdit", {168, 216, 88, 24}, "pos_R", true},
        {"Label4", "QLabel", {128, 221, 37, 16}, "Pos H", true},
        {"pos_D", "QLineEdit", {168, 240, 88, 24}, "pos_D", true},
        {"Label3", "QLabel", {128, 245, 36, 16}, "Pos V", true},
        {"Version", "QLabel", {8, 280, 146, 13}, "Version 0.1.5", true},
        {"Edit2", "QLineEdit", {8, 304, 248, 21}, "", true},
        {"Button2", "QPushButton", {10, 328, 75, 25}, "send", true},
        {"Button1", "QPushButton", {183, 328, 73, 25}, "send+cr", true},
        {"Edit3", "QLineEdit", {9, 360, 248, 21}, "", false},
        {"Memo1", "QPlainTextEdit", {8, 357, 248, 128}, "", true},
    };
    // isVisible() is true only when the parent window is shown as well, so the visibility column
    // means nothing before this call.
    console->show();
    for (const auto& control : design) {
        SCOPED_TRACE(control.name);
        auto* widget = Control<QWidget>(control.name);
        ASSERT_NE(widget, nullptr);
        // The meta-object gives the most derived class that declares one, so a subclass with its
        // own Q_OBJECT would fail here.
        EXPECT_STREQ(widget->metaObject()->className(), control.kind);
        EXPECT_EQ(widget->geometry(), control.geometry);
        EXPECT_EQ(ShownText(widget), QString::fromUtf8(control.text));
        EXPECT_EQ(widget->isVisible(), control.visible);
    }

    EXPECT_EQ(console->windowTitle(), "dev_int");
    // At 297 pixels high, the window ends just below Version (280 + 13 = 293). Edit2 at 304 and
    // Memo1 at 357 are therefore out of sight, although isVisible() reports true for them.
    EXPECT_EQ(console->size(), QSize(268, 297));
    EXPECT_TRUE(console->WachDog->isChecked());
    for (auto* box : {console->SlowControl, console->HighRes, console->inv_RA, console->inv_DE})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(console->ComboBox1->isEditable());
    EXPECT_TRUE(console->pos_R->alignment() & Qt::AlignRight);
    EXPECT_TRUE(console->pos_D->alignment() & Qt::AlignRight);
    EXPECT_EQ(console->Bevel1->frameShadow(), QFrame::Sunken);
}

TEST_F(ConsoleWindow, FontsAndTimerFollowTheDesign) {
    // family() returns the requested name, not the font actually found, so this holds on machines
    // without that font.
    EXPECT_EQ(console->font().family(), "MS Sans Serif");
    EXPECT_EQ(console->font().pixelSize(), 11);
    EXPECT_EQ(console->Version->font().pixelSize(), 11);
    EXPECT_EQ(console->Edit1->font().family(), "Courier");
    EXPECT_EQ(console->Edit1->font().pixelSize(), 13);
    EXPECT_TRUE(console->Edit1->font().fixedPitch());

    // Start-up has enabled the control timer; its ticks come once the event loop runs.
    EXPECT_TRUE(console->Timer1->isActive());
    EXPECT_EQ(console->Timer1->interval(), 10);
}

TEST_F(ConsoleWindow, TabReachesOnlyTheDesignedControls) {
    console->show();
    console->activateWindow();
    // Lets the activation take effect; until the window is active, the application has no focus
    // widget.
    QCoreApplication::processEvents();
    console->Button4->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), console->Button4);
    std::vector<std::string> reached;
    // Six steps: five to visit the other controls and a sixth that must return to Button4, which
    // shows that the chain is closed.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_THAT(reached, ElementsAre("AnOut1_R", "AnOut2_R", "HighRes", "inv_RA", "inv_DE", "Button4"));
}

// Whatever fonts the desktop has, every caption shows whole inside its control at the design's size.
TEST_F(ConsoleWindow, EveryCaptionFitsItsControl) {
    int captions = 0;
    for (QWidget* control : console->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Stays negative for controls without a caption, which the loop then skips.
        int needed = -1;
        if (qobject_cast<QCheckBox*>(control) || qobject_cast<QLabel*>(control)) {
            needed = control->sizeHint().width();
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            // Taken from the text width plus the style's margin on both sides, because a push
            // button's size hint can be padded well beyond its caption.
            needed = button->fontMetrics().horizontalAdvance(button->text()) +
                     2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        }
        if (needed < 0)
            continue;
        ++captions;
        EXPECT_LE(needed, control->width()) << control->objectName().toStdString();
        // Keeps the width check from being met by a font too small to read.
        EXPECT_GE(control->font().pixelSize(), 8) << control->objectName().toStdString();
    }
    // Fails if the loop found no caption at all and so checked nothing.
    EXPECT_GT(captions, 0);
}

TEST_F(ConsoleWindow, TabInTheTerminalMovesTheFocusOnInsteadOfTyping) {
    // Reveals the terminal first, since Memo1 starts below the window's lower edge.
    console->VersionDblClick(console->Version);
    console->show();
    console->activateWindow();
    QCoreApplication::processEvents();
    console->Memo1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), console->Memo1);
    QTest::keyClick(console->Memo1, Qt::Key_Tab);
    // A QPlainTextEdit inserts a tab character by default, so empty text shows that the key was
    // used for focus alone.
    EXPECT_EQ(console->Memo1->toPlainText(), "");
    EXPECT_NE(QApplication::focusWidget(), console->Memo1);
}

TEST_F(ConsoleWindow, DeviceListItemsAreSixteenPixelsHigh) {
    console->ComboBox1->addItem(QStringLiteral("Mount controller SN1 VID 04D8:5A4B"));
    console->ComboBox1->addItem(QStringLiteral("Mount controller SN2 VID 04D8:5A4B"));
    console->show();
    // The item rectangles are measured on the open list, after its pending layout events have been
    // processed.
    console->ComboBox1->showPopup();
    QCoreApplication::processEvents();
    const QAbstractItemView* view = console->ComboBox1->view();
    for (int row = 0; row < console->ComboBox1->count(); ++row)
        EXPECT_EQ(view->visualRect(view->model()->index(row, 0)).height(), 16) << "row " << row;
    console->ComboBox1->hidePopup();
}

TEST_F(ConsoleWindow, MemoNeverReadsTextAsMarkup) {
    console->Memo1->appendPlainText(QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(console->Memo1->toPlainText(), "<b>bold</b>");
    EXPECT_EQ(console->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(ConsoleWindow, VersionDoubleClickRevealsTheTerminalOnce) {
    console->show();
    // The second double click must change nothing. The first takes the height from 297 to 513,
    // which is 216 more; adding that again would give 729.
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        QTest::mouseDClick(console->Version, Qt::LeftButton);
        EXPECT_EQ(console->height(), 513);
        EXPECT_EQ(console->Version->y(), 495);
        EXPECT_TRUE(console->B_Log->isVisible());
        // bottom() is top + height - 1, so the designed Memo1 ends at 357 + 128 - 1 = 484, inside
        // the 513 pixels.
        EXPECT_LE(console->Memo1->geometry().bottom(), console->height());
        EXPECT_FALSE(console->Edit3->isVisible());
        EXPECT_FALSE(console->SlowControl->isVisible());
    }
    EXPECT_THAT(shown, ::testing::IsEmpty());
}

// The console's position and size on the screen, and where the graph's top left corner must then
// be.
struct Placement {
    QRect console;
    QPoint graph;
};

TEST_F(ConsoleWindow, GraphButtonPutsTheGraphCornerOnTheConsoleCentre) {
    auto graph = std::make_unique<plot::TForm1>();
    // The corner is the console's position plus half its size, in whole pixels. In the first case
    // x is 100 + 268 / 2 = 234 and y is 200 + 297 / 2 = 200 + 148 = 348. The third has a negative
    // x: -50 + 134 = 84.
    const Placement cases[] = {
        {{100, 200, 268, 297}, {234, 348}},
        {{0, 0, 301, 299}, {150, 149}}, // halves drop their fraction
        {{-50, 10, 268, 513}, {84, 266}},
    };
    for (const auto& place : cases) {
        console->move(place.console.topLeft());
        console->resize(place.console.size());
        // Hidden before each click, so that being visible afterwards is the work of this click.
        graph->hide();
        QTest::mouseClick(console->Button4, Qt::LeftButton);
        EXPECT_EQ(graph->pos(), place.graph);
        EXPECT_TRUE(graph->isVisible());
    }
    EXPECT_THAT(shown, ::testing::IsEmpty());
}

TEST_F(ConsoleWindow, AnEscapingErrorIsShownAndTheWindowGoesOn) {
    // No graph window exists yet: the click fails inside its handler.
    QTest::mouseClick(console->Button4, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0], ::testing::HasSubstr("graph window"));

    // Creating the form is enough for the same button to work. The error count stays at one, so
    // the earlier failure left nothing behind.
    auto graph = std::make_unique<plot::TForm1>();
    QTest::mouseClick(console->Button4, Qt::LeftButton);
    EXPECT_TRUE(graph->isVisible());
    EXPECT_EQ(shown.size(), 1u);
}

// A handler that throws, and the message the guard must pass to the presenter for it.
struct Escape {
    std::function<void()> handler;
    const char* shownText;
};

TEST_F(ConsoleWindow, GuardShowsWhateverAHandlerThrows) {
    // For standard exceptions the text is what(). The thrown int carries no message, so the guard
    // falls back to a fixed text.
    const Escape cases[] = {
        {[] { throw std::runtime_error("disk full"); }, "disk full"},
        {[] { throw std::out_of_range("List index out of bounds (0)"); }, "List index out of bounds (0)"},
        {[] { throw 42; }, "Unknown error"},
    };
    for (const auto& escape : cases) {
        shown.clear();
        hal::Guarded(escape.handler);
        EXPECT_THAT(shown, ElementsAre(escape.shownText));
    }
    shown.clear();
    // A handler that returns normally must not reach the presenter.
    hal::Guarded([] {});
    EXPECT_THAT(shown, ::testing::IsEmpty());
}

TEST_F(ConsoleWindow, AFailingPresenterDoesNotEscapeTheGuard) {
    // Here the second exception is thrown while the first is being reported. It must not leave the
    // guard either, since a Qt event handler must not let exceptions pass into the event loop.
    hal::SetErrorPresenter([](const std::string&) { throw std::runtime_error("presenter broke"); });
    EXPECT_NO_THROW(hal::Guarded([] { throw std::runtime_error("first"); }));
}

TEST_F(ConsoleWindow, StandardErrorBoxShowsTheMessageAsPlainText) {
    hal::SetErrorPresenter({}); // back to the real box
    QString title, text;
    // Starts with a value other than the expected one, so PlainText can only have come from the
    // box.
    Qt::TextFormat format = Qt::AutoText;
    // Queued before the error is raised, because the modal box keeps Guarded from returning until
    // it is closed. The box's own event loop runs this function, which reads the box and then
    // accepts it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->accept();
    });
    // The tags would be rendered as bold under automatic format detection; as plain text they must
    // stay readable in the message.
    hal::Guarded([] { throw std::runtime_error("<b>Could not open</b> device"); });
    EXPECT_EQ(title, QCoreApplication::applicationName());
    EXPECT_EQ(text, "<b>Could not open</b> device");
    EXPECT_EQ(format, Qt::PlainText);
}

} // namespace
