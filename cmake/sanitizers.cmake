# Instrumented builds, each in a build folder of its own (build.sh picks the folder):
#   -DZK_SANITIZER=address  AddressSanitizer with UndefinedBehaviorSanitizer and leak checks
#   -DZK_SANITIZER=thread   ThreadSanitizer
#   -DZK_FUZZ=ON            libFuzzer targets under tests/fuzz (clang only), our code built with ASan and UBSan
# The flags go on every target of the tree, so the libraries the tests link are instrumented as well.
# Qt and the other system libraries stay as Debian ships them.
set(ZK_SANITIZER "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE ZK_SANITIZER PROPERTY STRINGS "" address thread)
option(ZK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ZK_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZK_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-14)")
endif()
if(ZK_FUZZ AND ZK_SANITIZER STREQUAL "thread")
    message(FATAL_ERROR "ZK_FUZZ builds with ASan; it cannot be combined with ZK_SANITIZER=thread")
endif()

if(ZK_SANITIZER STREQUAL "address" OR ZK_FUZZ)
    # Any finding stops the process: a report that scrolls past in a passing test is no use.
    set(ZK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(ZK_SANITIZER STREQUAL "thread")
    set(ZK_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZK_SANITIZER STREQUAL "")
    message(FATAL_ERROR "ZK_SANITIZER must be empty, address or thread, not '${ZK_SANITIZER}'")
endif()

if(ZK_SANITIZER_FLAGS)
    add_compile_options(${ZK_SANITIZER_FLAGS})
    add_link_options(${ZK_SANITIZER_FLAGS})
endif()
if(ZK_FUZZ)
    # Coverage feedback on all our code; only the fuzz targets link libFuzzer's main().
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
