// Soak run: the console window offscreen against the simulated controller for the given minutes (default 10),
// connected in watchdog mode with the controller streaming, under the schedule of SoakRun. It compares the
// process at rest before and after: open file descriptors and threads must be back to their count, resident
// memory flat apart from the terminal's text; no error may have been shown and no report lost. Prints the
// figures; exits 0 when all holds.
#include "demo_bus.h"
#include "dev_int.h"
#include "error_guard.h"
#include "hid_device.h"
#include "params.h"
#include "plot.h"
#include "process_figures.h"
#include "soak_run.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Memory the process may gain over the run besides the terminal's text: allocator slack and caches that
// settle at their size.
constexpr std::size_t kSlackBytes = 8u << 20;
// What one character of the terminal's text may cost: the UTF-16 text, its layout and the undo-free document.
constexpr std::size_t kBytesPerMemoChar = 256;

// A fresh folder as home and working folder: the configuration and the report logs go there.
class Sandbox {
public:
    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "zk-soak-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        fs::current_path(dir_);
        setenv("HOME", dir_.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_DIRS", "zenitrakconf",
                                 "zenitrakdoc", "homedrive", "homepath", "HOMEDRIVE", "HOMEPATH", "windir"})
            unsetenv(name);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(dir_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

private:
    fs::path dir_;
};

void RunFor(std::chrono::milliseconds span) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < span.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// Runs the event loop until the process holds no more descriptors and threads than `rest`, or 20 s passed:
// readers that were asked to stop end with the controller's next report.
soak::ProcessFigures SettleTo(const soak::ProcessFigures& rest) {
    soak::ProcessFigures now = soak::ReadProcessFigures();
    for (int i = 0; i < 200 && (now.fileDescriptors > rest.fileDescriptors || now.threads > rest.threads);
         ++i) {
        RunFor(std::chrono::milliseconds(100));
        now = soak::ReadProcessFigures();
    }
    return now;
}

long long Kib(std::size_t bytes) {
    return static_cast<long long>(bytes / 1024);
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(minutes > 0)) {
        std::fprintf(stderr, "usage: zk_soak [minutes]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Sandbox sandbox;
    sim::DemoBus demo;
    hid::SetHidOs(demo.Bus());
    params::SetCommandLine({"zenitrak-console"});
    QApplication app(argc, argv);

    std::vector<std::string> shown;
    hal::SetErrorPresenter([&](const std::string& message) { shown.push_back(message); });
    hid::SetUsbErrorPresenter(
        [&](const std::string& text, const std::string& title) { shown.push_back(title + ": " + text); });

    auto console = std::make_unique<hal::Tdev_int>();
    auto graph = std::make_unique<plot::TForm1>();
    console->show();
    graph->show();
    console->FormActivate(console.get());
    console->WachDog->click();
    console->AnOut1_R->setText(QStringLiteral("300"));
    console->AnOut2_R->setText(QStringLiteral("-120"));

    soak::SoakRun run(*console, demo);
    // A first round of everything, so caches and lazily made objects exist before the figures are taken.
    run.Start();
    RunFor(std::chrono::seconds(16));
    run.Rest();
    RunFor(std::chrono::seconds(2));
    const soak::ProcessFigures before = SettleTo(soak::ReadProcessFigures());
    const auto memoBefore = static_cast<std::size_t>(console->Memo1->document()->characterCount());
    const std::uint64_t droppedBefore = demo.Bus()->DroppedReports();
    const std::uint64_t queuedBefore = demo.Bus()->QueuedReports();
    std::printf("at rest before: %s\n", before.ToString().c_str());
    std::fflush(stdout);

    run.Start();
    const auto total = std::chrono::milliseconds(static_cast<long long>(minutes * 60'000));
    for (auto done = std::chrono::milliseconds(0); done < total;) {
        const auto step = std::min(total - done, std::chrono::milliseconds(60'000));
        RunFor(step);
        done += step;
        std::printf("%6.1f min: %s, %d memo chars, %llu reports queued, %llu dropped\n",
                    done.count() / 60'000.0, soak::ReadProcessFigures().ToString().c_str(),
                    console->Memo1->document()->characterCount(),
                    static_cast<unsigned long long>(demo.Bus()->QueuedReports() - queuedBefore),
                    static_cast<unsigned long long>(demo.Bus()->DroppedReports() - droppedBefore));
        std::fflush(stdout);
    }
    run.Rest();
    RunFor(std::chrono::seconds(2));
    const soak::ProcessFigures after = SettleTo(before);
    const auto memoAfter = static_cast<std::size_t>(console->Memo1->document()->characterCount());
    const std::uint64_t dropped = demo.Bus()->DroppedReports() - droppedBefore;

    const std::size_t memoGrowth = memoAfter - memoBefore;
    const std::size_t allowed = kSlackBytes + kBytesPerMemoChar * memoGrowth;
    const long long grown =
        static_cast<long long>(after.residentBytes) - static_cast<long long>(before.residentBytes);
    std::printf("at rest after:  %s\n", after.ToString().c_str());
    std::printf("connect cycles %zu, reports queued %llu, dropped %llu, terminal text +%zu chars\n",
                run.Cycles(), static_cast<unsigned long long>(demo.Bus()->QueuedReports() - queuedBefore),
                static_cast<unsigned long long>(dropped), memoGrowth);
    std::printf("resident memory %+lld KiB (allowed %lld KiB)\n", grown / 1024, Kib(allowed));
    for (const auto& message : shown)
        std::printf("shown: %s\n", message.c_str());

    bool ok = true;
    const auto check = [&ok](bool holds, const char* what) {
        if (!holds) {
            std::printf("FAILED: %s\n", what);
            ok = false;
        }
    };
    check(after.fileDescriptors == before.fileDescriptors, "open file descriptors back to their count");
    check(after.threads == before.threads, "threads back to their count");
    check(grown <= static_cast<long long>(allowed), "resident memory flat apart from the terminal's text");
    check(shown.empty(), "no error shown");
    check(dropped == 0, "no report lost");
    std::printf("soak %s\n", ok ? "passed" : "FAILED");

    graph.reset();
    console.reset();
    hid::SetUsbErrorPresenter(nullptr);
    hal::SetErrorPresenter(nullptr);
    return ok ? 0 : 1;
}
