#!/usr/bin/env bash
# Writes a dpkg database that describes packages unpacked into a sysroot, for dpkg-shlibdeps
# (DPKG_ADMINDIR=ADMINDIR): each package's status entry, its file list with the sysroot in front of every
# path (dpkg-shlibdeps finds the libraries there and asks which package owns them) and its shlibs and symbols.
# usage: dpkg-database.sh SYSROOT ADMINDIR DEB...
set -euo pipefail
sysroot=$1
admin=$2
shift 2

rm -rf "$admin"
mkdir -p "$admin/info" "$admin/updates"
printf 'amd64\narm64\n' >"$admin/arch"
echo 1 >"$admin/info/format"
: >"$admin/status"
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
for deb in "$@"; do
    package=$(dpkg-deb -f "$deb" Package)
    architecture=$(dpkg-deb -f "$deb" Architecture)
    # dpkg names the files of a Multi-Arch: same package with its architecture.
    name=$package
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && name=$package:$architecture
    dpkg-deb -f "$deb" | sed '/^Status:/d; /^Package:/a Status: install ok installed' >>"$admin/status"
    echo >>"$admin/status"
    # Names as dpkg keeps them: "./usr/lib/x" -> "<sysroot>/usr/lib/x"; a symlink's target left out.
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' -e "s|^|$sysroot|" \
        >"$admin/info/$name.list"
    rm -rf "$control/c"
    dpkg-deb -e "$deb" "$control/c"
    for file in shlibs symbols; do
        if [ -f "$control/c/$file" ]; then cp "$control/c/$file" "$admin/info/$name.$file"; fi
    done
done
