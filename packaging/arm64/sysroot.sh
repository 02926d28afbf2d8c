#!/usr/bin/env bash
# Prints the folder of an arm64 sysroot made from Debian 12's own arm64 packages, making it first when the cache
# has none for this package list. The machine's apt sources and dpkg state are never changed: a private apt
# configuration (arm64 only, its own lists, cache and an empty status) downloads the packages with their whole
# dependency closure, and each is unpacked with dpkg -x. A multiarch install (dpkg --add-architecture) is no
# way out here: on Debian 12, qt6-base-dev:arm64 beside the amd64 one upgrades dozens of the machine's packages
# and removes libumockdev-dev.
#
# The folder (cached under ${XDG_CACHE_HOME:-~/.cache}/zenitrak/arm64-<digest>/, the digest over the package
# list and this script):
#   sysroot/   the unpacked packages, absolute symlinks made relative so they resolve inside it
#   dpkg/      a dpkg database of what was unpacked, for dpkg-shlibdeps (DPKG_ADMINDIR)
#   apt/       the private apt configuration and its bookworm arm64 package lists (APT_CONFIG=apt/apt.conf),
#              for apt-get -s install of the arm64 package
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zenitrak

log() { echo "arm64-sysroot: $*" >&2; }

# What the build links against and what the tests load under the emulator: Qt, GoogleTest, libudev, Google
# Benchmark, ERFA (the mount core), libnova (INDI's headers need it), libindi (driver and client), and
# umockdev's preload library for the kernel tests.
packages=(
    libc6-dev libstdc++-12-dev
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev
    libudev-dev
    libbenchmark-dev
    liberfa-dev libnova-dev libindi-dev
    libumockdev-dev umockdev
)

digest=$( (printf '%s\n' "${packages[@]}"; cat "$0") | sha256sum | cut -c1-12)
dir=$cache/arm64-$digest
if [ -f "$dir/ready" ]; then
    log "using $dir"
    echo "$dir"
    exit 0
fi

rm -rf "$dir.tmp"
mkdir -p "$dir.tmp/apt/lists/partial" "$dir.tmp/apt/cache/archives/partial" "$dir.tmp/apt/sources.list.d" \
    "$dir.tmp/apt/preferences.d" "$dir.tmp/sysroot"
: >"$dir.tmp/apt/status"
cat >"$dir.tmp/apt/sources.list.d/bookworm.sources" <<SOURCES
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Architectures: arm64
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Architectures: arm64
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
# The paths name the final folder: the configuration stays valid after the move below.
cat >"$dir.tmp/apt/apt.conf" <<CONF
APT::Architecture "arm64";
APT::Architectures { "arm64"; };
APT::Install-Recommends "false";
APT::Sandbox::User "root";
Dir::State "$dir/apt";
Dir::State::Lists "$dir/apt/lists";
Dir::State::Status "$dir/apt/status";
Dir::Cache "$dir/apt/cache";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$dir/apt/sources.list.d";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$dir/apt/preferences.d";
Debug::NoLocking "true";
CONF
# apt works in the final folder's paths: the temporary one stands there until it is complete.
rm -rf "$dir"
ln -s "$dir.tmp" "$dir"
export APT_CONFIG="$dir/apt/apt.conf"
log "downloading the arm64 packages of: ${packages[*]}"
apt-get -q update >&2
apt-get -q -y install --download-only "${packages[@]}" >&2
debs=("$dir.tmp"/apt/cache/archives/*.deb)
log "unpacking ${#debs[@]} packages"
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$dir.tmp/sysroot"
done

# Absolute symlinks (libz.so -> /lib/aarch64-linux-gnu/libz.so.1.2.13) would point into the build machine.
root=$dir.tmp/sysroot
find "$root" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")" "$link"
done

# The dpkg database: each package's status entry, its file list (the paths inside the sysroot, as
# dpkg-shlibdeps searches the libraries there) and its shlibs and symbols files.
"$here/dpkg-database.sh" "$dir/sysroot" "$dir.tmp/dpkg" "${debs[@]}"

rm -f "$dir.tmp"/apt/cache/archives/*.deb "$dir"
mv "$dir.tmp" "$dir"
touch "$dir/ready"
log "ready: $dir ($(du -sh "$dir/sysroot" | cut -f1))"
echo "$dir"
