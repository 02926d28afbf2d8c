#!/usr/bin/env bash
# A user's first run of the Windows zip, under Wine on a virtual screen with a window manager (Xvfb + openbox):
# unpack it, start zenitrak-console.exe --simulate in a fresh Wine prefix that knows nothing of the build
# (no WINEPATH: every DLL must come from the zip; the Liberation fonts stand in for the Windows fonts, see
# wine-fonts.sh), wait for the window "dev_int", reveal the terminal area, connect, type an output, open the
# graph, log the reports, and check that the logged positions move. Then a screenshot of both windows.
#   packaging/windows/smoke.sh ZIP [SCREENSHOT.png]
# Needs wine64, fonts-liberation, xvfb, openbox, xdotool and imagemagick (import).
set -euo pipefail
zip=$(realpath "$1")
shot=${2:+$(realpath -m "$2")}
work=$(mktemp -d)
display=:$((80 + RANDOM % 9))
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
cleanup() {
    kill $(jobs -p) 2>/dev/null || true
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    timeout 30 /usr/lib/wine/wineserver -w 2>/dev/null || true
    rm -rf "$work"
    "$(dirname "$0")/wine-leftovers.sh" "$WINEPREFIX" || exit 1
}
trap cleanup EXIT
trap 'echo "smoke: line $LINENO failed: $BASH_COMMAND" >&2' ERR
fail() {
    echo "smoke: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" /tmp/zk-smoke-failure.png &&
        echo "smoke: the screen at the failure: /tmp/zk-smoke-failure.png" >&2
    exit 1
}

(cd "$work" && cmake -E tar xf "$zip")
program=$(ls "$work"/zenitrak-console-*/zenitrak-console.exe)
Xvfb "$display" -screen 0 1100x800x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 &
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
"$(dirname "$0")/wine-fonts.sh"

mkdir -p "$work/run"
# Wine's own GDI rasterizer drops glyphs of some fonts (every capital "I" of the Liberation fonts: "IN" drew
# as "N", "VID" as "V D"), even with the fonts in the prefix. Under Wine the console therefore draws through
# Qt's FreeType engine, which reads the same font files; on Windows the program keeps its default engine.
(cd "$work/run" && /usr/lib/wine/wine64 "$program" --simulate -platform windows:fontengine=freetype \
    >"$work/console.out" 2>&1) &
window=
for _ in $(seq 300); do # Wine's first start in a new prefix takes a while
    window=$(xdotool search --name '^dev_int$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { cat "$work/console.out" >&2; fail "no window dev_int"; }
echo "smoke: window dev_int is up"

at() { xdotool mousemove --window "$window" "$1" "$2"; }
xdotool windowmove "$window" 40 40
sleep 1
at 30 286 && xdotool click --repeat 2 --delay 80 1 # "Version": reveal the terminal area and "Log write"
sleep 0.5
at 130 84 && xdotool click 1                                # Connect
at 80 228 && xdotool click --repeat 3 1 && xdotool type 300 # mov H
at 222 28 && xdotool click 1                                # Log write
at 130 28 && xdotool click 1                                # Graph
sleep 8 # the graph draws once a second

# The log: one line per report, "<time>, b0, ..., b7" in hexadecimal; a position report (kind 5, the first
# byte) carries RA in bytes 2-4. The positions move when two position reports differ.
log=$(ls "$work/run/"*.log 2>/dev/null | head -1 || true)
[ -n "$log" ] || fail "Log write made no log file in the working folder"
positions=$(tr -d '\r' <"$log" | awk -F', *' '$2 == "5" { print $4, $5, $6 }' | sort -u | wc -l)
[ "$positions" -ge 2 ] || fail "the logged positions do not move ($(wc -l <"$log") lines in $(basename "$log"))"
echo "smoke: connected; $(wc -l <"$log") reports logged, $positions different RA positions"

if [ -n "$shot" ]; then
    import -window root "$shot"
    echo "smoke: screenshot $shot"
fi
