#include "soak_run.h"

#include "error_guard.h"
#include "hal.h"
#include "hid_device.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace soak {

namespace {
constexpr const char* OtherPath = "sim:/soak-other";
} // namespace

SoakRun::SoakRun(hal::Tdev_int& console, sim::DemoBus& demo) : console_(console), demo_(demo) {
    const auto every = [this](QTimer& timer, int ms, void (SoakRun::*step)()) {
        timer.setInterval(ms);
        connect(&timer, &QTimer::timeout, this, [this, step] { (this->*step)(); });
    };
    every(plug_, 2000, &SoakRun::TogglePlug);
    every(connection_, 5000, &SoakRun::ToggleConnection);
    every(log_, 7000, &SoakRun::ToggleLog);
    every(ask_, 3000, &SoakRun::AskPositions);
}

void SoakRun::Start() {
    for (QTimer* timer : {&plug_, &connection_, &log_, &ask_})
        timer->start();
}

void SoakRun::Rest() {
    for (QTimer* timer : {&plug_, &connection_, &log_, &ask_})
        timer->stop();
    if (console_.B_connect->text() != QString::fromStdString(hal::CONN_B[0]))
        console_.B_connect->click();
    if (hal::LOG)
        ToggleLog();
    if (otherPlugged_)
        TogglePlug();
}

// Another device of the controller's vendor: it comes and goes in the device list and renumbers nothing
// before the controller, which was plugged first.
void SoakRun::TogglePlug() {
    if (otherPlugged_)
        demo_.Bus()->RemoveDevice(OtherPath);
    else
        demo_.Bus()->AddDevice({.path = OtherPath,
                                .vendorId = 0x04D8,
                                .productId = 0x0002,
                                .product = "Other",
                                .serial = "SN2"});
    otherPlugged_ = !otherPlugged_;
}

void SoakRun::ToggleConnection() {
    if (console_.B_connect->text() == QString::fromStdString(hal::CONN_B[0])) {
        console_.ComboBox1->setCurrentIndex(0); // the controller
        ++connects_;
    }
    console_.B_connect->click();
}

// The log button stays hidden until the terminal is revealed; the click handler is what it would run.
void SoakRun::ToggleLog() {
    hal::Guarded([this] { console_.B_LogClick(console_.B_Log); });
}

void SoakRun::AskPositions() {
    if (!console_.HidDevice1->GetConnected())
        return;
    console_.Edit2->setText(QStringLiteral("POS"));
    console_.Button1->click(); // "send+cr"
}

} // namespace soak
