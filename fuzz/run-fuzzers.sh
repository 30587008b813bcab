#!/bin/sh
# Runs every fuzz target for a while: fuzz/run-fuzzers.sh <builddir> <seconds>
# Seeds are the test fixtures and the third-party suites, read in place; the
# corpus that the fuzzer grows stays in the build folder. A failing input is
# left in <builddir>/fuzz-artifacts/<target>/: copy it into
# fuzz/regressions/<target>/ once its cause is fixed.
set -u
build=${1:?usage: run-fuzzers.sh <builddir> <seconds>}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
testimages=${QUILLON_TESTIMAGES:-$root/../shared/testimages}
# Leaks that third-party libraries keep (dav1d's, under libheif) are listed
# once, for the tests and the fuzzers alike.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan-suppressions.txt:print_suppressions=0}

seeds_for() {
  for dir in "$root/fuzz/regressions/$1" "$root/tests/fixtures/own" "$root/tests/fixtures/library" \
    "$root/tests/fixtures/modern"; do
    [ -d "$dir" ] && echo "$dir"
  done
  case $1 in
    bmp | ico) [ -d "$testimages/bmpsuite" ] && echo "$testimages/bmpsuite" ;;
    decode | rows) [ -d "$testimages" ] && echo "$testimages" ;;
  esac
}

status=0
for target in decode rows ico bmp tga webp heif jxl; do
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$target for $seconds s"
  # shellcheck disable=SC2046 # one seed folder per line, none with spaces
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" $(seeds_for "$target") || status=1
done
exit $status
