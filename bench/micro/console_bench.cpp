// The console's report handler per payload kind, and one tick of its 10 ms control loop.

#include "console_windows.h"
#include "device_specs.h"
#include "hal.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using bench::ConsoleWindows;
using hid::THidData;

enum class Kind {
    TextLine,    // six characters and a carriage return: one terminal line per report
    TextNoBreak, // seven characters, no line break: the last line grows
    Position,
    Outputs,    // status 0x80
    Out2Coarse, // status 0xC0
    Digital,    // status 0x40
    Out2High,   // status 0x30
    RaHighRes,  // status 0x00
    DeHighRes,  // status 0x01
    NoField,    // status 0x02
    Undecoded,  // kind 0x07
};

std::uint8_t Byte(std::uint32_t value, int shift) {
    return static_cast<std::uint8_t>(value >> shift);
}

// Values change from report to report, as they do on a moving mount, so every display update is a real one.
THidData Payload(Kind kind, std::uint32_t i) {
    switch (kind) {
    case Kind::TextLine:
        return {0x06, 'R', 'A', ' ', static_cast<std::uint8_t>('0' + i % 10), 'O', 'K', '\r'};
    case Kind::TextNoBreak:
        return {0x06, 'R', 'A', ' ', static_cast<std::uint8_t>('0' + i % 10), 'O', 'K', ' '};
    case Kind::Position:
        return {0x05, 0, Byte(i, 16), Byte(i, 8), Byte(i, 0), Byte(~i, 16), Byte(~i, 8), Byte(~i, 0)};
    case Kind::Outputs:
        return {0x04, Byte(i, 8), Byte(i, 0), Byte(~i, 8), Byte(~i, 0), 0, 0, 0x80};
    case Kind::Out2Coarse:
        return {0x04, Byte(i, 0), 0, 0, 0, 0, 0, 0xC0};
    case Kind::Digital:
        return {0x04, Byte(i, 0), 0, 0, 0, 0, 0, 0x40};
    case Kind::Out2High:
        return {0x04, Byte(i, 0), 0, 0, 0, 0, 0, 0x30};
    case Kind::RaHighRes:
        return {0x04, Byte(i, 24), Byte(i, 16), Byte(i, 8), Byte(i, 0), 0, 0, 0x00};
    case Kind::DeHighRes:
        return {0x04, Byte(i, 24), Byte(i, 16), Byte(i, 8), Byte(i, 0), 0, 0, 0x01};
    case Kind::NoField:
        return {0x04, Byte(i, 0), 0, 0, 0, 0, 0, 0x02};
    case Kind::Undecoded:
        return {0x07, Byte(i, 0), 0, 0, 0, 0, 0, 0};
    }
    return {};
}

std::shared_ptr<hid::sim::SimBus> BusWithController() {
    auto bus = std::make_shared<hid::sim::SimBus>();
    bus->AddDevice(sim::ControllerSpec());
    return bus;
}

void BM_ReportHandler(benchmark::State& state, Kind kind, bool logging) {
    ConsoleWindows windows(BusWithController());
    hal::Tdev_int& console = *windows.console;
    if (logging)
        console.B_Log->click(); // the log file lands in the benchmark's temporary folder
    std::uint32_t i = 0;
    for (auto _ : state)
        console.HidDevice1HidData(nullptr, 0, Payload(kind, ++i));
    if (logging)
        console.B_Log->click();
    if (windows.errors > 0)
        state.SkipWithError("the console showed an error box");
}

