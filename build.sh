#!/usr/bin/env bash
# Zenitrak Console build helper.
#   ./build.sh deps                 install every Debian package the builds and the tests need (when any is missing)
#   ./build.sh build                configure and build into build/
#   ./build.sh test [ctest..]       deps, build, then the whole suite through ctest (offscreen Qt)
#   ./build.sh test --asan [ctest..]  the same with AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   ./build.sh test --tsan [ctest..]  ThreadSanitizer, in build-tsan/: the tests labelled tsan (see below)
#   ./build.sh fuzz [seconds]       build the libFuzzer targets (clang) in build-fuzz/ and run each (default 60 s)
#   ./build.sh soak [minutes]       long run of the console against the simulated controller (default 10 min)
#   ./build.sh ekos [minutes] [--pe on|off] [--screenshot PNG]
#                                   KStars/Ekos guides the INDI driver's simulated mount on INDI's CCD simulator
#                                   (tests/ekos, default 10 min of guiding, the simulator's periodic error on);
#                                   passes below 1" RMS total, prints the figures
#   ./build.sh night [minutes] [args..]
#                                   the INDI driver's simulated mount tracks and takes a guide pulse every 2 s
#                                   through indiserver on a machine kept busy (tests/ekos/indi_night.py, default
#                                   60 min); passes when it stayed connected and tracking; prints the stalls
#   ./build.sh run [args..]         deps, build, then start the console with the given arguments
#   ./build.sh package              the Debian package in build/, checked by lintian, desktop-file-validate and
#                                   appstreamcli (each must be clean)
#   ./build.sh windows              Qt for mingw-w64 (built once from Debian's source into the cache, see
#                                   packaging/windows/build-qt.sh), then the console cross-built in
#                                   build-windows/ and build-windows/zenitrak-console-<version>-win64.zip
#   ./build.sh smoke-windows [PNG]  the zip's program as a user starts it, under Wine on Xvfb (see
#                                   packaging/windows/smoke.sh), with a screenshot when PNG is given
#   ./build.sh test-windows [ctest..]  the console and its suite cross-built against that Qt in the same
#                                   build-windows/ (release build; the zip comes from it) and run under Wine
#   ./build.sh arm64                the Debian package for arm64, cross-built in build-arm64/ against a sysroot
#                                   of Debian 12's arm64 packages (packaging/arm64/sysroot.sh, cached), checked
#                                   (architecture, Depends, lintian) and resolved by apt against bookworm arm64
#   ./build.sh test-arm64 [ctest..] the whole suite of that build run under qemu-user
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    fonts-liberation
    libgtest-dev libgmock-dev googletest
    libudev-dev
    libbenchmark-dev
    liberfa-dev # time scales, sidereal time and the sky's places for the mount core (src/mount)
    libnova-dev # the date type of INDI's telescope header (libindi-dev does not depend on it)
    libindi-dev indi-bin # the INDI telescope driver (src/indi) and its end-to-end tests through indiserver
    umockdev libumockdev-dev # the mocked kernel the Linux HID backend's tests run on (label kernel)
)
# gcc's sanitizer run-times come with build-essential; libFuzzer only exists for clang.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

deps() { install_missing "${PACKAGES[@]}" "$@"; }

# ccache, where installed, shares objects between build folders and work trees; CI runs without it.
launcher() {
    if command -v ccache >/dev/null; then echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; fi
}

build() {
    # shellcheck disable=SC2046
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" $(launcher) "$@"
    cmake --build "$BUILD_DIR" -j "$JOBS"
}

run_tests() {
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
}

# Sanitizer settings, exported before the build too: test discovery runs every test binary once.
# Any finding fails the test. The suppression files list only what is proven to be third-party.
asan_env() {
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
}
tsan_env() {
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/cmake/tsan.supp"
}

test_cmd() {
    case "${1:-}" in
        --asan)
            shift
            deps
            asan_env
            BUILD_DIR=build-asan BUILD_TYPE=${BUILD_TYPE:-Debug} build -DZK_SANITIZER=address
            BUILD_DIR=build-asan run_tests "$@"
            ;;
        --tsan)
            # Qt from Debian is not instrumented, so its own locking is invisible to TSan; the tests that must
            # be race-free (HID layer, reader, hand-off, simulated controller, end to end, faults) carry the
            # label tsan, and only they run here unless other ctest arguments are given.
            shift
            deps
            tsan_env
            BUILD_DIR=build-tsan BUILD_TYPE=${BUILD_TYPE:-Debug} build -DZK_SANITIZER=thread
            if [ $# -eq 0 ]; then set -- -L tsan; fi
            BUILD_DIR=build-tsan run_tests "$@"
            ;;
        *)
            deps
            build
            run_tests "$@"
            ;;
    esac
}

