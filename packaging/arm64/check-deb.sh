#!/usr/bin/env bash
# Checks that a cross-built package is right, not only present: its architecture is arm64, its Depends come
# from the arm64 libraries (dpkg-shlibdeps can leave the field empty and still succeed), every program in it
# is an arm64 ELF stripped by the arm64 strip, and apt would install it on bookworm arm64 (a simulated install
# against the sysroot's arm64 package lists, nothing installed before it).
# usage: check-deb.sh DEB SYSROOT_FOLDER   (the folder packaging/arm64/sysroot.sh printed)
set -euo pipefail
deb=$(realpath "$1")
root=$2

fail() {
    echo "check-deb: $deb: $*" >&2
    exit 1
}

architecture=$(dpkg-deb -f "$deb" Architecture)
[ "$architecture" = arm64 ] || fail "Architecture is \"$architecture\", not arm64"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "no Depends: dpkg-shlibdeps found none of the programs' libraries"
names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g')
for library in libc6 libqt6core6 libqt6widgets6 libudev1; do
    grep -qx "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
programs=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    programs=$((programs + 1))
    machine=$(aarch64-linux-gnu-readelf -h "$file" | sed -n 's/^ *Machine: *//p')
    [ "$machine" = AArch64 ] || fail "${file#"$contents"} is built for $machine"
    if aarch64-linux-gnu-readelf -S "$file" | grep -qE '\.symtab|\.debug_info'; then
        fail "${file#"$contents"} is not stripped"
    fi
done < <(find "$contents" -type f -print0)
[ "$programs" -gt 0 ] || fail "no program inside"

APT_CONFIG="$root/apt/apt.conf" apt-get -s -q install "$deb" >"$contents/apt.log" 2>&1 ||
    fail "apt-get -s install against bookworm arm64 failed: $(tail -n 20 "$contents/apt.log")"
grep -q "^Inst zenitrak-console " "$contents/apt.log" || fail "apt would not install it: $(tail -n 20 "$contents/apt.log")"
echo "check-deb: $(basename "$deb"): arm64, $programs stripped arm64 programs, Depends: $depends"
echo "check-deb: apt-get -s install on bookworm arm64: $(grep -c '^Inst ' "$contents/apt.log") packages to install"
