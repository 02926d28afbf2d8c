# Qt-side HID classes (THidDevices, THidDevice, THidDataPort, THidThread): target zk_hid
add_library(zk_hid STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/device_change_watch.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/hid_data_port.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/hid_device.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/hid_devices.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/hid_thread.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/qt_main_thread_dispatcher.cpp)
target_include_directories(zk_hid PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zk_hid PUBLIC zk_hid_os Qt6::Core Qt6::Widgets)
zk_warnings(zk_hid)
