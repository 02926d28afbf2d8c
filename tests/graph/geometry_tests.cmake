# graph geometry tests
zk_add_test(geometry_graph_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/geometry_graph_tests.cpp
    LIBS zk_graph_geometry GTest::gmock_main)
set_target_properties(geometry_graph_tests PROPERTIES AUTOMOC OFF)
