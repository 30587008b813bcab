#!/usr/bin/env bash
# shellcheck disable=SC2317  # cleanup and the checks run through trap and wait_until
# xvfb-session.sh COMMAND [ARG...]
#
# Runs COMMAND inside a private X session: a fresh Xvfb on the first free
# display from :90 up, with openbox managing its windows so that they get
# keyboard focus the way they do on a desktop. DISPLAY names that session while
# COMMAND runs. Afterwards openbox and Xvfb are ended by their PIDs, also when
# COMMAND fails or this script is interrupted, and the script exits with
# COMMAND's status (125 when the session could not be started).
#
# The session owns its environment: COMMAND's Qt programs use this X server
# through the xcb platform with Qt's own theme, style and scale, whatever
# the caller exported (headless hosts often export QT_QPA_PLATFORM=offscreen,
# which would open every window nowhere). Each session keeps its runtime,
# configuration and cache folders to itself, so sessions started at once
# share no file.
set -u

readonly kFirstDisplay=90
readonly kLastDisplay=189
readonly kScreen=1280x1024x24
# How long the X server and the window manager may take to come up: polls
# 50 ms apart, 10 s in all. Polling ends as soon as each is ready.
readonly kPollSeconds=0.05
readonly kStartPolls=200

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi
for tool in Xvfb openbox xdpyinfo xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "xvfb-session: $tool is not installed (scripts/install-deps)" >&2
    exit 125
  fi
done

xvfb_pid=""
wm_pid=""
cmd_pid=""
work_dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-session.XXXXXX") || exit 125

# Ends one process we started: TERM, a short wait, then KILL if it lingers.
stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  local polls=0
  while kill -0 "$pid" 2>/dev/null && [ $polls -lt 100 ]; do
    sleep $kPollSeconds
    polls=$((polls + 1))
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  stop_process "$cmd_pid"
  stop_process "$wm_pid"
  stop_process "$xvfb_pid"
  rm -rf "$work_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Starts Xvfb on display $1. Xvfb writes the display number to the -displayfd
# file once it accepts connections, and exits at once when the display is
# taken, so there is no window in which another server could answer for it.
# Returns 0 when this server is up, 1 when the display was busy.
start_xvfb_on() {
  local number=$1
  local ready_file="$work_dir/displayfd.$number"
  : >"$ready_file"
  # -noreset: by default the server resets when its last client leaves, and
  # a client connecting during that reset (openbox right after xdpyinfo) is
  # refused.
  Xvfb ":$number" -screen 0 "$kScreen" -nolisten tcp -noreset -displayfd 3 \
    3>"$ready_file" >"$work_dir/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  local polls=0
  while [ ! -s "$ready_file" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      wait "$xvfb_pid" 2>/dev/null
      xvfb_pid=""
      return 1
    fi
    if [ $polls -ge $kStartPolls ]; then
      stop_process "$xvfb_pid"
      xvfb_pid=""
      return 1
    fi
    sleep $kPollSeconds
    polls=$((polls + 1))
  done
  return 0
}

# Runs the check "$@" until it succeeds (0), gives up for good (2) or the
# time runs out.
wait_until() {
  local polls=0 result
  while true; do
    "$@" >/dev/null 2>&1
    result=$?
    [ $result -eq 0 ] && return 0
    [ $result -eq 2 ] && return 1
    [ $polls -lt $kStartPolls ] || return 1
    sleep $kPollSeconds
    polls=$((polls + 1))
  done
}

display_number=""
for ((n = kFirstDisplay; n <= kLastDisplay; n++)); do
  # A lock file or socket means someone holds the display; skip it cheaply.
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  if start_xvfb_on "$n"; then
    display_number=$n
    break
  fi
done
if [ -z "$display_number" ]; then
  echo "xvfb-session: no free display between :$kFirstDisplay and :$kLastDisplay" >&2
  cat "$work_dir/xvfb.log" >&2 2>/dev/null
  exit 125
fi

export DISPLAY=":$display_number"
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
  QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI QT_IM_MODULE XMODIFIERS \
  WAYLAND_DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE DESKTOP_SESSION
mkdir -m 700 "$work_dir/runtime" "$work_dir/config" "$work_dir/cache" "$work_dir/data" || exit 125
export XDG_RUNTIME_DIR="$work_dir/runtime" XDG_CONFIG_HOME="$work_dir/config" \
  XDG_CACHE_HOME="$work_dir/cache" XDG_DATA_HOME="$work_dir/data"
if ! wait_until xdpyinfo; then
  echo "xvfb-session: Xvfb on $DISPLAY does not answer" >&2
  exit 125
fi

openbox --sm-disable >"$work_dir/openbox.log" 2>&1 </dev/null &
wm_pid=$!
# openbox announces itself on the root window once it manages windows.
wm_ready() {
  kill -0 "$wm_pid" 2>/dev/null || return 2
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || return 1
}
if ! wait_until wm_ready; then
  echo "xvfb-session: openbox did not start on $DISPLAY" >&2
  cat "$work_dir/openbox.log" >&2
  exit 125
fi

# The command runs as a child we can end by PID if we are interrupted; its
# standard input stays the script's own.
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=""
exit $status
