#include "dev_int.h"

#include "error_guard.h"
#include "hal.h"
#include "plot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

namespace hal {

Tdev_int* DEV_INT = nullptr;

namespace {

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QPushButton* MakeButton(QWidget* form, const char* name, int left, int top, int width, int height,
                        const char* caption) {
    return Place(new QPushButton(QString::fromUtf8(caption), form), name, left, top, width, height);
}

QCheckBox* MakeCheckBox(QWidget* form, const char* name, int left, int top, int width, int height,
                        const char* caption, bool checked) {
    auto* box = Place(new QCheckBox(QString::fromUtf8(caption), form), name, left, top, width, height);
    box->setChecked(checked);
    return box;
}

QLineEdit* MakeEdit(QWidget* form, const char* name, int left, int top, int width, int height,
                    const char* text) {
    return Place(new QLineEdit(QString::fromUtf8(text), form), name, left, top, width, height);
}

QLabel* MakeLabel(QWidget* form, const char* name, int left, int top, int width, int height,
                  const char* caption) {
    auto* label = Place(new QLabel(QString::fromUtf8(caption), form), name, left, top, width, height);
    // Captions are fixed texts of this window; never let one be read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* MakeBevel(QWidget* form, const char* name, int left, int top, int width, int height) {
    auto* bevel = Place(new QFrame(form), name, left, top, width, height);
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

// Where the design's fonts are missing, prefer families with the same widths so captions fit their controls.
void SubstituteDesignFonts() {
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
        QFont::insertSubstitutions(QStringLiteral("Courier"),
                                   {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                                    QStringLiteral("Nimbus Mono PS"), QStringLiteral("Courier New")});
        return true;
    }();
    (void)done;
}

QFont DesignFont() {
    SubstituteDesignFonts();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont ReportLineFont() {
    QFont font(QStringLiteral("Courier"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace

Tdev_int::Tdev_int(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                          Qt::WindowContextHelpButtonHint) {
    DEV_INT = this;
    setObjectName(QStringLiteral("dev_int"));
    setWindowTitle(QStringLiteral("dev_int"));
    setFont(DesignFont());
    resize(268, 297);
    BuildControls();
    SetTabChain();
    ConnectHandlers();
    Guarded([this] { FormCreate(this); });
}

Tdev_int::~Tdev_int() {
    if (DEV_INT == this)
        DEV_INT = nullptr;
}

void Tdev_int::BuildControls() {
    // The bevels come first so that every other control lies above them.
    Bevel2 = MakeBevel(this, "Bevel2", 8, 136, 114, 137);
    Bevel1 = MakeBevel(this, "Bevel1", 125, 136, 135, 137);

    Button3 = MakeButton(this, "Button3", 10, 16, 75, 25, "Scan USB");
    Button4 = MakeButton(this, "Button4", 96, 16, 75, 25, "Graph");
    B_Log = MakeButton(this, "B_Log", 185, 16, 75, 25, "Log write");
    B_Log->hide();

    ComboBox1 = Place(new QComboBox(this), "ComboBox1", 8, 48, 252, 24);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setEditText(QStringLiteral("ComboBox1"));

    B_connect = MakeButton(this, "B_connect", 8, 72, 252, 25, "Connect");

    Edit1 = MakeEdit(this, "Edit1", 8, 104, 252, 21, "");
    Edit1->setFont(ReportLineFont());

    // Static texts are opaque: they hide the bevel line they sit on.
    StaticText2 = MakeLabel(this, "StaticText2", 32, 128, 27, 17, "OUT");
    StaticText2->setAutoFillBackground(true);
    StaticText1 = MakeLabel(this, "StaticText1", 192, 128, 15, 17, "IN");
    StaticText1->setAutoFillBackground(true);

    WachDog = MakeCheckBox(this, "WachDog", 34, 152, 79, 20, "Wachdog", true);
    SlowControl = MakeCheckBox(this, "SlowControl", 34, 176, 76, 19, "SlowControl", false);
    SlowControl->hide();
    Label11 = MakeLabel(this, "Label11", 56, 200, 20, 16, "Out");
    AnOut1_R = MakeEdit(this, "AnOut1_R", 48, 216, 65, 24, "0");
    Label1 = MakeLabel(this, "Label1", 10, 224, 31, 13, "mov H");
    AnOut2_R = MakeEdit(this, "AnOut2_R", 48, 240, 65, 24, "0");
    Label2 = MakeLabel(this, "Label2", 10, 248, 27, 13, "mot V");

    HighRes = MakeCheckBox(this, "HighRes", 160, 144, 76, 20, "High Res", false);
    inv_RA = MakeCheckBox(this, "inv_RA", 160, 168, 72, 19, "inverse RA", false);
    inv_DE = MakeCheckBox(this, "inv_DE", 160, 184, 72, 19, "inverse DE", false);
    Label12 = MakeLabel(this, "Label12", 216, 200, 10, 16, "In");
    pos_R = MakeEdit(this, "pos_R", 168, 216, 88, 24, "pos_R");
    pos_R->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label4 = MakeLabel(this, "Label4", 128, 221, 37, 16, "Pos H");
    pos_D = MakeEdit(this, "pos_D", 168, 240, 88, 24, "pos_D");
    pos_D->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3 = MakeLabel(this, "Label3", 128, 245, 36, 16, "Pos V");

    Version = MakeLabel(this, "Version", 8, 280, 146, 13, "Version " ZK_VERSION);
    Version->installEventFilter(this);

    // The terminal area lies below the designed client height until VersionDblClick reveals it.
    Edit2 = MakeEdit(this, "Edit2", 8, 304, 248, 21, "");
    Button2 = MakeButton(this, "Button2", 10, 328, 75, 25, "send");
    Button1 = MakeButton(this, "Button1", 183, 328, 73, 25, "send+cr");
    Edit3 = MakeEdit(this, "Edit3", 9, 360, 248, 21, "");
    Edit3->hide();
    Memo1 = Place(new QPlainTextEdit(this), "Memo1", 8, 357, 248, 128);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer1->setTimerType(Qt::PreciseTimer);
}

void Tdev_int::SetTabChain() {
    // Only these take focus by Tab; the other controls can still be clicked into, but Tab passes them by.
    QWidget* const chain[] = {Button4, AnOut1_R, AnOut2_R, HighRes, inv_RA, inv_DE, Edit3, SlowControl};
    QWidget* const clickOnly[] = {Button3, B_Log, ComboBox1, B_connect, Edit1,   WachDog,
                                  pos_R,   pos_D, Edit2,     Button2,   Button1, Memo1};
    for (QWidget* widget : clickOnly)
        widget->setFocusPolicy(Qt::ClickFocus);
    for (QWidget* widget : chain)
        widget->setFocusPolicy(Qt::StrongFocus);
    for (std::size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void Tdev_int::ConnectHandlers() {
    const auto onClick = [this](QPushButton* button, void (Tdev_int::*handler)(QObject*)) {
        connect(button, &QPushButton::clicked, this,
                [this, button, handler] { Guarded([&] { (this->*handler)(button); }); });
    };
    onClick(Button3, &Tdev_int::Button3Click);
    onClick(Button4, &Tdev_int::Button4Click);
    onClick(B_Log, &Tdev_int::B_LogClick);
    onClick(B_connect, &Tdev_int::B_connectClick);
    onClick(Button1, &Tdev_int::Button1Click);
    onClick(Button2, &Tdev_int::Button2Click);
    // clicked comes after the box's state has changed, as the watchdog switch expects.
    connect(WachDog, &QCheckBox::clicked, this, [this] { Guarded([this] { WachDogClick(WachDog); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(Timer1); }); });
}

bool Tdev_int::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        Guarded([this] { FormActivate(this); });
    return QWidget::event(e);
}

bool Tdev_int::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Version && e->type() == QEvent::MouseButtonDblClick) {
        Guarded([this] { VersionDblClick(Version); });
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void Tdev_int::FormCreate(QObject*) {
    INIT();
}

void Tdev_int::VersionDblClick(QObject*) {
    resize(width(), Memo1->y() + Memo1->height() + 10 + Version->height() + 5);
    // The window system may not grant the height asked for: place the label by what was granted.
    Version->move(Version->x(), height() - (Version->height() + 5));
    B_Log->show();
}

void Tdev_int::Button4Click(QObject*) {
    if (!plot::Form1)
        throw std::runtime_error("The graph window does not exist.");
    // Position and size of the whole window, frame included, so the graph's corner lands on our centre.
    const QRect outer = frameGeometry();
    plot::Form1->move(outer.left() + outer.width() / 2, outer.top() + outer.height() / 2);
    plot::Form1->show();
    plot::Form1->raise();
    plot::Form1->activateWindow();
}

// Handlers of the device list, the sending buttons, the control timer and the report log; their behaviour
// comes with those features.
void Tdev_int::FormActivate(QObject*) {}
void Tdev_int::Button3Click(QObject*) {}
void Tdev_int::B_LogClick(QObject*) {}
void Tdev_int::B_connectClick(QObject*) {}
void Tdev_int::WachDogClick(QObject*) {}
void Tdev_int::Button1Click(QObject*) {}
void Tdev_int::Button2Click(QObject*) {}
void Tdev_int::Timer1Timer(QObject*) {}

} // namespace hal
