#!/bin/sh
# Recreates the binary embedded files in resources/mydb/: the point-of-interest
# icon, the blinking alarm marker, the picture page's background and the two
# sounds. The outputs are committed, so the build needs neither ImageMagick nor
# sox; run this only after changing a drawing or a sound here.
#
# usage: tools/make-resources.sh [output folder]   (default: resources/mydb)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../resources/mydb"}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for tool in convert sox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "make-resources: $tool is needed" >&2; exit 1; }
done

# poi.ico: a blue map pin with a white dot, 32x32 with transparency.
convert -size 32x32 xc:none \
    -fill '#1e6fd9' -stroke '#0b3d91' -strokewidth 1.5 \
    -draw "path 'M 16,30 L 7.5,18 A 10,10 0 1,1 24.5,18 Z'" \
    -fill white -stroke none -draw "circle 16,12 16,8" \
    "$out/poi.ico"

# alarm.gif: a red warning marker that blinks (two frames, 0.4 s each).
convert -size 24x24 xc:none \
    -fill '#e01b1b' -stroke '#7a0000' -strokewidth 1.5 -draw "circle 12,12 12,2" \
    -fill white -stroke none -draw "rectangle 10.5,6 13.5,14" -draw "rectangle 10.5,16 13.5,19" \
    "$tmp/on.gif"
convert -size 24x24 xc:none \
    -fill '#ffb3b3' -stroke '#e01b1b' -strokewidth 1.5 -draw "circle 12,12 12,2" \
    -fill '#e01b1b' -stroke none -draw "rectangle 10.5,6 13.5,14" -draw "rectangle 10.5,16 13.5,19" \
    "$tmp/off.gif"
convert -delay 40 -loop 0 -dispose background "$tmp/on.gif" "$tmp/off.gif" "$out/alarm.gif"

# bg.jpg: a quiet blue-grey gradient behind the pictures (tiled by the style sheet).
convert -size 32x600 gradient:'#f4f7fb-#c8d5e4' -strip -quality 80 "$out/bg.jpg"

# alarm.wav: four sharp beeps in one second (11025 Hz, mono, 16 bit).
sox -D -n -r 11025 -c 1 -b 16 "$out/alarm.wav" \
    synth 0.18 square 950 vol 0.3 fade t 0.005 0.18 0.01 pad 0 0.07 repeat 3

# online.wav: a soft rising two-note chime, one second.
sox -D -n -r 11025 -c 1 -b 16 "$tmp/n1.wav" synth 0.45 sine 784 vol 0.4 fade t 0.01 0.45 0.3
sox -D -n -r 11025 -c 1 -b 16 "$tmp/n2.wav" synth 0.55 sine 1047 vol 0.4 fade t 0.01 0.55 0.45
sox -D "$tmp/n1.wav" "$tmp/n2.wav" "$out/online.wav"

ls -l "$out/poi.ico" "$out/alarm.gif" "$out/bg.jpg" "$out/alarm.wav" "$out/online.wav"
