#!/usr/bin/env bash
# The INDI control panel of KStars driving the simulated mount through indi_zenitrak_telescope, under a real
# window manager (Xvfb + openbox), tracking on M31 after a sync on Mirach:
#   docs/screenshot-kstars.sh OUT.png
# Needs kstars, xvfb, openbox, xdotool, imagemagick and indi-bin; uses build/indi_zenitrak_telescope. Runs
# in a HOME of its own with a calibrated [mount] section (one calibration of the simulated mount first).
set -euo pipefail
out=$(realpath -m "$1")
cd "$(dirname "$0")/.."
export PATH=$PWD/build:$PATH
display=:$((80 + RANDOM % 9))
port=$((7700 + RANDOM % 200))
work=$(mktemp -d)
export HOME=$work
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
P="-p $port"
mkdir -p "$HOME/.config"
printf '[General]\nRunStartupWizard=false\n' >"$HOME/.config/kstarsrc"

indiserver -p "$port" indi_zenitrak_telescope >"$work/indiserver.log" 2>&1 &
sleep 1
indi_setprop $P "Zenitrak Mount.SIMULATION.ENABLE=On"
indi_setprop $P "Zenitrak Mount.CONNECTION.CONNECT=On"
indi_eval $P -t 10 -w '"Zenitrak Mount.CONNECTION.CONNECT"==1'
indi_setprop $P "Zenitrak Mount.GEOGRAPHIC_COORD.LAT;LONG;ELEV=48.2;16.4;200"
indi_setprop $P "Zenitrak Mount.MOUNT_CALIBRATE.CALIBRATE=On"
indi_eval $P -t 90 -w '"Zenitrak Mount.MOUNT_CALIBRATE._STATE"==1'

Xvfb "$display" -screen 0 1400x900x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 &
# KStars on a session bus of its own (ended with the rest); once it runs, it is told over D-Bus to connect to
# the indiserver.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
bus_address=$(echo "$bus" | head -1)
bus_pid=$(echo "$bus" | tail -1)
trap 'kill $(jobs -p) "$bus_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export DBUS_SESSION_BUS_ADDRESS=$bus_address
kstars >/dev/null 2>&1 &
for _ in $(seq 120); do
    dbus-send --session --print-reply --dest=org.kde.kstars --type=method_call /KStars/INDI \
        org.kde.kstars.INDI.connect string:localhost int32:"$port" >/dev/null 2>&1 && break
    sleep 1
done
for _ in $(seq 150); do
    panel=$(xdotool search --name '^INDI Control Panel' 2>/dev/null | head -1 || true)
    [ -n "$panel" ] && break
    sleep 1
done
[ -n "$panel" ] || { echo "the INDI control panel did not open" >&2; exit 1; }
for name in 'Startup Wizard' 'KDE Wallet Service'; do
    for window in $(xdotool search --name "$name" 2>/dev/null || true); do xdotool windowclose "$window" || true; done
done

indi_setprop $P "Zenitrak Mount.ON_COORD_SET.SYNC=On"
indi_setprop $P "Zenitrak Mount.EQUATORIAL_EOD_COORD.RA;DEC=1.1785;35.74"
sleep 0.5
indi_setprop $P "Zenitrak Mount.ON_COORD_SET.TRACK=On"
indi_setprop $P "Zenitrak Mount.EQUATORIAL_EOD_COORD.RA;DEC=0.7273;41.41"
indi_eval $P -t 60 -w '"Zenitrak Mount.EQUATORIAL_EOD_COORD._STATE"==1'

xdotool windowactivate --sync "$panel" 2>/dev/null || true
xdotool windowsize "$panel" 1000 760
xdotool windowmove "$panel" 20 20
sleep 2
import -window "$panel" "$out"
convert "$out" -strip "$out"
# KStars, the X server and the session bus go with the trap.
echo "$out"
