# The Windows zip (`cpack -G ZIP` in a build folder): zenitrak-console-<version>-win64.zip holding one folder
# that runs where it is unpacked: the programs, the Qt DLLs and the plugins they load, the compiler's run-time
# DLLs, README, LICENSE, and Qt's licence texts with where its source comes from. Qt finds its plugins in
# the folders beside the program (platforms/, styles/).
install(TARGETS zenitrak-console zenitrak-cli RUNTIME DESTINATION .)
foreach(module Core Gui Widgets)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# libstdc++, libgcc and winpthread of the cross compiler, as the programs and Qt were linked against them.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${location}" OR NOT EXISTS "${location}")
        message(FATAL_ERROR "The compiler's run-time library ${dll} was not found (${location})")
    endif()
    install(FILES ${location} DESTINATION .)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# The Qt build keeps its licence texts, the Debian source package's copyright file and a note of the source.
get_filename_component(zk_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
if(NOT IS_DIRECTORY "${zk_qt_prefix}/licenses")
    message(FATAL_ERROR "Qt at ${zk_qt_prefix} has no licenses folder: build it with packaging/windows/build-qt.sh")
endif()
install(DIRECTORY ${zk_qt_prefix}/licenses/ DESTINATION licenses/qt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zenitrak-console)
set(CPACK_PACKAGE_VENDOR "Zenitrak")
set(CPACK_PACKAGE_FILE_NAME zenitrak-console-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON) # the programs
# The DLLs too (Qt's and the compiler's carry their symbol tables): stripped in the staging folder before zipping.
configure_file(${CMAKE_CURRENT_LIST_DIR}/strip_dlls.cmake.in ${CMAKE_BINARY_DIR}/packaging/strip_dlls.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/strip_dlls.cmake)
include(CPack)
