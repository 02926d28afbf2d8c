#!/usr/bin/env bash
# Checks a Windows zip before it leaves the machine: it unpacks to one folder holding the programs, README,
# LICENSE and Qt's licence texts; every DLL that a program or DLL in it loads is either in that folder or one
# of the system's own (those Wine provides as built-ins, and the API sets the loader resolves); the console
# carries its version and manifest.
#   packaging/windows/check-zip.sh build-windows/zenitrak-console-<version>-win64.zip
set -euo pipefail
zip=$(realpath "$1")
objdump=x86_64-w64-mingw32-objdump
system_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
top=$(find "$work" -mindepth 1 -maxdepth 1)
name=$(basename "$zip" .zip)
failed=0
fail() {
    echo "check-zip: $*" >&2
    failed=1
}

[ "$top" = "$work/$name" ] || fail "the zip must hold the one folder $name, not: $(basename -a $top)"
for file in zenitrak-console.exe zenitrak-cli.exe platforms/qwindows.dll README.md LICENSE licenses/qt/SOURCE; do
    [ -f "$top/$file" ] || fail "missing $file"
done

# Every import, by name, against the folder's own DLLs and the system's (Windows names ignore case).
mapfile -t binaries < <(find "$top" -iname '*.exe' -o -iname '*.dll')
shipped=$(find "$top" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
for binary in "${binaries[@]}"; do
    while read -r dll; do
        lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
        grep -qxF "$lower" <<<"$shipped" && continue
        [ -e "$system_dlls/$lower" ] && continue
        [[ $lower == api-ms-win-* || $lower == ext-ms-win-* ]] && continue # API sets: the loader maps them
        fail "${binary#"$top"/} loads $dll, which is neither in the zip nor a system DLL"
    done < <("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done

# The version resource (UTF-16 strings) and the manifest (UTF-8), as the console's resources hold them.
x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc "$top/zenitrak-console.exe" "$work/resources"
version=${name#zenitrak-console-}
version=${version%-win64}
strings -el "$work/resources" | grep -qx "$version" || fail "the console has no version resource for $version"
strings -el "$work/resources" | grep -qx "Zenitrak Console" || fail "the console's version resource has no product name"
grep -q "PerMonitorV2" "$work/resources" || fail "the console's manifest does not declare per-monitor DPI awareness"

if [ $failed -ne 0 ]; then
    exit 1
fi
echo "check-zip: $(basename "$zip"): ${#binaries[@]} programs and DLLs, every import found"
