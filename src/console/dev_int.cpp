#include "dev_int.h"

#include "caption_fit.h"
#include "control_timer.h"
#include "device_entry.h"
#include "error_guard.h"
#include "hal.h"
#include "hid_device.h"
#include "hid_devices.h"
#include "params.h"
#include "plot.h"
#include "report_format.h"
#include "terminal_memo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <array>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <type_traits>
#include <variant>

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

// The device list's items are 16 pixels high, as designed, whatever the style would make them.
class FixedHeightItems : public QStyledItemDelegate {
public:
    FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

plot::TForm1& Graph() {
    if (!plot::Form1)
        throw std::runtime_error("The graph window does not exist.");
    return *plot::Form1;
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
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        FitCaption(*control);
    ConnectHandlers();
    Guarded([this] { FormCreate(this); });
}

Tdev_int::~Tdev_int() {
    // A log still on at the end is closed, so that the file is complete.
    Guarded([] {
        if (LOG) {
            LOG = false;
            LOG_FILE.Close();
        }
    });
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
    ComboBox1->setItemDelegate(new FixedHeightItems(16, ComboBox1)); // owned by the combo box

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
    // Text accumulates for the whole run: no undo history doubling it.
    Memo1->setUndoRedoEnabled(false);
    // The terminal is outside the Tab chain: Tab moves on rather than typing a tab into it.
    Memo1->setTabChangesFocus(true);
    terminal_ = std::make_unique<TerminalMemo>(Memo1);

    Timer1 = new ControlTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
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
    connect(Timer1, &ControlTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(Timer1); }); });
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
    plot::TForm1& graph = Graph();
    // Position and size of the whole window, frame included, so the graph's corner lands on our centre.
    const QRect outer = frameGeometry();
    graph.move(outer.left() + outer.width() / 2, outer.top() + outer.height() / 2);
    graph.show();
    graph.raise();
    graph.activateWindow();
}

namespace {

constexpr const char* LOG_OFF_CAPTION = "Log write";
constexpr const char* LOG_ON_CAPTION = "Log stop";

// The control timer sets fields 100 times a second: a text that is already shown is left alone, so a
// steady tick neither allocates nor repaints.
void SetTextIfChanged(QLineEdit* edit, std::string_view ascii) {
    const QLatin1StringView text(ascii.data(), static_cast<qsizetype>(ascii.size()));
    if (edit->text() != text)
        edit->setText(text);
}

void ShowNumber(QLineEdit* edit, std::int32_t value) {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    SetTextIfChanged(edit, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

// STRTOINTEGER of a field's text. A number is plain ASCII, so short texts go through a buffer on the stack.
std::int16_t TypedOutput(const QLineEdit* edit) {
    const QString text = edit->text();
    std::array<char, 64> ascii{};
    if (text.size() > static_cast<qsizetype>(ascii.size()))
        return STRTOINTEGER(text.toStdString());
    std::size_t length = 0;
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return 0; // no number, as the conversion would find
        ascii[length++] = static_cast<char>(c.unicode());
    }
    return STRTOINTEGER(std::string_view(ascii.data(), length));
}

std::uint8_t HighByte(std::int16_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
}

std::uint8_t LowByte(std::int16_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) & 0xFF);
}

} // namespace

hid::THidDevices& Tdev_int::Devices() const {
    // Start-up may have stopped before the table was made; every handler then says so instead of crashing.
    if (!HidDevices1)
        throw std::runtime_error("The device table does not exist.");
    return *HidDevices1;
}

hid::THidDevice& Tdev_int::Connection() const {
    if (!HidDevice1)
        throw std::runtime_error("The connection does not exist.");
    return *HidDevice1;
}

