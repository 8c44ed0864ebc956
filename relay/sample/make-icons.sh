#!/usr/bin/env bash
# Draws the sample sites' icons (a 28 x 28 list icon and a 100 x 28 title icon each).
# The PNGs are committed; run this again only to change them. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/icons"
convert=/usr/bin/convert
font=DejaVu-Sans-Bold
draw() { # id colour letter label
  "$convert" -size 28x28 xc:none -fill "$2" -draw "roundrectangle 0,0 27,27 6,6" \
    -font "$font" -pointsize 18 -fill white -gravity center -annotate +0+0 "$3" -strip -depth 8 "PNG32:$1.png"
  "$convert" -size 100x28 xc:none -fill "$2" -draw "roundrectangle 0,0 99,27 6,6" \
    -font "$font" -pointsize 13 -fill white -gravity center -annotate +0+0 "$4" -strip -depth 8 "PNG32:$1-wide.png"
}
draw lenspool '#2a7ab8' L Lenspool
draw inkwell '#7a3fa0' I Inkwell
draw reelbox '#c0392b' R Reelbox
draw tagtide '#16a085' T Tagtide
draw snapline '#d68910' S Snapline
