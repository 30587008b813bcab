#!/usr/bin/env bash
# e2e-two-at-once.sh PROGRAM: two X sessions of xvfb-session.sh run the
# start-and-quit test at the same time, as `ctest -j` may start them. Each
# session waits until the other one is up before its program starts, so both
# servers live side by side; both tests must pass, on different displays.
set -u
here=$(dirname "$0")
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e-two.XXXXXX") || exit 1
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Inside a session: note the display, wait up to 20 s for the other
# session's note, then run the test.
session_body() {
  local me=$1 other=$2
  shift 2
  printf '%s\n' "$DISPLAY" >"$work/$me.tmp" && mv "$work/$me.tmp" "$work/$me"
  for _ in $(seq 1 200); do
    [ -s "$work/$other" ] && break
    sleep 0.1
  done
  [ -s "$work/$other" ] || { echo "FAIL: session $other never came up" >&2; exit 1; }
  "$here/e2e-start-and-quit.sh" "$@"
}
export -f session_body
export work here

"$here/xvfb-session.sh" bash -c 'session_body a b "$@"' _ "$1" >"$work/a.log" 2>&1 &
pids+=($!)
"$here/xvfb-session.sh" bash -c 'session_body b a "$@"' _ "$1" >"$work/b.log" 2>&1 &
pids+=($!)
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
pids=()
cat "$work/a.log" "$work/b.log"
[ "$status" -eq 0 ] || { echo "FAIL: a session failed" >&2; exit 1; }
[ "$(cat "$work/a")" != "$(cat "$work/b")" ] || { echo "FAIL: both on display $(cat "$work/a")" >&2; exit 1; }
echo "PASS: displays $(cat "$work/a") and $(cat "$work/b")"
