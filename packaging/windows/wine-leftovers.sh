#!/usr/bin/env bash
# Lists every process still running for the Wine prefix PREFIX (Wine's server, its services, programs, and
# the shells that started them: all carry WINEPREFIX=PREFIX in their environment), ends them, and fails
# when there were any, so a run that leaves Wine behind is seen.
#
#   packaging/windows/wine-leftovers.sh PREFIX
set -uo pipefail
prefix=${1:?usage: wine-leftovers.sh PREFIX}

leftovers() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] || continue
        if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
            echo "$pid"
        fi
    done
}

found=$(leftovers)
# Our own callers (the build script itself) export the prefix too: only processes other than our ancestors
# count.
ancestors=" "
pid=$$
while [ "$pid" -gt 1 ]; do
    ancestors+="$pid "
    pid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null || echo 1)
done
left=()
for pid in $found; do
    case "$ancestors" in *" $pid "*) continue ;; esac
    left+=("$pid")
done
if [ ${#left[@]} -eq 0 ]; then
    exit 0
fi
echo "wine-leftovers: still running for $prefix:" >&2
for pid in "${left[@]}"; do
    echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
done
kill -9 "${left[@]}" 2>/dev/null || true
exit 1
