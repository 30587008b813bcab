#!/usr/bin/env bash
# e2e-icons.sh PROGRAM ASSET_FOLDER [MISSING...]: starts PROGRAM and checks in
# screenshots that the three icons of its asset folder show, pixel for pixel
# as in ASSET_FOLDER: CopyToSide.png in the corner of the main window,
# disk-black.png and pin.png beside Save Page and Stay on Top in the File
# menu. Icon files named as MISSING must not show anywhere. Then Ctrl+Q must
# end the program with status 0. Runs inside tests/app/xvfb-session.sh.
set -u
here=$(dirname "$0")
. "$here/../app/e2e-common.sh"

[ $# -ge 2 ] || fail "usage: $0 PROGRAM ASSET_FOLDER [MISSING...]"
program=$1
assets=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-icons.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

# Reference copies, taken before the program starts: a missing icon is
# looked for in the source tree's file.
source_assets=$(cd "$here/../../assets" && pwd)
for icon in CopyToSide.png disk-black.png pin.png; do
  if [ -f "$assets/$icon" ]; then cp "$assets/$icon" "$work/$icon"; else cp "$source_assets/$icon" "$work/$icon"; fi
done

HOME="$work" start_program "$program" 2>"$work/stderr"
main=$(find_window "Quillon GFX - v0.3")
[ -n "$main" ] || fail "no main window"
focus_window "$main"
sleep 0.5
import -window root "$work/board.png" || fail "no screenshot of the window"
xdotool key --clearmodifiers alt+f
sleep 0.5
import -window root "$work/menu.png" || fail "no screenshot of the menu"
xdotool key --clearmodifiers Escape

# expect ICON SCREENSHOT: the icon shows there, unless it is named as missing.
expect() {
  local line
  line=$("$here/find-icons.py" "$2" "$work/$1") || fail "cannot search $2"
  local missing=no m
  for m in "${missing_icons[@]}"; do [ "$m" = "$1" ] && missing=yes; done
  if [ $missing = yes ]; then
    [ "$line" = "$1 missing" ] || fail "$1 shows at ${line#"$1" } but its file is missing"
  else
    [ "$line" != "$1 missing" ] || fail "$1 does not show"
    echo "$line"
  fi
}
missing_icons=("$@")
expect CopyToSide.png "$work/board.png"
expect disk-black.png "$work/menu.png"
expect pin.png "$work/menu.png"

focus_window "$main"
xdotool key --clearmodifiers ctrl+q
expect_exit_zero
for m in "${missing_icons[@]}"; do
  grep -q "$m" "$work/stderr" && fail "the missing $m was reported: $(cat "$work/stderr")"
done
echo "PASS"
