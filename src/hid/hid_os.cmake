# The OS-services interface, its backends (plain C++, no Qt) and the report-descriptor parser. One folder per
# backend: sim/ (the simulated bus, on every platform), linux/ (hidraw + libudev), windows/ (SetupAPI + HID
# services). Their folders are include folders of the library, so users name the headers alone.
add_library(zk_hid_os STATIC hid_os.cpp hid_device_scan.cpp report_descriptor.cpp sim/hid_sim.cpp
                             sim/hid_sim_device.cpp)
target_include_directories(zk_hid_os PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/sim)
target_link_libraries(zk_hid_os PUBLIC Threads::Threads)
zk_warnings(zk_hid_os)

# The platform's native backend: one folder per platform, providing MakeNativeHidOs.
if(WIN32)
    # The device-setup, HID, file and window services of the system, declared by the cross compiler's own
    # headers; the hidden window's procedure lives in the same library.
    target_sources(zk_hid_os PRIVATE windows/hid_windows.cpp windows/hid_windows_handle.cpp
                                     windows/hid_windows_text.cpp windows/windows_device_watch.cpp
                                     windows/thread_priority_windows.cpp)
    target_include_directories(zk_hid_os PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/windows)
    target_link_libraries(zk_hid_os PRIVATE setupapi hid winmm)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
    target_sources(zk_hid_os PRIVATE linux/hid_linux.cpp linux/hid_linux_handle.cpp
                                     linux/thread_priority_linux.cpp)
    target_include_directories(zk_hid_os PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/linux)
    target_link_libraries(zk_hid_os PRIVATE PkgConfig::UDEV)
    # Lets the console's users open the controller's hidraw node (see the rule file).
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/60-zenitrak.rules DESTINATION lib/udev/rules.d)
endif()
