#!/usr/bin/env bash
# Qt for 64-bit Windows (mingw-w64), built from Debian's own qt6-base source package, the version of the
# installed qt6-base-dev, whose host tools (moc, rcc, uic) the cross build uses.
#
#   packaging/windows/build-qt.sh         prints the prefix of the cached Qt, building it first if needed
#
# The result lives under ${XDG_CACHE_HOME:-~/.cache}/zenitrak/, in a folder named after the Qt source version
# and a digest of everything that shapes the build (configure options, toolchain files, compiler version): a
# change builds afresh, an unchanged build is reused. The build installs into a temporary folder that becomes
# the cache entry only when complete, so an interrupted build never leaves a half-filled Qt behind.
# Progress goes to stderr, the prefix alone to stdout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zenitrak
jobs=${JOBS:-$(nproc)}

log() { echo "build-qt: $*" >&2; }

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%+*}
upstream=${upstream%%-*}

# Only what the console and its tests use: Core, Gui, Widgets, Test and the windows/offscreen/minimal
# platforms (offscreen needs FreeType), without the widgets and formats the program never shows (a shorter
# build). tabletevent is off
# because Debian's source lacks the tablet headers the windows platform includes; directwrite3 goes with
# direct2d (its font database is built only with it, and is not the default in this Qt).
options=(
    -xplatform win32-g++ -qt-host-path /usr
    -release -shared -nomake examples -nomake tests
    -no-opengl -no-dbus -no-pkg-config -no-libjpeg
    -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-freetype
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    -no-feature-tabletevent -no-feature-direct2d -no-feature-directwrite3
    -no-feature-graphicsview -no-feature-mdiarea -no-feature-calendarwidget -no-feature-datetimeedit
    -no-feature-dockwidget -no-feature-toolbox -no-feature-wizard -no-feature-undoview -no-feature-fontdialog
    -no-feature-colordialog -no-feature-filedialog -no-feature-columnview -no-feature-lcdnumber -no-feature-dial
    -no-feature-splashscreen -no-feature-keysequenceedit -no-feature-fontcombobox -no-feature-commandlinkbutton
    -no-feature-datawidgetmapper -no-feature-textodfwriter -no-feature-textmarkdownreader
    -no-feature-textmarkdownwriter
)
toolchains=("$root/cmake/toolchain-mingw64.cmake" "$root/cmake/toolchain-mingw64-shared.cmake")
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
digest=$( (printf '%s\n' "$version" "$compiler" "${options[@]}"; cat "${toolchains[@]}") | sha256sum | cut -c1-12)
prefix=$cache/qt-$upstream-mingw64-$digest

if [ -f "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    log "using $prefix"
    echo "$prefix"
    exit 0
fi

# One work folder for every build, so a compiler cache finds a rebuild's unchanged objects under the same paths.
work=$cache/work
mkdir -p "$work"
if [ -f "$work/src-version" ] && [ "$(cat "$work/src-version")" != "$version" ]; then
    rm -rf "$work/src" "$work/src-version"
fi

# The source through a private apt configuration: a deb-src entry of our own, lists in our own folder; the
# system's apt configuration is left as it is.
if [ ! -d "$work/src" ]; then
    apt_dir=$work/apt
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
    cat >"$apt_dir/sources.list.d/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt_options=(-o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o "Dir::Etc::SourceList=$apt_dir/none.list"
        -o "Dir::State::Lists=$apt_dir/lists" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
    log "fetching the source of qt6-base $version"
    apt-get "${apt_options[@]}" update -qq >&2
    rm -rf "$work/download" && mkdir -p "$work/download"
    (cd "$work/download" && apt-get "${apt_options[@]}" source --download-only "qt6-base=$version" >&2)
    # apt checked the files against the archive's signed index; the .dsc's own signature needs the
    # maintainers' keys, which a plain machine lacks.
    rm -rf "$work/src.tmp"
    (cd "$work/download" && dpkg-source -x ./*.dsc "$work/src.tmp" >&2)
    mv "$work/src.tmp" "$work/src"
    echo "$version" >"$work/src-version"
fi

stage=$work/install
rm -rf "$work/build" "$stage"
mkdir -p "$work/build"
log "configuring into $work/build"
# A compiler cache, where installed, only saves time on a rebuild; it does not change what is built.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
(cd "$work/build" && "$work/src/configure" -prefix "$stage" "${options[@]}" -- -G Ninja "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64-shared.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2)
log "building with $jobs jobs (about 20 minutes on 2 quiet cores)"
cmake --build "$work/build" --parallel "$jobs" >&2
cmake --install "$work/build" >&2

# Where the source comes from, for the licence texts the zip carries.
mkdir -p "$stage/licenses"
cp "$work/src/LICENSES/"*.txt "$stage/licenses/"
cp "$work/src/debian/copyright" "$stage/licenses/debian-copyright"
{
    echo "The Qt DLLs and plugins beside the program are Qt $upstream for Windows (mingw-w64, $compiler), built"
    echo "unchanged from the Debian source package qt6-base $version, under the GNU Lesser General Public"
    echo "License version 3 (LGPL-3.0-only.txt; the other texts here cover the parts Qt bundles, as listed in"
    echo "debian-copyright). The source: 'apt-get source qt6-base=$version' on Debian, or"
    echo "https://snapshot.debian.org/package/qt6-base/$version/ (the .dsc here names its files and checksums)."
    echo "Configured with: ${options[*]}"
} >"$stage/licenses/SOURCE"
cp "$work/download/"*.dsc "$stage/licenses/"

mv "$stage" "$prefix"
rm -rf "$work/build"
log "ready: $prefix"
echo "$prefix"
