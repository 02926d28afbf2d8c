#!/usr/bin/env bash
# Screenshots of both windows under a real window manager (Xvfb + openbox), demo mode, connected and moving:
#   docs/screenshots.sh OUT.png [scale]     scale: QT_SCALE_FACTOR (default 1)
# Needs xvfb, openbox, xdotool and imagemagick (import, convert); uses build/zenitrak-console.
set -euo pipefail
out=$(realpath -m "$1")
scale=${2:-1}
cd "$(dirname "$0")/.."
binary=$PWD/build/zenitrak-console
display=:$((90 + RANDOM % 9))
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb "$display" -screen 0 "$((1100 * scale))x$((800 * scale))x24" -dpi 96 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 &
sleep 1
(cd "$work" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$binary" --simulate >/dev/null 2>&1) &
for _ in $(seq 50); do
    window=$(xdotool search --name '^dev_int$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "no console window" >&2; exit 1; }
at() { xdotool mousemove --window "$window" $(($1 * scale)) $(($2 * scale)); }
xdotool windowmove "$window" $((40 * scale)) $((40 * scale))
sleep 0.5
at 30 286 && xdotool click --repeat 2 --delay 80 1 # "Version": reveal the terminal
sleep 0.5
at 130 84 && xdotool click 1                     # Connect
at 80 228 && xdotool click --repeat 3 1 && xdotool type 300 # mov H
at 100 314 && xdotool click 1 && xdotool type VER # the terminal's entry
at 220 340 && xdotool click 1                    # send+cr: the controller answers in the terminal
at 130 28 && xdotool click 1                     # Graph
# The graph opens over the console's centre: beside it, both show whole.
graph=
for _ in $(seq 50); do
    graph=$(xdotool search --name '^Graph$' 2>/dev/null | head -1 || true)
    [ -n "$graph" ] && break
    sleep 0.2
done
[ -n "$graph" ] || { echo "no graph window" >&2; exit 1; }
xdotool windowmove "$graph" $((330 * scale)) $((40 * scale))
sleep 30 # the graph draws once a second, a pixel for every 188 reports
import -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage "$out" # the windows, without the empty screen around them
echo "$out"
