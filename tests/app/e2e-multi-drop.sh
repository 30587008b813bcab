#!/usr/bin/env bash
# e2e-multi-drop.sh PROGRAM XDND_DROP: eight files dropped at once on slot 1
# by a real XDND source fill slots 1 to 8, and all eight thumbnails show on
# screen. Runs inside xvfb-session.sh.
# With QUILLON_E2E_SHOTS set to a folder, the screenshots are left there.
set -u
. "$(dirname "$0")/e2e-common.sh"

[ $# -eq 2 ] || fail "usage: $0 PROGRAM XDND_DROP"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

colours=(ff0000 00ff00 0000ff ffff00 ff00ff 00ffff 800000 008000)
files=()
for i in "${!colours[@]}"; do
  file="$work/photo $((i + 1)).png"
  /usr/bin/convert -size 300x200 "xc:#${colours[$i]}" "PNG24:$file" || fail "no input image"
  files+=("$file")
done

HOME="$work" start_program "$1"
main=$(find_window "Quillon GFX - v0.3")
[ -n "$main" ] || fail "no main window"
# Wide enough for six slots side by side on the 1280-wide screen.
xdotool windowmove --sync "$main" 0 0 >/dev/null 2>&1
xdotool windowsize --sync "$main" 1270 500 >/dev/null 2>&1
focus_window "$main"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
# The content area starts below the menu bar (about 25 pixels); slot 1's
# view stands at 10, 10 inside the board at 5, 115.
top=$((Y + 25 + 115 + 10))
left=$((X + 5 + 10))
"$2" $((left + 100)) $((top + 60)) "${files[@]}" || fail "the drop was not taken"
sleep 1

shot="$work/shot.png"
rgb() {  # X Y: the screen pixel as rrggbb
  /usr/bin/convert "$shot" -crop "1x1+$1+$2" +repage -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}
# check_slots FIRST LAST SHIFT: slots FIRST to LAST show their thumbnails,
# the board scrolled by SHIFT pixels.
check_slots() {
  import -window root "$shot"
  [ -n "${QUILLON_E2E_SHOTS:-}" ] && cp "$shot" "$QUILLON_E2E_SHOTS/multi-drop-$1.png"
  for n in $(seq "$1" "$2"); do
    local x=$((left + 210 * (n - 1) - $3 + 100)) y=$((top + 40))
    local seen
    seen=$(rgb "$x" "$y")
    [ "$seen" = "${colours[$((n - 1))]}" ] || fail "slot $n shows $seen at $x,$y"
  done
}
check_slots 1 6 0
# Slots 7 and 8: slot 6 takes the focus by a click, and Right twice walks it
# to slot 8, the board following.
xdotool mousemove $((left + 210 * 5 + 100)) $((top + 100)) click 1
sleep 0.3
xdotool key --clearmodifiers Right Right
sleep 0.5
import -window root "$shot"
# Find how far the board moved: slot 8's colour at its place for some shift.
found=""
for shift in $(seq 0 5 4000); do
  x=$((left + 210 * 7 - shift + 100))
  [ "$x" -lt "$X" ] && break
  [ "$x" -gt $((X + 1260)) ] && continue
  if [ "$(rgb "$x" $((top + 40)))" = "${colours[7]}" ]; then found=$shift; break; fi
done
[ -n "$found" ] || fail "slot 8 is not on screen after scrolling"
check_slots 7 8 "$found"

focus_window "$main"
xdotool key --clearmodifiers ctrl+q
# The drop left unsaved work: the quit question comes; No ends the program.
sleep 1
question=$(xdotool getactivewindow 2>/dev/null)
[ -n "$question" ] && [ "$question" != "$main" ] || fail "no quit question"
xdotool key --clearmodifiers alt+n
expect_exit_zero
echo "PASS"
