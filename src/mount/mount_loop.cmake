# The mount core on a loop thread of its own, on the shared controller link, and where the mount pointed
# when a run ended (kept for the next): target zk_mount_loop
add_library(zk_mount_loop STATIC ${CMAKE_CURRENT_LIST_DIR}/mount_loop.cpp ${CMAKE_CURRENT_LIST_DIR}/saved_pointing.cpp)
target_include_directories(zk_mount_loop PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zk_mount_loop PUBLIC zk_mount zk_hid_link Threads::Threads)
set_target_properties(zk_mount_loop PROPERTIES AUTOMOC OFF)
zk_warnings(zk_mount_loop)
