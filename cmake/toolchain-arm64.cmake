# Cross build for arm64 (Debian 12 and Raspberry Pi OS bookworm, 64-bit) with Debian's cross compiler
# (g++-aarch64-linux-gnu) against a sysroot unpacked from Debian 12's arm64 packages (packaging/arm64/sysroot.sh,
# ZK_ARM64_SYSROOT). Qt's host tools (moc, rcc, uic) come from the build machine's own Qt of the same version.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
if(NOT ZK_ARM64_SYSROOT)
    set(ZK_ARM64_SYSROOT "$ENV{ZK_ARM64_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${ZK_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu")
    message(FATAL_ERROR "ZK_ARM64_SYSROOT must name an arm64 sysroot (packaging/arm64/sysroot.sh makes one)")
endif()
# Passed on to the try_compile projects CMake makes while it looks at the compiler.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZK_ARM64_SYSROOT)
set(CMAKE_SYSROOT "${ZK_ARM64_SYSROOT}")
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "the arm64 strip, for the package")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# pkg-config reads the sysroot's .pc files only, and puts the sysroot in front of their paths.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")

# Programs built here (test discovery, ctest, the programs the tests start) run under qemu-user through the
# sysroot's own loader with the sysroot's libraries. Not with qemu's -L: that maps every absolute path a
# program opens into the sysroot first ("/" too, which breaks libudev over umockdev) and leaves access()
# unmapped, so Qt misses its plugins. This way a program sees the machine's own files, and Qt's plugins are
# named by their real path. (The program's /proc/self/exe is the loader.)
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -E "QT_PLUGIN_PATH=${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/qt6/plugins"
    "${CMAKE_SYSROOT}/lib/ld-linux-aarch64.so.1" --library-path
    "${CMAKE_SYSROOT}/lib/aarch64-linux-gnu:${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu")
