# The Debian package (`cpack -G DEB` in a build folder): the programs, the desktop entry, its AppStream
# metainfo and icon, the manual pages and the controller's interface description; the udev rule is installed
# by src/hid.
include(GNUInstallDirs)
set(zk_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(zk_generated ${CMAKE_BINARY_DIR}/packaging)
set(zk_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zenitrak-console)

install(TARGETS zenitrak-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${zk_packaging}/desktop/zenitrak-console.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${zk_packaging}/desktop/zenitrak-console.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/protocol.md
              ${zk_packaging}/debian/copyright
        DESTINATION ${zk_doc_dir})

set(CPACK_PACKAGE_NAME zenitrak-console)
set(CPACK_PACKAGE_VENDOR "Zenitrak")
set(ZK_PACKAGE_CONTACT "Zenitrak Console developers <console@zenitrak.org>"
    CACHE STRING "Maintainer of the Debian package: name <mail address>")
set(CPACK_PACKAGE_CONTACT "${ZK_PACKAGE_CONTACT}")
set(ZK_HOMEPAGE "https://zenitrak.org/console/" CACHE STRING "The project's home page")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZK_HOMEPAGE}")

# The AppStream metainfo, with the release and the addresses filled in.
configure_file(${zk_packaging}/desktop/org.zenitrak.console.metainfo.xml.in
               ${zk_generated}/org.zenitrak.console.metainfo.xml @ONLY)
install(FILES ${zk_generated}/org.zenitrak.console.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual pages and the package's change log, compressed as Debian keeps them.
configure_file(${zk_packaging}/debian/changelog.in ${zk_generated}/changelog @ONLY)
find_program(ZK_GZIP gzip REQUIRED)
set(zk_compressed)
foreach(source ${zk_packaging}/man/zenitrak-console.1 ${zk_packaging}/man/zenitrak-cli.1 ${zk_generated}/changelog)
    get_filename_component(name ${source} NAME)
    set(compressed ${zk_generated}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${ZK_GZIP} -9nc ${source} > ${compressed}
                       DEPENDS ${source})
    list(APPEND zk_compressed ${compressed})
endforeach()
add_custom_target(zk_packaging_docs ALL DEPENDS ${zk_compressed})
install(FILES ${zk_generated}/zenitrak-console.1.gz ${zk_generated}/zenitrak-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${zk_generated}/changelog.gz DESTINATION ${zk_doc_dir})

# The INDI driver's manual page, where the driver is built (it installs itself and its driver list entry).
if(TARGET indi_zenitrak_telescope)
    set(zk_driver_page ${zk_generated}/indi_zenitrak_telescope.1.gz)
    add_custom_command(OUTPUT ${zk_driver_page}
                       COMMAND ${ZK_GZIP} -9nc ${zk_packaging}/man/indi_zenitrak_telescope.1 > ${zk_driver_page}
                       DEPENDS ${zk_packaging}/man/indi_zenitrak_telescope.1)
    add_custom_target(zk_packaging_driver_page ALL DEPENDS ${zk_driver_page})
    install(FILES ${zk_driver_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The driver is of use with indiserver and an INDI client.
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "indi-bin, kstars")
endif()

# First line the synopsis, then the extended description in lines Debian's tools show whole.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Console for a two-axis telescope mount controller over USB HID\n"
       "Finds the mount controllers among the machine's HID devices, connects to\n"
       "one, drives its two motor outputs under a watchdog, shows and plots the\n"
       "axis positions, talks to it in a terminal and logs its reports. A demo\n"
       "mode (--simulate) runs it against a simulated controller.\n"
       "zenitrak-cli does the same from a shell or a script: list, monitor, send\n"
       "text, drive under the watchdog, log.\n"
       "indi_zenitrak_telescope drives the mount from KStars/Ekos and other INDI\n"
       "clients: goto, sync, tracking, guiding, park and calibration.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
    # The architecture of the programs, not of the machine that built them (cpack would name the machine's).
    # dpkg-shlibdeps finds their libraries in the sysroot, and the packages that own them in the dpkg
    # database that describes it (DPKG_ADMINDIR, see packaging/arm64/sysroot.sh).
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    else()
        message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
        "${CMAKE_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE};${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${zk_packaging}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
