# The mingw-w64 cross build with the compiler's run-time as DLLs (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1): for Qt and for every program linked against it, so that one C++ run-time serves the
# program and Qt's DLLs alike. The DLLs ship beside the program.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