void Tdev_int::HidDevices1DeviceChange(const void*) {
    hid::THidDevices& devices = Devices();
    ComboBox1->clear();
    DEVINDEX.clear();
    ComboBox1->setEditText(QString());
    const std::uint16_t count = devices.GetNumberOfHidDevices();
    for (std::uint16_t I = 1; I <= count; ++I) {
        try {
            // The identifier is unsigned 16-bit, the parameter signed 32-bit: compared as integers, a
            // parameter outside 0 to 65535 matches nothing.
            if (std::int32_t{devices.GetVendorID(I)} != params::GET_IPARAM("USB_Vendor_ID"))
                continue;
            const std::string product = devices.GetProductString(I);
            const std::string serial = devices.GetSerialNumberString(I);
            const std::uint16_t vendorId = devices.GetVendorID(I);
            const std::uint16_t productId = devices.GetProductID(I);
            ComboBox1->addItem(QString::fromStdString(DeviceEntryText(product, serial, vendorId, productId)));
            DEVINDEX.push_back(I);
        } catch (const hid::EUSBException&) {
            // A device that cannot be asked is left out.
        }
    }
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(0);
    // Setting the text leaves the cursor at its end, which scrolls the product name out of a long entry.
    ComboBox1->lineEdit()->setCursorPosition(0);
}

void Tdev_int::FormActivate(QObject*) {
    HidDevices1DeviceChange(this);
}

void Tdev_int::Button3Click(QObject*) {
    Devices().CheckHidDevices();
    HidDevices1DeviceChange(this);
}

void Tdev_int::B_connectClick(QObject*) {
    hid::THidDevice& connection = Connection();
    if (B_connect->text() == QString::fromStdString(CONN_B[0])) {
        const int index = ComboBox1->currentIndex();
        if (index >= 0) {
            hid::THidDevices& devices = Devices();
            connection.SetOnHidData(
                [this](const void* Sender, std::uint8_t ReportID, const hid::THidData& Data) {
                    GuardedShowingLater([&] { HidDevice1HidData(Sender, ReportID, Data); });
                });
            connection.SetHidDevices(&devices);
            connection.Connect(static_cast<std::uint16_t>(DEVINDEX.at(static_cast<std::size_t>(index))));
        }
        B_connect->setText(QString::fromStdString(CONN_B[1]));
    } else {
        B_connect->setText(QString::fromStdString(CONN_B[0]));
        connection.Disconnect();
    }
}

void Tdev_int::Button1Click(QObject*) {
    SEND_STR("\r");
}

void Tdev_int::Button2Click(QObject*) {
    SEND_STR("");
}

void Tdev_int::HidDevice1HidData(const void*, std::uint8_t, hid::THidData Data) {
    // 1. Text.
    if (Data[0] == KIND_TEXT)
        terminal_->AppendBytes(DecodeTextReport(Data));
    // 2. Positions at 24 bits.
    if (Data[0] == KIND_POSITION) {
        const Positions positions = DecodePositionReport(Data);
        TEL_RA = positions.ra;
        TEL_DE = positions.de;
        Graph().AddCord(TEL_RA, TEL_DE);
        HighRes->setChecked(false);
    }
    // 3. Status.
    if (Data[0] == KIND_STATUS) {
        std::visit(
            [this](const auto& field) {
                using Field = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<Field, ReportedOutputs>) {
                    C_AN_OUT1_R = field.out1;
                    C_AN_OUT2_R = field.out2;
                } else if constexpr (std::is_same_v<Field, Output2Coarse>) {
                    C_AN_OUT2_R = static_cast<std::uint16_t>(4 * field.value);
                } else if constexpr (std::is_same_v<Field, DigitalOutputs>) {
                    DIG_OUT_R = field.value;
                } else if constexpr (std::is_same_v<Field, Output2HighByte>) {
                    AN_OUT3_R = field.value;
                } else if constexpr (std::is_same_v<Field, RaHighRes>) {
                    TEL_RA = field.position;
                    HighRes->setChecked(true);
                } else if constexpr (std::is_same_v<Field, DeHighRes>) {
                    TEL_DE = field.position;
                    HighRes->setChecked(true);
                }
            },
            DecodeStatusReport(Data));
        // The console's own index into the graph's horizontal list, independent of the graph's.
        Graph().POS_LIST_H.at(static_cast<std::size_t>(CNT_RA)) = TEL_RA;
        ++CNT_RA;
        if (CNT_RA > plot::ARRAY_SIZE)
            CNT_RA = 0;
    }
    // 4. Position-decrease indicators.
    if (TEL_RA < PREV_RA)
        inv_RA->setChecked(true);
    PREV_RA = TEL_RA;
    if (TEL_DE < PREV_DE)
        inv_DE->setChecked(true);
    PREV_DE = TEL_DE;
    // 5, 7. The report line, shown for status and position reports only.
    if (Data[0] == KIND_STATUS || Data[0] == KIND_POSITION)
        Edit1->setText(QString::fromLatin1(ReportLine(Data)));
    // 6. Byte 7 of the last report.
    STATE_R = Data[7];
    // 8.
    if (LOG)
        LogReport(Data);
}

