#!/usr/bin/env bash
# e2e-accessible-slots.sh PROGRAM: a screen reader's view of the slots, the
# menus and the status. The program starts with a photo in a private D-Bus
# session with Qt's AT-SPI bridge on; the slots' and menu items' names are
# read back through AT-SPI, and the status that the Delete key brings must be
# announced. Runs inside
# xvfb-session.sh; the D-Bus session is made here.
set -u
here=$(dirname "$0")
. "$here/e2e-common.sh"

[ $# -eq 1 ] || fail "usage: $0 PROGRAM"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${QUILLON_IN_DBUS_SESSION:-}" ]; then
  QUILLON_IN_DBUS_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

/usr/bin/convert -size 400x300 xc:'#336699' "PNG24:$work/holiday.png" || fail "no input image"
HOME="$work" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 start_program "$1" \
  "$work/holiday.png"
main=$(find_window "Quillon GFX - v0.3")
[ -n "$main" ] || fail "no main window"
/usr/bin/python3 "$here/atspi-slot-names.py" "Slot 1: holiday.png, 400 x 300" "Slot 2: empty" \
  "Slot 25: empty" "New Page" "Quit" "Redo" "About..." ||
  fail "the slots' or menu items' names are not readable through AT-SPI"

focus_window "$main"
# The focus starts on slot 1.
/usr/bin/python3 "$here/atspi-status-notice.py" "Image #1 deleted" \
  xdotool key --clearmodifiers Delete || fail "the new status was not announced"
xdotool key --clearmodifiers ctrl+q
sleep 1
xdotool key --clearmodifiers alt+n
expect_exit_zero
echo "PASS"
