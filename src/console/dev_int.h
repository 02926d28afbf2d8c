#pragma once
// The console window: every control of the design at its 96-dpi place, the device table and the connection
// it owns, and the event handlers, each run inside the error guard.

#include "hid_os.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace hid {
class THidDevices;
class THidDevice;
} // namespace hid

namespace hal {

class ControlTimer;
class TerminalMemo;

class Tdev_int : public QWidget {
    Q_OBJECT

public:
    // Sets DEV_INT, builds the controls, then runs FormCreate inside the error guard.
    explicit Tdev_int(QWidget* parent = nullptr);
    ~Tdev_int() override;

    // Controls, named as in the window design; the window owns them as their Qt parent.
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* B_Log = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* B_connect = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticText1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QCheckBox* WachDog = nullptr;
    QCheckBox* SlowControl = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* AnOut1_R = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* AnOut2_R = nullptr;
    QLabel* Label2 = nullptr;
    QCheckBox* HighRes = nullptr;
    QCheckBox* inv_RA = nullptr;
    QCheckBox* inv_DE = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* pos_R = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* pos_D = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Version = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    ControlTimer* Timer1 = nullptr;

    // Created by start-up and owned by the window as their Qt parent.
    hid::THidDevices* HidDevices1 = nullptr;
    hid::THidDevice* HidDevice1 = nullptr;

    // The two objects start-up makes; each raises when start-up stopped before making it.
    hid::THidDevices& Devices() const;
    hid::THidDevice& Connection() const;

    // Event handlers; each takes the sender.
    void FormCreate(QObject* Sender);
    void FormActivate(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void B_LogClick(QObject* Sender);
    void B_connectClick(QObject* Sender);
    void WachDogClick(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void VersionDblClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    // The device list refresh: on activation, after "Scan USB" and when the device table's count changed.
    void HidDevices1DeviceChange(const void* Sender);
    // Every report of the connected controller, on the main thread.
    void HidDevice1HidData(const void* Sender, std::uint8_t ReportID, hid::THidData Data);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildControls();
    void SetTabChain();
    void ConnectHandlers();
    void LogReport(const hid::THidData& Data);
    void StopLogAfterWriteFailure(const std::string& message);

    std::unique_ptr<TerminalMemo> terminal_;
    std::string logDecimalSeparator_ = "."; // the user's, read when logging starts
};

// The console window, set before its FormCreate runs; start-up reaches the window through it.
extern Tdev_int* DEV_INT;

} // namespace hal
