# Shared steps of the end-to-end tests; sourced inside an X session.
# Every process is started here and ended by its PID.

program_pid=""

fail() {
  echo "FAIL: $*" >&2
  [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
  exit 1
}

# start_program BINARY [ARG...]: starts it in the background.
start_program() {
  "$@" &
  program_pid=$!
}

# find_window TITLE: prints the id of the window with exactly that title,
# waiting up to 20 s.
find_window() {
  timeout 20 xdotool search --sync --name "^$1\$" 2>/dev/null | head -n 1
}

# focus_window ID: activates the window and gives it the keyboard.
focus_window() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  xdotool windowfocus --sync "$1" >/dev/null 2>&1
}

# type_into_save_dialog MAIN PATH: after Ctrl+S, waits for the save dialog
# (the next window to take the focus after MAIN), types PATH as its name and
# confirms.
type_into_save_dialog() {
  local dialog="" active
  for _ in $(seq 1 100); do
    active=$(xdotool getactivewindow 2>/dev/null)
    if [ -n "$active" ] && [ "$active" != "$1" ]; then dialog=$active; break; fi
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no save dialog"
  focus_window "$dialog"
  sleep 0.5
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$2"
  xdotool key --clearmodifiers Return
}

# expect_exit_zero: waits up to 20 s for the program to end with status 0.
expect_exit_zero() {
  local polls=0
  while kill -0 "$program_pid" 2>/dev/null; do
    [ $polls -ge 200 ] && fail "the program did not end"
    sleep 0.1
    polls=$((polls + 1))
  done
  wait "$program_pid"
  local status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
}

# install_recording_opener FOLDER: puts FOLDER/bin/xdg-open in place of the
# desktop's opener; it only records what it was asked to open, one line a
# call, in FOLDER/opened, so nothing else starts in the session. Put
# FOLDER/bin first in the program's PATH.
install_recording_opener() {
  mkdir -p "$1/bin"
  cat >"$1/bin/xdg-open" <<'OPENER'
#!/bin/sh
printf '%s\n' "$1" >>"$(dirname "$0")/../opened"
OPENER
  chmod +x "$1/bin/xdg-open"
}
