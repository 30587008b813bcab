#!/usr/bin/env bash
# e2e-heic-drop.sh PROGRAM XDND_DROP: a phone's HEIC photo dropped on slot 1
# by a real XDND source loads: the status field says so, the slot's name
# gives its size, and its thumbnail shows the photo's colour. libheif is
# opened only now, at the first such file. The status and the name are read
# through AT-SPI, in a D-Bus session of its own. Runs inside xvfb-session.sh.
# With QUILLON_E2E_SHOTS set to a folder, the screenshot is left there.
set -u
here=$(dirname "$0")
. "$here/e2e-common.sh"

[ $# -eq 2 ] || fail "usage: $0 PROGRAM XDND_DROP"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${QUILLON_IN_DBUS_SESSION:-}" ]; then
  QUILLON_IN_DBUS_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

colour=3366cc
/usr/bin/convert -size 300x200 "xc:#$colour" "PNG24:$work/flat.png" || fail "no input image"
heif-enc -q 95 -p chroma=444 "$work/flat.png" -o "$work/photo.heic" >/dev/null ||
  fail "heif-enc made no HEIC"

HOME="$work" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 start_program "$1"
main=$(find_window "Quillon GFX - v0.3")
[ -n "$main" ] || fail "no main window"
xdotool windowmove --sync "$main" 0 0 >/dev/null 2>&1
xdotool windowsize --sync "$main" 1270 500 >/dev/null 2>&1
focus_window "$main"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
# The content area starts below the menu bar (about 25 pixels); slot 1's
# view stands at 10, 10 inside the board at 5, 115.
top=$((Y + 25 + 115 + 10))
left=$((X + 5 + 10))
"$2" $((left + 100)) $((top + 60)) "$work/photo.heic" || fail "the drop was not taken"

/usr/bin/python3 "$here/atspi-slot-names.py" "Image: $work/photo.heic Loaded" \
  "Slot 1: photo.heic, 300 x 200" || fail "the status or the slot does not say the photo loaded"

shot="$work/shot.png"
import -window root "$shot"
[ -n "${QUILLON_E2E_SHOTS:-}" ] && cp "$shot" "$QUILLON_E2E_SHOTS/heic-drop.png"
seen=$(/usr/bin/convert "$shot" -crop "1x1+$((left + 100))+$((top + 40))" +repage -depth 8 txt:- |
  sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p')
[ -n "$seen" ] || fail "no pixel read from the screenshot"
# HEVC at quality 95 moves a flat colour by a few levels.
for shift in 16 8 0; do
  want=$(((0x$colour >> shift) & 255)) got=$(((0x$seen >> shift) & 255))
  [ $((want - got)) -le 6 ] && [ $((got - want)) -le 6 ] ||
    fail "slot 1's thumbnail shows #$seen, not about #$colour"
done

focus_window "$main"
xdotool key --clearmodifiers ctrl+q
sleep 1
question=$(xdotool getactivewindow 2>/dev/null)
[ -n "$question" ] && [ "$question" != "$main" ] || fail "no quit question"
xdotool key --clearmodifiers alt+n
expect_exit_zero
echo "PASS"
