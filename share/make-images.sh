#!/bin/sh
# Draws the pictures of the exported site into xslt/ with ImageMagick's
# convert (Debian package imagemagick). Run by hand after changing a picture;
# the results are kept in the repository.
set -eu
cd "$(dirname "$0")/xslt"
CONVERT=/usr/bin/convert

# Small icons are drawn four times larger and scaled down, so their edges stay smooth.
icon() {
  out=$1
  shift
  $CONVERT -size 64x64 xc:none "$@" -resize 16x16 "$out"
}

# Header: a dark teal band with a few soft rings.
$CONVERT -size 160x1600 gradient:'#0a2a35'-'#0f6b6e' -rotate 90 \
  -fill none -stroke 'rgba(255,255,255,0.07)' -strokewidth 18 \
  -draw 'circle 1380,40 1380,230' -draw 'circle 1180,170 1180,300' -draw 'circle 260,-60 260,90' \
  -quality 82 banner.jpg

# Group headers: a light band, green-grey for a healthy group, rose for one with errors.
$CONVERT -size 44x400 gradient:'#ffffff'-'#eef5f1' -rotate 90 -quality 85 block.jpg
$CONVERT -size 44x400 gradient:'#ffffff'-'#fbeceb' -rotate 90 -quality 85 block_err.jpg

# Status: a green tick, a red cross, a grey question mark.
icon status_ok.gif -fill '#188038' -draw 'circle 32,32 32,2' \
  -fill none -stroke white -strokewidth 9 -draw 'polyline 17,33 28,44 48,21'
icon status_err.gif -fill '#c5221f' -draw 'circle 32,32 32,2' \
  -stroke white -strokewidth 9 -draw 'line 21,21 43,43' -draw 'line 43,21 21,43'
icon status_query.gif -fill '#80868b' -draw 'circle 32,32 32,2' \
  -fill white -font DejaVu-Sans-Bold -pointsize 44 -gravity center -annotate +0+2 '?'

# State: running, stopped, on hold.
icon st_start.gif -fill '#188038' -draw 'polygon 16,8 56,32 16,56'
icon st_stop.gif -fill '#80868b' -draw 'roundrectangle 12,12 52,52 6,6'
icon st_hold.gif -fill '#e37400' -draw 'roundrectangle 12,10 27,54 3,3' -draw 'roundrectangle 37,10 52,54 3,3'
