#!/usr/bin/env bash
# Draws Quarn's own icons with ImageMagick (plain shapes, no outside artwork). The PNG files are
# kept in the tree; run this again only to change them: resources/icons/draw_icons.sh
set -euo pipefail
cd "$(dirname "$0")"

# 16 by 16 toolbar glyphs on a transparent background.
glyph() { # name, drawing arguments...
  local name=$1
  shift
  convert -size 16x16 xc:none "$@" "PNG32:$name.png"
}

glyph volume -fill '#6b8fb3' -stroke '#2d4f73' -draw 'rectangle 3,4 12,12' \
  -draw 'ellipse 7.5,12 4.5,2 0,180' -fill '#a9c4de' -draw 'ellipse 7.5,4 4.5,2 0,360'
glyph refresh -fill none -stroke '#2e7d32' -strokewidth 2 -draw 'arc 3,3 12,12 40,320' \
  -fill '#2e7d32' -stroke none -draw 'polygon 10,1 15,6 9,7'
glyph properties -fill white -stroke '#555555' -draw 'rectangle 3,1 12,14' \
  -stroke '#3b6ea5' -draw 'line 5,4 10,4' -draw 'line 5,7 10,7' -draw 'line 5,10 9,10'
glyph slideshow -fill '#fafafa' -stroke '#555555' -draw 'rectangle 1,2 14,13' \
  -fill '#d84315' -stroke none -draw 'polygon 6,5 6,11 11,8'
glyph views -fill '#3b6ea5' -stroke none -draw 'rectangle 2,2 6,6' -draw 'rectangle 9,2 13,6' \
  -draw 'rectangle 2,9 6,13' -draw 'rectangle 9,9 13,13'
glyph layout -fill '#e3ecf5' -stroke '#3b6ea5' -draw 'rectangle 1,2 14,13' \
  -draw 'line 5,2 5,13' -draw 'line 10,2 10,13'
glyph tile -fill '#c5d8ea' -stroke '#3b6ea5' -draw 'rectangle 1,1 9,8' -fill '#e8f0f8' \
  -draw 'rectangle 4,4 12,11' -fill white -draw 'rectangle 7,7 14,14'
glyph magnify -fill '#dfeefc' -stroke '#37474f' -strokewidth 2 -draw 'circle 6,6 6,2' \
  -draw 'line 9,9 14,14'
glyph browser -fill '#bfe1f6' -stroke '#1565c0' -draw 'circle 7.5,7.5 7.5,1' -fill none \
  -draw 'ellipse 7.5,7.5 3,6.5 0,360' -draw 'line 1,7.5 14,7.5'
glyph up -fill '#2e7d32' -stroke none -draw 'polygon 8,1 14,8 10,8 10,14 6,14 6,8 2,8'
glyph add -fill white -stroke '#555555' -draw 'rectangle 2,1 10,13' \
  -fill '#2e7d32' -stroke none -draw 'rectangle 9,6 11,15' -draw 'rectangle 6,9 14,11'
glyph news -fill '#fffde7' -stroke '#6d4c41' -draw 'rectangle 1,3 14,13' \
  -stroke '#6d4c41' -draw 'line 3,6 8,6' -draw 'line 3,9 12,9' -draw 'line 3,11 12,11' \
  -fill '#8d6e63' -draw 'rectangle 10,5 12,7'
glyph download -fill '#1565c0' -stroke none -draw 'polygon 8,14 14,7 10,7 10,1 6,1 6,7 2,7'
glyph settings -stroke '#455a64' -strokewidth 2 -draw 'line 2,4 14,4' -draw 'line 2,8 14,8' \
  -draw 'line 2,12 14,12' -fill '#ffb300' -strokewidth 1 -draw 'rectangle 9,2 11,6' \
  -draw 'rectangle 4,6 6,10' -draw 'rectangle 10,10 12,14'
glyph scan -fill '#bfe1f6' -stroke '#1565c0' -draw 'circle 6.5,6.5 6.5,1' \
  -stroke '#37474f' -strokewidth 2 -draw 'line 10,10 14,14'
glyph stop -fill '#c62828' -stroke '#7f0000' -draw 'polygon 5,1 10,1 14,5 14,10 10,14 5,14 1,10 1,5' \
  -fill white -stroke none -draw 'rectangle 4,7 11,8'

# The application's icon: a picture in a frame on a blue tile.
convert -size 64x64 xc:none -fill '#2b5797' -draw 'roundrectangle 2,2 61,61 10,10' \
  -fill white -draw 'rectangle 11,14 52,49' \
  -fill '#87c4ee' -draw 'rectangle 14,17 49,46' \
  -fill '#ffca28' -draw 'circle 40,25 40,20' \
  -fill '#43a047' -draw 'polygon 14,46 27,28 36,40 41,34 49,46' \
  PNG32:app.png

# The capture icon of the notification area: a dashed selection around a cross-hair.
convert -size 32x32 xc:none -fill '#2b5797' -draw 'roundrectangle 1,1 30,30 6,6' \
  -fill none -stroke white -strokewidth 2 -draw 'stroke-dasharray 4 3 rectangle 6,6 25,25' \
  -stroke '#ffca28' -draw 'line 16,10 16,22' -draw 'line 10,16 22,16' \
  PNG32:capture.png
