# The error guard shared by both windows, then the console window and unit hal: target zk_console
add_library(zk_guard STATIC error_guard.cpp)
target_include_directories(zk_guard PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zk_guard PUBLIC Qt6::Widgets)
zk_warnings(zk_guard)

add_library(zk_console STATIC caption_fit.cpp control_timer.cpp dev_int.cpp hal.cpp terminal_memo.cpp)
if(WIN32)
    target_sources(zk_console PRIVATE control_timer_windows.cpp)
else()
    target_sources(zk_console PRIVATE control_timer_linux.cpp)
endif()
target_include_directories(zk_console PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zk_console PUBLIC zk_guard zk_graph zk_config zk_hid zk_report zk_console_logic
    Qt6::Widgets)
target_compile_definitions(zk_console PRIVATE ZK_VERSION="${PROJECT_VERSION}")
zk_warnings(zk_console)
