#!/usr/bin/env bash
# e2e-save-and-preview.sh PROGRAM: starts the program with an image, saves
# the strip through the real save dialog by typing a name, checks the
# written pixels and that the file was handed to the desktop, then opens and
# closes the preview and quits. Runs inside xvfb-session.sh.
# With QUILLON_E2E_SHOTS set to a folder, screenshots of the board and of
# the preview are left there.
set -u
. "$(dirname "$0")/e2e-common.sh"

[ $# -eq 1 ] || fail "usage: $0 PROGRAM"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

install_recording_opener "$work"

/usr/bin/convert -size 300x200 xc:'#ff0000' "PNG32:$work/red.png" || fail "no input image"
PATH="$work/bin:$PATH" HOME="$work" start_program "$1" "$work/red.png"
main=$(find_window "Quillon GFX - v0.3")
[ -n "$main" ] || fail "no main window"
focus_window "$main"
sleep 0.5
[ -n "${QUILLON_E2E_SHOTS:-}" ] && import -window root "$QUILLON_E2E_SHOTS/board.png"

xdotool key --clearmodifiers ctrl+s
type_into_save_dialog "$main" "$work/typed-strip"

saved="$work/typed-strip.png"
for _ in $(seq 1 100); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ -s "$saved" ] || fail "no file written at $saved"
[ "$(/usr/bin/identify -format '%wx%h' "$saved")" = "320x210" ] || fail "wrong strip size"
pixel() { /usr/bin/convert "$saved" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$1+$2" +repage info:; }
[ "$(pixel 15 15)" = "255,0,0" ] || fail "image pixel is $(pixel 15 15)"
[ "$(pixel 5 5)" = "255,255,255" ] || fail "margin pixel is $(pixel 5 5)"
[ "$(pixel 319 209)" = "255,255,255" ] || fail "corner pixel is $(pixel 319 209)"
[ "$(cat "$work/opened")" = "file://$saved" ] || fail "opened $(cat "$work/opened")"

# The middle of the Preview button: x 135 + 50, y 30 + 12 below a menu bar
# of about 25 pixels.
focus_window "$main"
xdotool mousemove --window "$main" 185 $((42 + 25)) click 1
preview=$(find_window "Quillon GFX - Preview")
[ -n "$preview" ] || fail "no preview window"
sleep 0.5
[ -n "${QUILLON_E2E_SHOTS:-}" ] && import -window root "$QUILLON_E2E_SHOTS/preview.png"
xdotool windowclose "$preview" 2>/dev/null || xdotool key --window "$preview" alt+F4
for _ in $(seq 1 50); do
  xdotool search --name "^Quillon GFX - Preview\$" >/dev/null 2>&1 || break
  sleep 0.1
done

focus_window "$main"
xdotool key --clearmodifiers ctrl+q
expect_exit_zero
echo "PASS"
