#!/bin/sh
# Regenerates the application icons from the splash logo's look:
# rounded tile, 145deg green gradient, white bold "V", light-green dot.
# Needs ImageMagick 6 (convert). Run from anywhere.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

S=1024   # master size; drawn large and scaled down for clean edges
R=219    # corner radius, 18/84 of the tile like the splash logo
D=122    # dot diameter, 10/84
M=146    # dot offset from top/right, 12/84

# Three-stop palette 0% / 45% / 100% as a lookup strip.
convert -size 115x1 gradient:'#25905c'-'#1f7a4d' \
        -size 141x1 gradient:'#1f7a4d'-'#0b3d2a' +append "$tmp/clut.png"

# Gradient position along the 145deg axis, normalised like CSS
# (line length = w*|sin a| + h*|cos a|), then mapped through the palette.
convert -size 256x256 xc: -colorspace gray -fx \
  'a=145*pi/180; s=sin(a); c=-cos(a); ((i-w/2)*s+(j-h/2)*c)/(w*abs(s)+h*abs(c))+0.5' \
  "$tmp/clut.png" -clut -resize ${S}x${S} "$tmp/grad.png"

# Glyph trimmed to its ink so it is centred optically, not by font metrics.
convert -background none -fill white -font DejaVu-Sans-Bold -pointsize 560 \
  label:V -trim +repage "$tmp/v.png"
convert "$tmp/v.png" -channel RGB -fill black -colorize 100 +channel \
  -channel A -evaluate multiply 0.18 +channel \
  -bordercolor none -border 60 -blur 0x30 "$tmp/vshadow.png"

convert -size ${S}x${S} xc:none -fill white \
  -draw "roundrectangle 0,0 $((S-1)),$((S-1)) $R,$R" "$tmp/mask.png"

convert "$tmp/grad.png" \
  "$tmp/vshadow.png" -gravity center -geometry +0+24 -composite \
  "$tmp/v.png" -gravity center -geometry +0+0 -composite \
  -gravity northwest -fill '#86efac' \
  -draw "circle $((S-M-D/2)),$((M+D/2)) $((S-M-D/2+D/2)),$((M+D/2))" \
  "$tmp/mask.png" -alpha off -compose CopyOpacity -composite \
  "$tmp/master.png"

for out in 32x32:32 128x128:128 128x128@2x:256; do
  name=${out%%:*}; px=${out##*:}
  convert "$tmp/master.png" -filter Lanczos -resize ${px}x${px} \
    -define png:color-type=6 -strip "PNG32:$name.png"
done
