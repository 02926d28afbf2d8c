# graph window tests
zk_add_test(window_graph_tests
    SOURCES window_graph_test.cpp
    LIBS zk_graph zk_test_qt_main)
