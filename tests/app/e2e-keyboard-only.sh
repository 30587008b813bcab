#!/usr/bin/env bash
# e2e-keyboard-only.sh PROGRAM: a strip made from start-up with the keyboard
# alone, no pointer event sent. The focus starts on slot 1, whose menu
# (Enter) loads three files through the real dialog; Ctrl+Right swaps the
# first two, Delete empties slot 3 and Ctrl+Z brings it back, F2 gives slot
# 2 a legend, Ctrl+S saves. The written strip shows the files in their new
# order with the caption under the second. Runs inside xvfb-session.sh.
# With QUILLON_E2E_SHOTS set to a folder, a screenshot is left there.
set -u
. "$(dirname "$0")/e2e-common.sh"

[ $# -eq 1 ] || fail "usage: $0 PROGRAM"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

install_recording_opener "$work"
# The open dialog starts in the user's pictures folder.
mkdir -p "$work/Pictures"
/usr/bin/convert -size 300x200 xc:'#ff0000' "PNG24:$work/Pictures/a.png" || fail "no input image"
/usr/bin/convert -size 100x200 xc:'#00ff00' "PNG24:$work/Pictures/b.png" || fail "no input image"
/usr/bin/convert -size 200x200 xc:'#0000ff' "PNG24:$work/Pictures/c.png" || fail "no input image"
PATH="$work/bin:$PATH" HOME="$work" XDG_PICTURES_DIR="$work/Pictures" start_program "$1"
main=$(find_window "Quillon GFX - v0.3")
[ -n "$main" ] || fail "no main window"
focus_window "$main"
sleep 0.5

# wait_for_window TITLE: the id of the window so titled, up to 10 s.
wait_for_window() { timeout 10 xdotool search --sync --name "^$1\$" 2>/dev/null | head -n 1; }
# wait_gone TITLE: until no window has that title, up to 5 s.
wait_gone() {
  for _ in $(seq 1 50); do
    xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "$1 stayed open"
}
keys() { xdotool key --clearmodifiers "$@"; sleep 0.3; }

# visible_windows: how many of the program's windows are shown (a popup
# menu is one of them).
visible_windows() { xdotool search --onlyvisible --class quillon 2>/dev/null | wc -l; }

# No Tab: Enter opens slot 1's menu; its third entry is Load Images... The
# arrows wait for the menu to show, as a user's eyes do: sent before it is
# up, they would move the focus on the board instead.
shown=$(visible_windows)
keys Return
for _ in $(seq 1 100); do [ "$(visible_windows)" -gt "$shown" ] && break; sleep 0.1; done
[ "$(visible_windows)" -gt "$shown" ] || fail "no slot menu"
keys Down Down Down Return
dialog=$(wait_for_window "Load Images")
[ -n "$dialog" ] || fail "no open dialog"
focus_window "$dialog"
sleep 0.5
xdotool type --delay 20 '"a.png" "b.png" "c.png"'
keys Return
wait_gone "Load Images"
focus_window "$main"
sleep 0.5

keys ctrl+Right      # slot 1 and slot 2 change places; the focus is on slot 2
keys Right Delete    # slot 3 emptied ...
keys ctrl+z          # ... and back
keys Left F2
legend_box=$(wait_for_window "Text to print")
[ -n "$legend_box" ] || fail "no legend box"
focus_window "$legend_box"
xdotool type --delay 20 "Harbour"
keys Return
wait_gone "Text to print"
[ -n "${QUILLON_E2E_SHOTS:-}" ] && import -window root "$QUILLON_E2E_SHOTS/keyboard-only.png"

focus_window "$main"
keys ctrl+s
type_into_save_dialog "$main" "$work/keys"
saved="$work/keys.png"
for _ in $(seq 1 100); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ -s "$saved" ] || fail "no file written at $saved"

# b (100 wide), a (300) and c (200), 10 apart, with the caption's band
# under the row of images.
size=$(/usr/bin/identify -format '%w %h' "$saved")
width=${size% *}
height=${size#* }
[ "$width" -eq $((10 + 100 + 10 + 300 + 10 + 200 + 10)) ] || fail "strip width $width"
[ "$height" -gt $((10 + 200 + 10 + 12)) ] || fail "strip height $height"
pixel() { /usr/bin/convert "$saved" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$1+$2" +repage info:; }
[ "$(pixel 10 10)" = "0,255,0" ] || fail "slot 1 shows $(pixel 10 10)"
[ "$(pixel 120 10)" = "255,0,0" ] || fail "slot 2 shows $(pixel 120 10)"
[ "$(pixel 430 10)" = "0,0,255" ] || fail "slot 3 shows $(pixel 430 10)"
darkest() {
  /usr/bin/convert "$saved" -crop "$1x$2+$3+$4" +repage -colorspace Gray -format "%[fx:int(255*minima)]" info:
}
[ "$(darkest 300 $((height - 210)) 120 210)" -lt 128 ] || fail "no caption under slot 2"
[ "$(darkest 100 $((height - 210)) 10 210)" -eq 255 ] || fail "ink under slot 1"

focus_window "$main"
keys ctrl+q
expect_exit_zero
echo "PASS"
