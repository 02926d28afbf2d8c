// The console's report handler fed arbitrary report sequences, on the real console window offscreen. The
// input is a flags byte (bit 0: logging on) followed by 8-byte payloads. Every report must be handled without
// an error of its own, leave the state the handler promises, and, while logging, add exactly one log line.
#include "control_timer.h"
#include "dev_int.h"
#include "error_guard.h"
#include "fuzz_check.h"
#include "hal.h"
#include "hid_sim.h"
#include "params.h"
#include "plot.h"
#include "report_format.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_errors;
fs::path g_dir;

std::size_t LinesIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A folder of its own as home and working folder: the console's start-up writes its configuration there.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zk-fuzz-console-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    g_dir = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_dir, ignored);
    });
    fs::current_path(g_dir);
    setenv("HOME", g_dir.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_DIRS", "zenitrakconf",
                             "zenitrakdoc", "homedrive", "homepath", "HOMEDRIVE", "HOMEPATH", "windir"})
        unsetenv(name);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // Destroyed at exit, before Qt's own globals: the font caches it set up go with it.
    static const std::unique_ptr<QApplication> app = std::make_unique<QApplication>(*argc, *argv);
    params::SetCommandLine({"zenitrak-console"});
    hal::SetErrorPresenter([](const std::string& message) { g_errors.push_back(message); });
    // One controller on the bus, so the device list has an entry to name the log after.
    auto bus = std::make_shared<hid::sim::SimBus>();
    bus->AddDevice({.vendorId = 0x04D8, .productId = 0x0001, .product = "Mount", .serial = "SN1"});
    hid::SetHidOs(bus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    g_errors.clear();
    // A fresh console and graph for every input, so a finding replays from its input alone.
    auto console = std::make_unique<hal::Tdev_int>();
    auto graph = std::make_unique<plot::TForm1>();
    console->FormActivate(console.get());
    FUZZ_CHECK(g_errors.empty());

    const bool logging = (data[0] & 1) != 0;
    fs::path logFile;
    if (logging) {
        console->B_LogClick(console->B_Log);
        FUZZ_CHECK(hal::LOG);
        logFile = hal::SafeLogFileName(console->ComboBox1->currentText().toStdString());
    }

    std::size_t reports = 0;
    for (std::size_t pos = 1; pos < size; pos += 8) {
        hid::THidData payload{};
        for (std::size_t i = 0; i < 8 && pos + i < size; ++i)
            payload[i] = data[pos + i];
        const QString lineBefore = console->Edit1->text();

        console->HidDevice1HidData(nullptr, 0, payload);
        console->Timer1Timer(console->Timer1);
        ++reports;

        FUZZ_CHECK(g_errors.empty());
        FUZZ_CHECK(hal::STATE_R == payload[7]);
        FUZZ_CHECK(hal::CNT_RA >= 0 && hal::CNT_RA <= plot::ARRAY_SIZE);
        if (payload[0] == hal::KIND_STATUS || payload[0] == hal::KIND_POSITION)
            FUZZ_CHECK(console->Edit1->text().toStdString() == hal::ReportLine(payload));
        else
            FUZZ_CHECK(console->Edit1->text() == lineBefore);
        if (payload[0] == hal::KIND_POSITION)
            FUZZ_CHECK(hal::TEL_RA >= 0 && hal::TEL_RA <= 0xFFFFFF && hal::TEL_DE >= 0 &&
                       hal::TEL_DE <= 0xFFFFFF);
    }
    // Whatever the positions, the graph draws them.
    graph->PaintBox1->grab();
    FUZZ_CHECK(g_errors.empty());

    if (logging) {
        console->B_LogClick(console->B_Log);
        FUZZ_CHECK(!hal::LOG && g_errors.empty());
        FUZZ_CHECK(LinesIn(logFile) == reports);
    }
    return 0;
}
