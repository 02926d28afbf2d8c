# console window tests
zk_add_test(window_console_tests
    SOURCES window_console_test.cpp control_timer_clock_test.cpp
    LIBS zk_console zk_test_support zk_test_qt_main)
zk_add_test(startup_tests
    SOURCES startup_test.cpp
    LIBS zk_console zk_test_support zk_test_qt_main)
add_dependencies(startup_tests zenitrak-console)
zk_program_path(zk_console_program zenitrak-console)
target_compile_definitions(startup_tests PRIVATE ZK_CONSOLE_BINARY="${zk_console_program}")
# the console's behaviour on the simulated bus
zk_add_test(console_behaviour_tests
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/device_list_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/sending_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/incoming_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/control_timer_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/report_log_window_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/graph_feed_test.cpp
    LIBS zk_console zk_test_support zk_test_qt_main)
