#!/usr/bin/env bash
# Draws the demo installation's artwork with ImageMagick: the 645x510
# background, the five button pictures cut to their places on it, and the
# icon. The results are committed; run this only to change them.
# Needs imagemagick and fonts-urw-base35.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/launcherData
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

W=645; H=510
F=/usr/share/fonts/opentype/urw-base35

# Night sky with a warm glow over the horizon, stars and a moon.
convert -size ${W}x${H} gradient:'#05070f'-'#2a1733' base.png
convert -size 600x600 radial-gradient:'#b4541f'-black -resize 1200x420! glow.png
convert base.png glow.png -geometry -280+210 -compose screen -composite l1.png
convert -size ${W}x${H} xc:black -seed 11 +noise Random -channel R -separate +channel -threshold 99.75% \
  \( -size ${W}x${H} gradient:white-black \) -compose multiply -composite stars.png
convert l1.png stars.png -compose screen -composite l2.png
convert -size ${W}x${H} xc:black -fill '#fff3c8' -draw "circle 585,62 585,84" -blur 0x18 \
  -evaluate multiply 0.9 halo.png
convert l2.png halo.png -compose screen -composite \
  -fill '#f6eed2' -draw "circle 585,62 585,82" \
  -fill '#e5d9b4' -draw "circle 578,57 578,61" -draw "circle 592,70 592,73" l3.png

# Mountains, the sea with the moon's glitter, a castle on a cliff.
convert l3.png -fill '#241732' -draw "polygon 0,372 60,330 120,350 190,306 250,342 320,298 380,334 450,312 520,346 590,318 645,336 645,510 0,510" l4.png
convert l4.png -fill '#130d1e' -draw "polygon 0,420 645,408 645,510 0,510" l5.png
convert -size ${W}x${H} xc:black -fill '#c9b27a' -draw "rectangle 555,442 615,443" \
  -draw "rectangle 566,452 604,453" -draw "rectangle 548,464 622,465" \
  -draw "rectangle 572,476 598,477" -draw "rectangle 558,490 612,491" -blur 0x1.2 glitter.png
convert l5.png glitter.png -compose screen -composite l6.png
convert l6.png -fill '#07050b' -draw "polygon 0,478 50,468 110,462 170,466 230,476 290,492 330,510 0,510" \
  -draw "rectangle 70,430 90,470" -draw "polygon 66,430 80,410 94,430" \
  -draw "rectangle 96,446 176,468" -draw "rectangle 124,418 144,446" -draw "polygon 120,418 134,394 148,418" \
  -draw "rectangle 182,440 198,470" -draw "polygon 178,440 190,424 202,440" \
  -draw "rectangle 96,440 102,446" -draw "rectangle 108,440 114,446" \
  -draw "rectangle 158,440 164,446" -draw "rectangle 170,440 176,446" \
  -fill '#f0b04a' -draw "rectangle 132,426 136,432" -draw "rectangle 78,440 81,445" \
  -draw "rectangle 188,450 191,455" l7.png

# Dark panels under the text panes and the buttons, and the title.
convert l7.png \( -size ${W}x${H} xc:none -fill '#00000090' -stroke '#b8924a' -strokewidth 1.5 \
   -draw "roundrectangle 32,76 468,404 10,10" -draw "roundrectangle 492,158 638,304 10,10" \) \
  -compose over -composite l8.png
convert l8.png -font $F/C059-Bold.otf -pointsize 46 -gravity north \
  -fill '#000000a0' -annotate +3+16 'Brindleshore' \
  -fill '#e8c36a' -stroke '#6b4a14' -strokewidth 1 -annotate +0+13 'Brindleshore' \
  -font $F/C059-Italic.otf -pointsize 13 -stroke none -fill '#c9b58a' \
  -annotate +0+61 'Tales of the Shrouded Coast' background.png
convert background.png -quality 90 "$out/background.jpg"

# button NAME X Y W H TOP BOTTOM LABEL POINTSIZE: a rounded plate drawn over
# the part of the background where the window places the button.
button() {
  local name=$1 x=$2 y=$3 w=$4 h=$5 top=$6 bottom=$7 label=$8 size=$9
  convert background.png -crop ${w}x${h}+${x}+${y} +repage \
    \( -size ${w}x${h} gradient:"$top"-"$bottom" \
       \( -size ${w}x${h} xc:black -fill white -draw "roundrectangle 0,0 $((w-1)),$((h-1)) 6,6" \) \
       -alpha off -compose copy_opacity -composite \) -compose over -composite \
    -fill none -stroke '#e2bd6e' -strokewidth 1 -draw "roundrectangle 0.5,0.5 $((w-1)).5,$((h-1)).5 6,6" \
    -stroke '#ffffff30' -draw "line 6,2 $((w-7)),2" \
    -font $F/C059-Bold.otf -pointsize "$size" -gravity center -stroke none \
    -fill '#00000099' -annotate +1+2 "$label" -fill '#f4dc9a' -annotate +0+1 "$label" \
    -quality 92 "$out/$name.jpg"
}
button launch      502 170 126 26 '#7a5526' '#3a240e' 'Play' 15
button update      502 200 126 26 '#4b3a26' '#22180c' 'Update' 14
button news        502 233 126 26 '#4b3a26' '#22180c' 'News' 14
button exit        502 265 126 26 '#4b3a26' '#22180c' 'Exit' 14
button updateAvail 520 365 112 30 '#3f7a2a' '#173510' 'Update available!' 11

# The window icon: a gold initial under the moon.
convert -size 64x64 xc:none -fill '#1a1226' -stroke '#d9b36a' -strokewidth 2 \
  -draw "roundrectangle 1,1 62,62 12,12" -stroke none -fill '#f6eed2' -draw "circle 47,16 47,23" \
  -font $F/C059-Bold.otf -pointsize 44 -gravity center -fill '#e8c36a' -annotate +0+4 'B' \
  -define png:exclude-chunk=date,time "$out/icon.png"
