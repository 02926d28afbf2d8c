# The console's plain logic without widgets: the UTF-8 stream decoder and the report log's file, clock and
# decimal separator: target zk_console_logic
add_library(zk_console_logic STATIC utf8_stream_decoder.cpp report_log.cpp)
# The time of day and the user's decimal separator, one file per platform.
if(WIN32)
    target_sources(zk_console_logic PRIVATE report_log_windows.cpp)
else()
    target_sources(zk_console_logic PRIVATE report_log_linux.cpp)
endif()
target_include_directories(zk_console_logic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zk_console_logic PUBLIC zk_config)
zk_warnings(zk_console_logic)
set_target_properties(zk_console_logic PROPERTIES AUTOMOC OFF)