// The memo's cost per line must not grow with the lines it holds: the same append into a fresh memo, over
// 2,000 and over 20,000 lines.
BENCHMARK_CAPTURE(BM_ReportHandler, text_line_x2000, Kind::TextLine, false)->Iterations(2000);
BENCHMARK_CAPTURE(BM_ReportHandler, text_line_x20000, Kind::TextLine, false)->Iterations(20000);
BENCHMARK_CAPTURE(BM_ReportHandler, text_no_break, Kind::TextNoBreak, false)->Iterations(20000);
BENCHMARK_CAPTURE(BM_ReportHandler, position, Kind::Position, false);
BENCHMARK_CAPTURE(BM_ReportHandler, position_log_on, Kind::Position, true);
BENCHMARK_CAPTURE(BM_ReportHandler, status_outputs_80, Kind::Outputs, false);
BENCHMARK_CAPTURE(BM_ReportHandler, status_out2_coarse_C0, Kind::Out2Coarse, false);
BENCHMARK_CAPTURE(BM_ReportHandler, status_digital_40, Kind::Digital, false);
BENCHMARK_CAPTURE(BM_ReportHandler, status_out2_high_30, Kind::Out2High, false);
BENCHMARK_CAPTURE(BM_ReportHandler, status_ra_high_res_00, Kind::RaHighRes, false);
BENCHMARK_CAPTURE(BM_ReportHandler, status_de_high_res_01, Kind::DeHighRes, false);
BENCHMARK_CAPTURE(BM_ReportHandler, status_no_field_02, Kind::NoField, false);
BENCHMARK_CAPTURE(BM_ReportHandler, undecoded_07, Kind::Undecoded, false);

// One repaint of the whole console window, the costliest event of the console's loop rows: with the
// terminal shown and full (5,000 lines) when `terminalFull`, as after the text rows. zenitrak-bench holds
// the CPU time of its longest event against this.
void BM_ConsoleRepaint(benchmark::State& state, bool terminalFull) {
    ConsoleWindows windows(BusWithController());
    hal::Tdev_int& console = *windows.console;
    if (terminalFull) {
        QTest::mouseDClick(console.Version, Qt::LeftButton); // reveals the terminal
        for (std::uint32_t i = 0; i < 5000; ++i)
            console.HidDevice1HidData(nullptr, 0, Payload(Kind::TextLine, i));
        QCoreApplication::processEvents();
    }
    for (auto _ : state)
        console.repaint();
    if (windows.errors > 0 || (terminalFull && !console.Memo1->isVisible()))
        state.SkipWithError("the console window was not as intended");
}
BENCHMARK_CAPTURE(BM_ConsoleRepaint, terminal_hidden, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConsoleRepaint, terminal_full, true)->Unit(benchmark::kMicrosecond);

// A new position shown: the tick that sets both position fields, then the repaint that follows it. At the
// controller's own rate this happens 50 times a second, the console's main work while idle.
void BM_PositionShown(benchmark::State& state) {
    ConsoleWindows windows(BusWithController());
    hal::Tdev_int& console = *windows.console;
    std::int32_t position = 0;
    for (auto _ : state) {
        ++position;
        hal::TEL_RA = position;
        hal::TEL_DE = -position;
        console.Timer1Timer(nullptr);
        QCoreApplication::processEvents();
    }
    if (windows.errors > 0 || console.pos_R->text() != QString::number(position))
        state.SkipWithError("the position was not shown");
}
BENCHMARK(BM_PositionShown)->Unit(benchmark::kMicrosecond);

// One tick of the control loop in watchdog mode: positions shown, indicators timed, the watchdog and the
// command report written to the connected controller (which records them; the record is emptied between
// batches, outside the timing).
void BM_ControlTick(benchmark::State& state) {
    auto bus = BusWithController();
    ConsoleWindows windows(bus);
    hal::Tdev_int& console = *windows.console;
    console.B_connect->click();
    const auto device = bus->Device(sim::ControllerPath);
    std::int64_t ticks = 0;
    std::size_t written = 0;
    for (auto _ : state) {
        console.Timer1Timer(nullptr);
        if (++ticks % 10000 == 0) {
            state.PauseTiming();
            written += device->Writes().size();
            device->ClearWrites();
            state.ResumeTiming();
        }
    }
    written += device->Writes().size();
    console.B_connect->click();
    // Every tick writes the watchdog and the command report.
    if (windows.errors > 0 || written != 2 * static_cast<std::size_t>(ticks))
        state.SkipWithError("the ticks did not reach the controller");
}
BENCHMARK(BM_ControlTick);

} // namespace
