# tests of the console's plain logic
zk_add_test(console_logic_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/utf8_stream_decoder_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/report_log_test.cpp
    LIBS zk_console_logic zk_test_support GTest::gmock_main)
set_target_properties(console_logic_tests PROPERTIES AUTOMOC OFF)
