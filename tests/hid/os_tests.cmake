# tests of the OS interface, the backends and the descriptor parser
zk_add_test(hid_sim_tests SOURCES sim_bus_tests.cpp LIBS zk_hid_os GTest::gmock_main)
zk_add_test(hid_descriptor_tests SOURCES descriptor_tests.cpp LIBS zk_hid_os GTest::gmock_main)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    zk_add_test(hid_linux_tests SOURCES linux_backend_tests.cpp LIBS zk_hid_os GTest::gmock_main)
endif()
