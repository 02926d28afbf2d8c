# the graph window (unit plot): target zk_graph
add_library(zk_graph STATIC plot.cpp)
target_include_directories(zk_graph PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zk_graph PUBLIC zk_guard zk_graph_geometry Qt6::Widgets)
zk_warnings(zk_graph)
