// Program entry: the console window first (it becomes the main window), then the hidden graph window, then
// the event loop until the console is closed.

#include "dev_int.h"
#include "params.h"
#include "plot.h"

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* Usage =
    "Usage: zenitrak-console [switch...]\n"
    "Console for a two-axis telescope mount controller attached over USB (HID).\n"
    "\n"
    "Switches (also written with '/' instead of '-', letters in either case; the value\n"
    "follows the letter directly):\n"
    "  -c            set the show-configuration flag\n"
    "  -d<folder>    document folder (overrides the variable zenitrakdoc)\n"
    "  -i<location>  configuration file location (overrides the variable zenitrakconf)\n"
    "  -l<text>      recorded, not otherwise used\n"
    "  --help        show this text and exit\n"
    "  --version     show the version and exit\n";

// Strings throughout are UTF-8; numbers we format ourselves always use a decimal point.
void UseUtf8Text() {
    std::setlocale(LC_ALL, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (args[i] == "--version") {
            std::puts("zenitrak-console " ZK_VERSION);
            return 0;
        }
    }

    params::SetCommandLine(args);
    QApplication app(argc, argv);
    // QApplication takes the whole locale from the environment; settle it after that.
    UseUtf8Text();
    QCoreApplication::setApplicationVersion(QStringLiteral(ZK_VERSION));

    auto console = std::make_unique<hal::Tdev_int>();
    auto graph = std::make_unique<plot::TForm1>();
    console->show();
    const int exitCode = QApplication::exec();
    // The graph window goes first: nothing of it outlives the console that feeds it.
    graph.reset();
    console.reset();
    return exitCode;
}
