# The suite of the windows, the HID glue and the programs, on the offscreen platform. Left out as a whole, being
# the Linux form of a behaviour: the watch over a backend's descriptor (a pipe; the Windows watch has its own
# tests above), thread niceness read from /proc, and the configuration under POSIX resource limits, FIFOs and
# device files (tests/faults/config_faults_test.cpp).
zk_add_wine_test(hid_qt_tests_windows QT
    SOURCES ${ZK_TESTS}/hid/table_tests.cpp ${ZK_TESTS}/hid/connection_tests.cpp ${ZK_TESTS}/hid/reader_tests.cpp
    LIBS zk_hid)
zk_add_wine_test(console_window_tests_windows QT
    SOURCES ${ZK_TESTS}/console/window_console_test.cpp ${ZK_TESTS}/console/control_timer_clock_test.cpp
    LIBS zk_console zk_test_support_windows)
# Left out, being Linux forms: the decimal comma from a locale built with localedef (the Windows form is in
# report_log_windows_tests), a full disk through a link to /dev/full, a configuration file that is a looping
# symbolic link (Wine makes no symbolic links).
zk_add_wine_test(console_behaviour_tests_windows QT
    SKIP "ReportLog.TheUsersDecimalSeparatorIsUsed:ReportLog.AFullDiskStopsTheLogAndLosesNoReport"
    SOURCES
        ${ZK_TESTS}/console/device_list_test.cpp
        ${ZK_TESTS}/console/sending_test.cpp
        ${ZK_TESTS}/console/incoming_test.cpp
        ${ZK_TESTS}/console/control_timer_test.cpp
        ${ZK_TESTS}/console/report_log_window_test.cpp
        ${ZK_TESTS}/console/graph_feed_test.cpp
    LIBS zk_console zk_test_support_windows)
zk_add_wine_test(console_startup_tests_windows QT
    SKIP "Startup.AFileThatCannotBeOpenedIsShownAndKeptAndTheDefaultsRun"
    SOURCES ${ZK_TESTS}/console/startup_test.cpp
    LIBS zk_console zk_test_support_windows)
add_dependencies(console_startup_tests_windows zenitrak-console)
target_compile_definitions(console_startup_tests_windows PRIVATE
    ZK_CONSOLE_BINARY="Z:$<TARGET_FILE:zenitrak-console>") # Wine takes the machine's root as drive Z:
zk_add_wine_test(graph_window_tests_windows QT SOURCES ${ZK_TESTS}/graph/window_graph_test.cpp LIBS zk_graph)
zk_add_wine_test(e2e_console_tests_windows QT
    SOURCES ${ZK_TESTS}/e2e/console_on_simulated_bus_tests.cpp
    LIBS zk_console zk_sim zk_test_support_windows)
zk_add_wine_test(faults_tests_windows QT
    SOURCES ${ZK_TESTS}/faults/hid_faults_test.cpp ${ZK_TESTS}/faults/console_faults_test.cpp
    LIBS zk_console zk_test_support_windows)
target_include_directories(faults_tests_windows PRIVATE ${ZK_TESTS}/console)
