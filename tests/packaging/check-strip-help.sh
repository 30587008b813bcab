#!/usr/bin/env bash
# check-strip-help.sh QUILLON_STRIP PAGE: `quillon-strip --help` and its
# manual page say the same things: every option that --help lists is an item
# of the page's OPTIONS, every exit status it names an item of EXIT STATUS,
# and every input format it names is in FORMATS.
set -u
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ $# -eq 2 ] || fail "usage: $0 QUILLON_STRIP PAGE"
help=$("$1" --help) || fail "--help failed"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$2" 2>/dev/null | col -b)
[ -n "$page" ] || fail "$2 does not format"

# section NAME: the lines of one section of the formatted page.
section() {
  printf '%s\n' "$page" | awk -v name="$1" '/^[A-Z]/ {on = ($0 == name); next} on'
}

options=$(printf '%s\n' "$help" | grep -oE '^  +-[-a-z]+' | tr -d ' ')
[ -n "$options" ] || fail "--help lists no option"
for option in $options; do
  # An item starts 7 columns in; "-o OUT, --output OUT" is one item.
  section OPTIONS | grep -qE "^ {7}(.*, )?$option( |,|\$)" ||
    fail "$option is in --help but not among the OPTIONS of $2"
done

statuses=$(printf '%s\n' "$help" | sed -n '/^Exit status:/,$p' | grep -oE '\b[0-9]+ (on|when|for)\b' |
  cut -d' ' -f1)
[ -n "$statuses" ] || fail "--help names no exit status"
for status in $statuses; do
  section "EXIT STATUS" | grep -qE "^ {7}$status( |\$)" ||
    fail "exit status $status is in --help but not in the EXIT STATUS of $2"
done

formats=$(printf '%s\n' "$help" | tr '\n' ' ' | sed -n 's/.*recognised by their content: \([^.]*\)\..*/\1/p' |
  sed 's/ and /, /' | tr ',' '\n' | sed 's/^ *//; s/ *$//')
[ -n "$formats" ] || fail "--help names no format"
formats_text=$(section FORMATS | tr -s ' \n' ' ')
while IFS= read -r format; do
  printf '%s\n' "$formats_text" | grep -qF "$format" ||
    fail "the format $format is in --help but not in the FORMATS of $2"
done <<<"$formats"
echo "PASS"
