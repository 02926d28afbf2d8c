#!/bin/sh
# Gives a fresh Wine prefix real fonts for the Windows user-interface font names. Without them Wine draws the
# console's captions with whatever it finds, and some of those fonts lack glyphs ("VID" shows "V D"). The
# Liberation fonts are copied into the prefix's Fonts folder and named as the replacements of the fonts that
# Windows programs and Qt ask for.
#   WINEPREFIX=... packaging/windows/wine-fonts.sh [WINE]      WINE: the wine program (default wine64)
# Needs fonts-liberation. Ends the prefix's Wine server, so that the next program reads the fonts afresh.
set -eu
wine=${1:-/usr/lib/wine/wine64}
: "${WINEPREFIX:?WINEPREFIX names the prefix}"
liberation=/usr/share/fonts/truetype/liberation
fonts=$WINEPREFIX/drive_c/windows/Fonts
[ -f "$liberation/LiberationSans-Regular.ttf" ] || {
    echo "wine-fonts: no Liberation fonts in $liberation (Debian package fonts-liberation)" >&2
    exit 1
}
mkdir -p "$fonts"
cp "$liberation"/Liberation*.ttf "$fonts/"

# Wine now and then fails to start a program just after its server was ended: a few tries, then a message.
replace() {
    for _ in 1 2 3; do
        "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$1" /d "$2" /f >/dev/null 2>&1 && return 0
        sleep 1
    done
    echo "wine-fonts: could not name $2 as the replacement of $1 in $WINEPREFIX" >&2
    return 1
}
for name in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI" "Arial" "Microsoft Sans Serif" "MS Sans Serif" \
    "Verdana"; do
    replace "$name" "Liberation Sans"
done
replace "Times New Roman" "Liberation Serif"
replace "Courier New" "Liberation Mono"
replace "Consolas" "Liberation Mono"
# Wine keeps its list of fonts while its server runs and caches it in the registry: both start afresh.
"$wine" reg delete 'HKCU\Software\Wine\Fonts\Cache' /f >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
