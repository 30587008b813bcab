#!/usr/bin/env bash
# e2e-controls.sh PROGRAM: the window's own controls shape the saved strip.
# Starts the program with an image in slot 1, drags it to slot 2, sets the
# margin to 30, chooses Vertical, gives slot 2 a legend through its menu and
# the legend box, saves as PNG through the real dialog, and checks the
# written strip: its size, the image at the margin, and the caption's ink
# below the image and nowhere else. Runs inside xvfb-session.sh.
# With QUILLON_E2E_SHOTS set to a folder, a screenshot of the board is left
# there.
set -u
. "$(dirname "$0")/e2e-common.sh"

[ $# -eq 1 ] || fail "usage: $0 PROGRAM"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

install_recording_opener "$work"

readonly margin=30
readonly image_w=300 image_h=200
/usr/bin/convert -size ${image_w}x${image_h} xc:'#ff0000' "PNG32:$work/red.png" || fail "no input image"
PATH="$work/bin:$PATH" HOME="$work" start_program "$1" "$work/red.png"
main=$(find_window "Quillon GFX - v0.3")
[ -n "$main" ] || fail "no main window"
focus_window "$main"
sleep 0.5

# Places inside the window, below a menu bar of about 25 pixels. The slot
# views stand 10 pixels into the board (x 5, y 115): slot 1's 200 x 133
# thumbnail and slot 2's tile both cover y 115 + 10 + 60.
readonly bar=25
readonly row_y=$((115 + 10 + 60 + bar))
readonly slot1_x=$((5 + 10 + 100)) slot2_x=$((5 + 220 + 100))

# Slot 1's file moves to slot 2 by the internal drag.
xdotool mousemove --window "$main" $slot1_x $row_y
xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --window "$main" $((slot1_x + step * 21)) $row_y
  sleep 0.05
done
sleep 0.3
xdotool mouseup 1
sleep 0.5

# The margin box (x 525, y 60, 40 x 25): select its text and type the margin.
xdotool mousemove --window "$main" 545 $((72 + bar)) click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 "$margin"
xdotool key --clearmodifiers Tab
# The Vertical option button (x 415, y 60).
xdotool mousemove --window "$main" 430 $((72 + bar)) click 1
sleep 0.3

# Slot 2's menu: Informations, Legend, -, Delete.
# A slow build (the sanitizers) may open the menu after the keys were sent,
# which then land elsewhere: the menu is opened again, with more time.
legend_box=""
for wait in 0.5 1.5 3; do
  xdotool mousemove --window "$main" $slot2_x $row_y click 3
  sleep "$wait"
  xdotool key --clearmodifiers Down Down Return
  legend_box=$(timeout 5 xdotool search --sync --name "^Text to print\$" 2>/dev/null | head -n 1)
  [ -n "$legend_box" ] && break
  xdotool key --clearmodifiers Escape  # whatever the keys opened instead
  sleep 0.5
done
[ -n "$legend_box" ] || fail "no legend box"
focus_window "$legend_box"
xdotool type --delay 20 "Harbour"
xdotool key --clearmodifiers Return
for _ in $(seq 1 50); do
  xdotool search --name "^Text to print\$" >/dev/null 2>&1 || break
  sleep 0.1
done
[ -n "${QUILLON_E2E_SHOTS:-}" ] && import -window root "$QUILLON_E2E_SHOTS/controls.png"

focus_window "$main"
xdotool key --clearmodifiers ctrl+s
type_into_save_dialog "$main" "$work/controls"
saved="$work/controls.png"
for _ in $(seq 1 100); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ -s "$saved" ] || fail "no file written at $saved"

# One image, so the vertical strip is the margin plus the image wide; it is
# the margin, the image and the margin high, plus the caption's band below
# the image (a line of 12-pixel text plus the margin).
size=$(/usr/bin/identify -format '%w %h' "$saved")
width=${size% *}
height=${size#* }
[ "$width" -eq $((margin + image_w)) ] || fail "strip width $width"
plain_h=$((margin + image_h + margin))
[ "$height" -gt $((plain_h + 12)) ] && [ "$height" -le $((plain_h + 12 * 2 + margin)) ] ||
  fail "strip height $height"

pixel() { /usr/bin/convert "$saved" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$1+$2" +repage info:; }
# darkest W H X Y: the lowest grey level (0-255) in that rectangle.
darkest() {
  /usr/bin/convert "$saved" -crop "$1x$2+$3+$4" +repage -colorspace Gray -format "%[fx:int(255*minima)]" info:
}
[ "$(pixel $margin $margin)" = "255,0,0" ] || fail "image corner is $(pixel $margin $margin)"
[ "$(pixel $((margin + image_w - 1)) $((margin + image_h - 1)))" = "255,0,0" ] ||
  fail "image end is $(pixel $((margin + image_w - 1)) $((margin + image_h - 1)))"
[ "$(pixel $((margin - 1)) $((margin - 1)))" = "255,255,255" ] || fail "margin is not background"

# The caption: dark ink in the band below the image, within its columns.
below=$((margin + image_h))
[ "$(darkest $image_w $((height - below)) $margin $below)" -lt 128 ] || fail "no ink below image 2"
# No ink anywhere else: the left margin and the rows above the image.
[ "$(darkest $margin "$height" 0 0)" -eq 255 ] || fail "ink in the left margin"
[ "$(darkest "$width" $margin 0 0)" -eq 255 ] || fail "ink above the image"

focus_window "$main"
xdotool key --clearmodifiers ctrl+q
expect_exit_zero
echo "PASS"