void Tdev_int::LogReport(const hid::THidData& Data) {
    try {
        LOG_FILE.WriteLine(ReportLogLine(DayFraction(MsSinceMidnight()), Data, logDecimalSeparator_));
    } catch (const params::EInOutError& e) {
        StopLogAfterWriteFailure(e.what());
    }
}

// A line that cannot be written stops the log; the report itself has been shown. The message is shown once
// this handler has returned: the reader waits for the handler, and a box held open inside it would stall
// the reader until the device's input queue overflowed and reports were lost.
void Tdev_int::StopLogAfterWriteFailure(const std::string& message) {
    LOG = false;
    LOG_FILE.CloseQuietly();
    B_Log->setText(QString::fromLatin1(LOG_OFF_CAPTION));
    PostError(message);
}

void Tdev_int::B_LogClick(QObject*) {
    if (B_Log->text() == QLatin1StringView(LOG_OFF_CAPTION)) {
        const int index = ComboBox1->currentIndex();
        if (index < 0 || index >= ComboBox1->count())
            throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
        // The name comes from the device's own strings: made safe to create in the current directory.
        LOG_FILE.Open(SafeLogFileName(ComboBox1->itemText(index).toStdString()));
        logDecimalSeparator_ = UserDecimalSeparator();
        B_Log->setText(QString::fromLatin1(LOG_ON_CAPTION));
        LOG = true;
    } else {
        LOG = false;
        LOG_FILE.Close();
        B_Log->setText(QString::fromLatin1(LOG_OFF_CAPTION));
    }
}

void Tdev_int::Timer1Timer(QObject*) {
    ShowNumber(pos_R, TEL_RA);
    ShowNumber(pos_D, TEL_DE);
    // An indicator stays ticked for 100 ticks from the first tick that finds it ticked.
    if (inv_RA->isChecked() && COUNT_RA < 100) {
        ++COUNT_RA;
    } else {
        inv_RA->setChecked(false);
        COUNT_RA = 0;
    }
    if (inv_DE->isChecked() && COUNT_DE < 100) {
        ++COUNT_DE;
    } else {
        inv_DE->setChecked(false);
        COUNT_DE = 0;
    }
    if (WachDog->isChecked()) {
        SEND_WD();
        const std::int16_t m1 = TypedOutput(AnOut1_R);
        AN_OUT1_R = HighByte(m1);
        AN_OUT2_R = LowByte(m1);
        const std::int16_t m2 = TypedOutput(AnOut2_R);
        AN_OUT3_R = HighByte(m2);
        AN_OUT4_R = LowByte(m2);
        SEND_COMMAND(SlowControl->isChecked());
    } else {
        SetTextIfChanged(AnOut1_R, ManualOutputText(C_AN_OUT1_R));
        SetTextIfChanged(AnOut2_R, ManualOutputText(C_AN_OUT2_R));
    }
}

void Tdev_int::WachDogClick(QObject*) {
    if (WachDog->isChecked()) {
        AnOut1_R->setText(QString::number(C_AN_OUT1_R));
        AnOut2_R->setText(QString::number(C_AN_OUT2_R));
    } else {
        // The strict conversion: a text that is no number raises, and what was already converted stays.
        C_AN_OUT1_R = static_cast<std::uint16_t>(params::StrToInt(AnOut1_R->text().toStdString()));
        C_AN_OUT2_R = static_cast<std::uint16_t>(params::StrToInt(AnOut2_R->text().toStdString()));
    }
}

} // namespace hal