# Builds every fuzz target with clang and runs each for the given seconds, two at a time (the machine has two
# cores). New inputs go to build-fuzz/corpus/<target>, the seeds in tests/fuzz/corpus/<target> stay as they
# are; a crash leaves its input in build-fuzz/artifacts/<target>/ and fails the command.
fuzz_cmd() {
    local seconds=${1:-60}
    deps "${FUZZ_PACKAGES[@]}"
    asan_env
    export QT_QPA_PLATFORM=offscreen
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DZK_FUZZ=ON
    cmake --build build-fuzz -j "$JOBS" --target zk_fuzz_targets
    local targets
    mapfile -t targets <build-fuzz/fuzz/targets.txt
    local pids=() names=() failed=0
    for t in "${targets[@]}"; do
        mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t"
        # Absolute paths: a target may change its working folder.
        local options=() seeds=()
        [ -f "tests/fuzz/$t.dict" ] && options+=("-dict=$PWD/tests/fuzz/$t.dict")
        [ -d "tests/fuzz/corpus/$t" ] && seeds+=("$PWD/tests/fuzz/corpus/$t")
        "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$PWD/build-fuzz/artifacts/$t/" "${options[@]}" "$PWD/build-fuzz/corpus/$t" "${seeds[@]}" \
            >"build-fuzz/$t.log" 2>&1 &
        pids+=($!)
        names+=("$t")
        if [ ${#pids[@]} -ge 2 ]; then
            fuzz_wait "${pids[0]}" "${names[0]}" || failed=1
            pids=("${pids[@]:1}")
            names=("${names[@]:1}")
        fi
    done
    for i in "${!pids[@]}"; do
        fuzz_wait "${pids[$i]}" "${names[$i]}" || failed=1
    done
    return $failed
}

fuzz_wait() {
    local status=0
    wait "$1" || status=$?
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$2.log" | grep -o '[0-9]*$' || true)
    if [ $status -eq 0 ]; then
        echo "fuzz $2: clean, ${runs:-?} runs"
    else
        echo "fuzz $2: FAILED (exit $status), see build-fuzz/$2.log and build-fuzz/artifacts/$2/" >&2
        tail -n 60 "build-fuzz/$2.log" >&2
    fi
    return $status
}

soak_cmd() {
    local minutes=${1:-10}
    deps
    export QT_QPA_PLATFORM=offscreen
    cmake -S . -B build-soak -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build-soak -j "$JOBS" --target zk_soak
    build-soak/zk_soak "$minutes"
}

# KStars with Ekos, the X server it runs on and the session bus (indiserver and the CCD simulator come with
# indi-bin, in PACKAGES); a screenshot also needs a window manager and the window tools.
EKOS_PACKAGES=(kstars xvfb dbus python3)
EKOS_SCREENSHOT_PACKAGES=(openbox xdotool imagemagick)
ekos_cmd() {
    local minutes=10
    if [[ ${1:-} =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
        minutes=$1
        shift
    fi
    if [[ " $* " == *" --screenshot "* ]]; then
        deps "${EKOS_PACKAGES[@]}" "${EKOS_SCREENSHOT_PACKAGES[@]}"
    else
        deps "${EKOS_PACKAGES[@]}"
    fi
    # shellcheck disable=SC2046
    [ -f "$BUILD_DIR/build.ninja" ] ||
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" $(launcher)
    cmake --build "$BUILD_DIR" -j "$JOBS" --target indi_zenitrak_telescope
    /usr/bin/python3 tests/ekos/ekos_guiding.py --driver "$BUILD_DIR/indi_zenitrak_telescope" --minutes "$minutes" "$@"
}

night_cmd() {
    local minutes=60
    if [[ ${1:-} =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
        minutes=$1
        shift
    fi
    deps python3
    # shellcheck disable=SC2046
    [ -f "$BUILD_DIR/build.ninja" ] ||
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" $(launcher)
    cmake --build "$BUILD_DIR" -j "$JOBS" --target indi_zenitrak_telescope
    /usr/bin/python3 tests/ekos/indi_night.py --driver "$BUILD_DIR/indi_zenitrak_telescope" --minutes "$minutes" "$@"
}

# The release package for Debian and the checks of its ecosystem; any finding fails the command.
PACKAGE_CHECK_PACKAGES=(lintian desktop-file-utils appstream)
package_cmd() {
    deps "${PACKAGE_CHECK_PACKAGES[@]}"
    build
    rm -f "$BUILD_DIR"/zenitrak-console_*.deb
    (cd "$BUILD_DIR" && cpack -G DEB)
    local deb
    deb=$(ls "$BUILD_DIR"/zenitrak-console_*.deb)
    lintian --fail-on error,warning "$deb"
    desktop-file-validate packaging/desktop/zenitrak-console.desktop
    appstreamcli validate --no-net "$BUILD_DIR/packaging/org.zenitrak.console.metainfo.xml"
    echo "$deb: lintian, desktop-file-validate and appstreamcli clean"
}

# Debian's cross compiler (posix threads), Wine and GoogleTest's sources, which the cross build compiles; for
# Qt for mingw, the host's Qt (its moc, rcc, uic and CMake packages serve the cross build) and what unpacks
# Debian's source package; the fonts the Qt tests under Wine draw with.
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest
    qt6-base-dev qt6-base-dev-tools dpkg-dev xz-utils fonts-liberation)

# Prints the prefix of Qt for mingw, building it first when the cache has none for this Qt and these options.
windows_qt() {
    install_missing "${WINDOWS_PACKAGES[@]}" >&2
    packaging/windows/build-qt.sh
}

# The toolchain of a cross build against that Qt: Qt's own, which chain-loads the project's.
windows_toolchain() {
    echo "-DCMAKE_TOOLCHAIN_FILE=$1/lib/cmake/Qt6/qt.toolchain.cmake" \
        "-DQT_CHAINLOAD_TOOLCHAIN_FILE=$PWD/cmake/toolchain-mingw64-shared.cmake"
}

# One tree for the Windows suite and the zip: the release build of the console, its programs and its suite
# (tests/windows adds the console's own tree).
WINDOWS_DIR=build-windows
windows_configure() {
    local qt
    qt=$(windows_qt)
    # A tree of the console alone (before the suite and the zip shared one) is made again.
    if [ -f "$WINDOWS_DIR/CMakeCache.txt" ] &&
        ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD/tests/windows" "$WINDOWS_DIR/CMakeCache.txt"; then
        rm -rf "$WINDOWS_DIR"
    fi
    # shellcheck disable=SC2046
    cmake -S tests/windows -B "$WINDOWS_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release $(windows_toolchain "$qt") \
        $(launcher)
}

# The programs and their zip, then a check that the zip holds every DLL its programs load.
windows_cmd() {
    windows_configure
    cmake --build "$WINDOWS_DIR" -j "$JOBS" --target zenitrak-console zenitrak-cli
    rm -f "$WINDOWS_DIR"/zenitrak-console-*-win64.zip
    (cd "$WINDOWS_DIR" && cpack -G ZIP)
    local zip
    zip=$(ls "$WINDOWS_DIR"/zenitrak-console-*-win64.zip)
    packaging/windows/check-zip.sh "$zip"
    echo "$zip"
}

SMOKE_PACKAGES=(xvfb openbox xdotool imagemagick)
smoke_windows_cmd() {
    install_missing "${WINDOWS_PACKAGES[@]}" "${SMOKE_PACKAGES[@]}"
    local zip
    zip=$(ls "$WINDOWS_DIR"/zenitrak-console-*-win64.zip 2>/dev/null || true)
    [ -n "$zip" ] || zip=$(windows_cmd | tail -n 1)
    packaging/windows/smoke.sh "$zip" "$@"
}

# The tests run in a throw-away Wine prefix, stopped and removed at the end. Ends with the line
# "N passed, N failed" and fails when a test failed.
test_windows_cmd() {
    local dir=$WINDOWS_DIR
    windows_configure
    cmake --build "$dir" -j "$JOBS"
    export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all
    rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
    WINE_KEEPER_PID=
    trap 'test_windows_cleanup' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    "$dir/wine-run.sh" wineboot </dev/null >/dev/null # makes the prefix and starts Wine's services
    # A window program keeps Wine's server and desktop up from one test to the next; without one, every test
    # that makes a window waits seconds for the desktop to start again.
    "$dir/wine-run.sh" notepad </dev/null >/dev/null &
    WINE_KEEPER_PID=$!
    local status=0
    ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@" | tee "$dir/ctest.log" || status=$?
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest.log" | tail -n 1 || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        echo "$((BASH_REMATCH[2] - BASH_REMATCH[1])) passed, ${BASH_REMATCH[1]} failed"
    else
        echo "0 passed, 0 failed"
        status=1
    fi
    return $status
}
test_windows_cleanup() {
    # The keeper's shell first: it would start notepad again (and with it a new server) once Wine's server
    # is ended under it, taking that for a launch that failed.
    if [ -n "${WINE_KEEPER_PID:-}" ]; then
        kill "$WINE_KEEPER_PID" 2>/dev/null || true
        wait "$WINE_KEEPER_PID" 2>/dev/null || true
    fi
    # Wine's server writes the prefix until it has ended: wait for it before removing the prefix.
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    timeout 30 /usr/lib/wine/wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$WINEPREFIX.lock" || true
    packaging/windows/wine-leftovers.sh "$WINEPREFIX" || exit 1
}

# Debian's cross compiler and binutils, qemu-user for the tests, and what the sysroot is made with.
ARM64_PACKAGES=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user dpkg-dev debian-archive-keyring)
ARM64_DIR=build-arm64

# Prints the folder of the arm64 sysroot (made first when the cache has none for its package list).
arm64_sysroot() {
    install_missing "${ARM64_PACKAGES[@]}" >&2
    packaging/arm64/sysroot.sh
}

# Configures and builds build-arm64/ (programs, tests, benchmarks); ARM64_ROOT is the sysroot's folder. The
# package is stripped, so the build carries no debug information: Debian's -O2 without -g.
arm64_build() {
    deps
    ARM64_ROOT=$(arm64_sysroot)
    # shellcheck disable=SC2046
    cmake -S . -B "$ARM64_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-arm64.cmake" -DZK_ARM64_SYSROOT="$ARM64_ROOT/sysroot" \
        $(launcher)
    cmake --build "$ARM64_DIR" -j "$JOBS"
}

arm64_cmd() {
    install_missing "${PACKAGE_CHECK_PACKAGES[@]}"
    arm64_build
    rm -f "$ARM64_DIR"/zenitrak-console_*.deb
    (cd "$ARM64_DIR" && DPKG_ADMINDIR="$ARM64_ROOT/dpkg" cpack -G DEB)
    local deb
    deb=$(ls "$ARM64_DIR"/zenitrak-console_*_arm64.deb)
    packaging/arm64/check-deb.sh "$deb" "$ARM64_ROOT"
    lintian --fail-on error,warning "$deb"
    echo "$deb: arm64, Depends from the arm64 libraries, stripped, lintian clean, installable on bookworm arm64"
}

test_arm64_cmd() {
    arm64_build
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$ARM64_DIR" --output-on-failure -j "$JOBS" "$@"
}

cmd=${1:-build}
[ $# -gt 0 ] && shift
case "$cmd" in
    deps) deps "${FUZZ_PACKAGES[@]}" ;;
    build) deps; build ;;
    test) test_cmd "$@" ;;
    fuzz) fuzz_cmd "$@" ;;
    soak) soak_cmd "$@" ;;
    ekos) ekos_cmd "$@" ;;
    night) night_cmd "$@" ;;
    run) deps; build; exec "$BUILD_DIR/zenitrak-console" --simulate "$@" ;;
    package) package_cmd ;;
    windows) windows_cmd ;;
    smoke-windows) smoke_windows_cmd "$@" ;;
    test-windows) test_windows_cmd "$@" ;;
    arm64) arm64_cmd ;;
    test-arm64) test_arm64_cmd "$@" ;;
    *) echo "usage: $0 {deps|build|test [--asan|--tsan]|fuzz [seconds]|soak [minutes]|ekos [minutes]|night [minutes]|run|package|windows|smoke-windows|test-windows|arm64|test-arm64} [args...]" >&2; exit 2 ;;
esac
