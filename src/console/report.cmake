add_library(zk_report STATIC report_format.cpp)
target_include_directories(zk_report PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zk_report PUBLIC zk_hid_os)
zk_warnings(zk_report)
