#!/usr/bin/env bash
# Zenitrak Console build helper.
#   ./build.sh deps            install the Debian packages the build and the tests need (when any is missing)
#   ./build.sh build           configure and build into build/
#   ./build.sh test [ctest..]  deps, build, then the whole suite through ctest (offscreen Qt)
#   ./build.sh run [args..]    deps, build, then start the console with the given arguments
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev googletest
    libudev-dev
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

deps() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

build() {
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
    cmake --build "$BUILD_DIR" -j "$JOBS"
}

run_tests() {
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
}

cmd=${1:-build}
[ $# -gt 0 ] && shift
case "$cmd" in
    deps) deps ;;
    build) deps; build ;;
    test) deps; build; run_tests "$@" ;;
    run) deps; build; exec "$BUILD_DIR/zenitrak-console" "$@" ;;
    *) echo "usage: $0 {deps|build|test|run} [args...]" >&2; exit 2 ;;
esac
