#!/usr/bin/env bash
# e2e-start-and-quit.sh PROGRAM: the main window appears with its title and
# Ctrl+Q ends the program with status 0. Runs inside xvfb-session.sh.
set -u
. "$(dirname "$0")/e2e-common.sh"

[ $# -eq 1 ] || fail "usage: $0 PROGRAM"
start_program "$1"
window=$(find_window "Quillon GFX - v0.3")
[ -n "$window" ] || fail "no window titled Quillon GFX - v0.3"
[ "$(xdotool getwindowname "$window")" = "Quillon GFX - v0.3" ] || fail "wrong title"
focus_window "$window"
xdotool key --window "$window" ctrl+q
expect_exit_zero
echo "PASS"
