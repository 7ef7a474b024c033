#!/usr/bin/env bash
# Draws the program's icon for the desktop's larger sizes (the program's own
# 16, 32 and 48 pixel images are in resources/icons): a white desk telephone
# on a blue rounded square. Run by hand when the drawing changes; the PNG
# files beside this script are its output.
# Usage: make_icons.sh [OUTPUT_DIR]
set -euo pipefail
out=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}
blue='rgb(31,111,178)'
convert -size 256x256 xc:none \
    -fill "$blue" -draw 'roundrectangle 8,8 247,247 44,44' \
    -fill white \
    -draw 'path "M 52,108 C 52,70 204,70 204,108 L 204,122 C 204,130 196,134 188,130 L 164,120 C 158,117 156,112 156,106 L 156,98 C 140,92 116,92 100,98 L 100,106 C 100,112 98,117 92,120 L 68,130 C 60,134 52,130 52,122 Z"' \
    -draw 'path "M 92,124 L 164,124 L 196,196 C 198,202 194,206 188,206 L 68,206 C 62,206 58,202 60,196 Z"' \
    -fill "$blue" -draw 'circle 128,164 128,140' \
    -fill white -draw 'circle 128,164 128,156' \
    -depth 8 -strip "$out/parlevox_256.png"
for size in 64 128; do
    convert "$out/parlevox_256.png" -resize "${size}x$size" -depth 8 -strip "$out/parlevox_$size.png"
done
