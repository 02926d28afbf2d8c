# tests of THidDevices, THidDevice, THidThread
zk_add_test(hid_table_tests SOURCES table_tests.cpp LIBS zk_hid zk_test_qt_main)
zk_add_test(hid_connection_tests SOURCES connection_tests.cpp LIBS zk_hid zk_test_qt_main)
zk_add_test(hid_reader_tests SOURCES reader_tests.cpp LIBS zk_hid zk_test_qt_main)
zk_add_test(hid_watch_tests SOURCES watch_tests.cpp LIBS zk_hid zk_test_qt_main)
# thread priorities of the reader and the main thread
zk_add_test(hid_thread_priority_tests SOURCES thread_priority_tests.cpp LIBS zk_hid zk_test_qt_main)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # the table, its watch and a connection on the Linux backend over a mocked kernel (label kernel)
    zk_add_kernel_test(hid_kernel_table_tests SOURCES kernel_table_tests.cpp LIBS zk_hid zk_test_qt_main)
endif()
