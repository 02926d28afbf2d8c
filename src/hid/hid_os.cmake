add_library(zk_hid_os STATIC hid_os.cpp hid_sim.cpp hid_sim_device.cpp report_descriptor.cpp)
target_include_directories(zk_hid_os PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zk_hid_os PUBLIC Threads::Threads)
zk_warnings(zk_hid_os)
