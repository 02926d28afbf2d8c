// main() of the Qt test programs that run under Wine: one QApplication per test process on the offscreen
// platform (Wine hands no QT_* variable of the caller's environment to the program, so it is set here), the
// output kept byte for byte, and the tests that check a Linux form of a behaviour left out (ZK_WINE_SKIP).
// The offscreen platform reads its fonts from one folder; a Windows machine has them in its Fonts folder, a
// fresh Wine prefix has none there, so the tests take the machine's Liberation fonts (ZK_WINE_FONT_DIR:
// Arial's, Times' and Courier's metrics, and a narrow face).
#include <QApplication>
#include <cstdlib>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <io.h>
#include <stdio.h>

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (!std::getenv("QT_QPA_PLATFORM"))
        _putenv_s("QT_QPA_PLATFORM", "offscreen");
    if (!std::getenv("QT_QPA_FONTDIR"))
        _putenv_s("QT_QPA_FONTDIR", ZK_WINE_FONT_DIR);
#ifdef ZK_WINE_SKIP
    // A filter on the command line (ctest runs one test at a time with one) replaces this one.
    GTEST_FLAG_SET(filter, "-" ZK_WINE_SKIP);
#endif
    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
