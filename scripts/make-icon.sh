#!/usr/bin/env bash
# Draws the window icon src/kelvora/assets/app.png (a green marker dot on a dark rounded
# square) with ImageMagick. Run by hand when the mark changes; the result is committed.
set -euo pipefail
out="$(dirname "$0")/../src/kelvora/assets/app.png"
convert -size 256x256 xc:none \
  -fill '#14181d' -stroke '#2b3138' -strokewidth 6 -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill none -stroke '#4cc9f0' -strokewidth 8 -draw 'circle 128,128 128,44' \
  -fill '#3ddc84' -stroke none -draw 'circle 128,128 128,66' \
  -fill '#8ff0b8' -draw 'circle 110,108 110,96' \
  -strip "PNG32:$out"
