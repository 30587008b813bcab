#!/usr/bin/env bash
# e2e-fitted-preview.sh PROGRAM: starts the program with eight photos of
# 4000 x 3000 (a 32090 x 3010 strip, 386 MB at full size), opens the
# preview, fits it (Ctrl+0) and closes it, so that the next preview of the
# run opens fitted. That one must cost at most 64 MiB plus the preview
# window's area at 4 bytes a pixel above what the program held before it:
# it is drawn from shrunk decodes, never at full size. Runs inside
# xvfb-session.sh.
# With QUILLON_E2E_SHOTS set to a folder, a screenshot of the fitted preview
# is left there.
set -u
. "$(dirname "$0")/e2e-common.sh"

[ $# -eq 1 ] || fail "usage: $0 PROGRAM"
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

# One smooth photo-sized JPEG, eight times: each slot decodes its own file.
/usr/bin/convert -size 3000x4000 gradient:'#2050a0-#f0c060' -rotate 90 -quality 90 \
  "JPEG:$work/photo.jpg" || fail "no input image"
photos=()
for i in $(seq 1 8); do
  cp "$work/photo.jpg" "$work/photo$i.jpg"
  photos+=("$work/photo$i.jpg")
done

# Waits until no window titled "Quillon GFX" (a progress dialog) has been
# visible for a second and a half.
wait_until_idle() {
  local quiet=0
  for _ in $(seq 1 1200); do
    if xdotool search --onlyvisible --name "^Quillon GFX\$" >/dev/null 2>&1; then
      quiet=0
    else
      quiet=$((quiet + 1))
      [ $quiet -ge 15 ] && return 0
    fi
    sleep 0.1
  done
  fail "the program stayed busy"
}

# find_window_again TITLE: find_window, asked again while windows come and
# go: a search that meets a window closing (the loading dialog) gives up.
find_window_again() {
  local id=""
  for _ in $(seq 1 10); do
    id=$(find_window "$1")
    [ -n "$id" ] && break
    sleep 0.5
  done
  echo "$id"
}

# kib_of FIELD: the program's VmRSS or VmHWM in KiB.
kib_of() {
  awk -v field="$1:" '$1 == field { print $2 }' "/proc/$program_pid/status"
}

# open_preview: clicks Preview and waits for the preview and for the work
# to end; sets $preview.
open_preview() {
  focus_window "$main"
  # The middle of the Preview button, below a menu bar of about 25 pixels.
  xdotool mousemove --window "$main" 185 $((42 + 25)) click 1
  preview=$(find_window_again "Quillon GFX - Preview")
  [ -n "$preview" ] || fail "no preview window"
  wait_until_idle
}

# close_preview: Escape in the preview, then waits until it is gone.
close_preview() {
  focus_window "$preview"
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 100); do
    xdotool search --name "^Quillon GFX - Preview\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the preview did not close"
}

HOME="$work" start_program "$program" "${photos[@]}"
main=$(find_window_again "Quillon GFX - v0.3")
[ -n "$main" ] || fail "no main window"
wait_until_idle

# The first preview opens at 100%; fitted and closed, it is remembered.
open_preview
focus_window "$preview"
xdotool key --clearmodifiers ctrl+0
wait_until_idle
close_preview
sleep 1

# Writing 5 to clear_refs sets the peak back to what the program holds now.
echo 5 >"/proc/$program_pid/clear_refs" || fail "cannot reset the peak memory"
before=$(kib_of VmRSS)
open_preview
sleep 0.5
peak=$(kib_of VmHWM)
eval "$(xdotool getwindowgeometry --shell "$preview")"
window_kib=$((WIDTH * HEIGHT * 4 / 1024))
import -window root "$work/shot.png" || fail "no screenshot"
[ -n "${QUILLON_E2E_SHOTS:-}" ] && cp "$work/shot.png" "$QUILLON_E2E_SHOTS/fitted-preview.png"
echo "fitted preview: $(((peak - before) / 1024)) MiB above $((before / 1024)) MiB" \
  "(allowed $(((64 * 1024 + window_kib) / 1024)) MiB for a ${WIDTH}x${HEIGHT} window)"
[ $((peak - before)) -le $((64 * 1024 + window_kib)) ] ||
  fail "the fitted preview took $(((peak - before) / 1024)) MiB above the $((before / 1024)) MiB held before it"

# The whole strip is in the window: each photo runs from yellow on its left
# to blue on its right, so the strip's first and last columns show both
# ends. The strip starts 6 pixels in from the window's left and 36 down, and
# is 78 pixels tall when fitted.
pixel_at() {
  /usr/bin/convert "$work/shot.png" -crop "1x1+$1+$2" +repage \
    -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" info:
}
left=$(pixel_at $((X + 20)) $((Y + 70)))
right=$(pixel_at $((X + WIDTH - 20)) $((Y + 70)))
echo "strip's left end $left, right end $right"
IFS=, read -r red _ blue <<<"$left"
[ "$red" -gt $((blue + 60)) ] || fail "the strip's left end is $left, not yellow"
IFS=, read -r red _ blue <<<"$right"
[ "$blue" -gt $((red + 60)) ] || fail "the strip's right end is $right, not blue"

close_preview
focus_window "$main"
xdotool key --clearmodifiers ctrl+q
# The loads left unsaved work: the quit question comes; No ends the program.
sleep 1
question=$(xdotool getactivewindow 2>/dev/null)
[ -n "$question" ] && [ "$question" != "$main" ] || fail "no quit question"
xdotool key --clearmodifiers alt+n
expect_exit_zero
echo "PASS"
