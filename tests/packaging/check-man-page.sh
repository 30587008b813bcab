#!/usr/bin/env bash
# check-man-page.sh PAGE...: each manual page formats without any warning
# (groff -ww) when man lays it out for an 80-column terminal.
set -u
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page: $warnings" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "PASS"
exit $status
