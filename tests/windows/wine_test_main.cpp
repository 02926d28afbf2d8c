// main() of the test programs that run under Wine. Output stays byte for byte as written (no CR added to
// each line, which would end up in the test names that ctest discovers), and the tests that check a Linux
// form of a behaviour are left out of the list (ZK_WINE_SKIP, a gtest filter, set per program).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <io.h>
#include <stdio.h>

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#ifdef ZK_WINE_SKIP
    // A filter on the command line (ctest runs one test at a time with one) replaces this one.
    GTEST_FLAG_SET(filter, "-" ZK_WINE_SKIP);
#endif
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
