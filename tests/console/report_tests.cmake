# report format tests
zk_add_test(report_format_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/report_format_tests.cpp
    LIBS zk_report GTest::gmock_main)
set_target_properties(report_format_tests PROPERTIES AUTOMOC OFF)
