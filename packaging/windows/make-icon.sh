#!/usr/bin/env bash
# Remakes zenitrak-console.ico (the Windows program's icon) from the desktop icon, at the sizes Explorer and
# the task bar ask for. Needs ImageMagick with SVG support (Debian: imagemagick, librsvg2-2).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
convert-im6.q16 -background none "$here/../desktop/zenitrak-console.svg" -depth 8 \
    -define icon:auto-resize=256,64,48,32,24,16 "$here/zenitrak-console.ico"
