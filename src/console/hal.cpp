#include "hal.h"

#include "control_timer.h"
#include "dev_int.h"
#include "error_guard.h"
#include "hid_device.h"
#include "hid_devices.h"
#include "params.h"
#include "report_format.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <stdexcept>

namespace hal {

std::int32_t FULLSTOP = 0;
std::int32_t AN_OFFS = 0;
std::int32_t TEL_RA = 0;
std::int32_t TEL_DE = 0;
std::uint8_t AN_OUT1_R = 0;
std::uint8_t AN_OUT2_R = 0;
std::uint8_t AN_OUT3_R = 0;
std::uint8_t AN_OUT4_R = 0;
std::uint8_t DIG_OUT_R = 0;
std::uint8_t STATE_R = 0;
std::uint16_t C_AN_OUT1_R = 0;
std::uint16_t C_AN_OUT2_R = 0;
std::array<std::string, 2> CONN_B;
bool LOG = false;
ReportLogFile LOG_FILE;
std::vector<std::int32_t> DEVINDEX;
std::int32_t PREV_RA = 0;
std::int32_t PREV_DE = 0;
std::int32_t CNT_RA = 0;
std::int32_t COUNT_RA = 0;
std::int32_t COUNT_DE = 0;

void INIT() {
    Tdev_int& form = *DEV_INT;

    // 1. The device table, owned by the console window.
    form.HidDevices1 = new hid::THidDevices(&form);
    // 2. The connection, owned by the console window.
    form.HidDevice1 = new hid::THidDevice(&form);

    // 3.
    FULLSTOP = 0;
    AN_OFFS = 0;
    // 4.
    CONN_B[0] = "Connect";
    CONN_B[1] = "Disconnect";
    // 5.
    C_AN_OUT1_R = static_cast<std::uint16_t>(FULLSTOP);
    C_AN_OUT2_R = static_cast<std::uint16_t>(AN_OFFS);
    // 6.
    PREV_RA = 0;
    PREV_DE = 0;
    COUNT_RA = 0;
    COUNT_DE = 0;
    // 7.
    form.AnOut1_R->setText(QString::number(AN_OUT1_R));
    form.AnOut2_R->setText(QString::number(AN_OUT2_R));
    // 8.
    form.B_connect->setText(QString::fromStdString(CONN_B[0]));
    // 9. The first tick comes only once the event loop runs.
    form.Timer1->start();

    // 10. One scan of the machine's HID devices into the device table.
    form.HidDevices1->CheckHidDevices();

    // 11. Command-line options and file locations.
    params::GET_CONF();
    // 12. The vendor identifier of the controllers that the device list shows.
    params::PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
    // 13. The configured file, all sections; a missing file is written afresh with the defaults.
    params::LOAD_PARAM("", "");

    // 14. Hook the device-change notification to the device list refresh.
    form.HidDevices1->SetOnDeviceChange(
        [&form](const void* Sender) { Guarded([&] { form.HidDevices1DeviceChange(Sender); }); });
}

void SEND_DATA(hid::THidData DATA_R) {
    hid::THidDevice& connection = DEV_INT->Connection();
    if (!connection.GetConnected())
        return;
    // A failed write has already disconnected and told the user; the rest of a text then drops here.
    connection.SendData(0, DATA_R);
}

void SEND_COMMAND(bool LOW) {
    SEND_DATA(BuildCommandReport(AN_OUT1_R, AN_OUT2_R, AN_OUT3_R, AN_OUT4_R, LOW));
}

void SEND_WD() {
    SEND_DATA(BuildWatchdogReport());
}

void SEND_STR(const std::string& ENDSTR) {
    const std::string text = DEV_INT->Edit2->text().toStdString() + ENDSTR;
    // A longer text would wrap the length byte and the controller would read garbage: none of it goes out.
    if (!TextFitsOneCommand(text))
        throw std::length_error(TextTooLongMessage(text.size()));
    for (const hid::THidData& report : BuildTextReports(text))
        SEND_DATA(report);
}

std::int16_t STRTOINTEGER(std::string_view STR) {
    std::int32_t value = 0;
    if (!params::TryStrToInt(STR, value))
        value = 0;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

} // namespace hal
