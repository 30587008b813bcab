#!/usr/bin/env bash
# Times quillon-strip against libvips (through its C API in one process:
# bench/vips_peer) and ImageMagick (convert +append), all making the same
# strip (margin 10 around and between the images, white) with the same
# output settings, for the three workloads of bench/make-workloads.sh, each
# saved as PNG, JPEG and BMP. The tools take turns within every round, so
# that the machine's mood touches them alike. Prints per cell the median
# wall times, the ratio of ours to libvips's and our peak memory, and the
# single-core floor (bench/strip_floor: bare decodes into a reused buffer,
# bare single-thread encode of the ready strip) with our time over the whole
# floor and over its encode alone.
#
#   bench/compare-peers.sh BUILD_DIR [RUNS] [WORKLOADS] [FORMATS]
#   e.g. bench/compare-peers.sh build 3 "w1 w2 w3" "png jpg bmp"
# SKIP_MAGICK=1 leaves ImageMagick out (it is the slowest by far).
# BASELINE=PATH/quillon-strip times an older build of ours in the same turns
# and prints, under each cell, its median, the median of the run-by-run
# ratios of ours to it, and its peak memory: how a change moved every cell.
set -euo pipefail

build=${1:?usage: compare-peers.sh BUILD_DIR [RUNS] [WORKLOADS] [FORMATS]}
runs=${2:-3}
workloads=${3:-w1 w2 w3}
formats=${4:-png jpg bmp}
here=$(cd "$(dirname "$0")" && pwd)
strip_program="$build/cli/quillon-strip"
vips_peer="$build/bench/vips_peer"
strip_floor="$build/bench/strip_floor"
[ -x "$strip_program" ] || { echo "no $strip_program: build first" >&2; exit 1; }
[ -x "$vips_peer" ] || echo "no $vips_peer (needs libvips-dev): libvips left out" >&2
[ -x "$strip_floor" ] || { echo "no $strip_floor: build first" >&2; exit 1; }
for tool in /usr/bin/convert /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool: run scripts/install-deps" >&2; exit 1; }
done
IM=/usr/bin/convert  # /usr/local/bin/convert may be a wrapper
margin=10

# The inputs are seeded, so they are kept between runs.
inputs="${TMPDIR:-/tmp}/quillon-workloads"
"$here/make-workloads.sh" "$inputs"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Debian's ImageMagick refuses images wider than 16K pixels; this policy,
# found first through MAGICK_CONFIGURE_PATH, lets the strip through (libvips's
# BMP goes through ImageMagick too).
mkdir -p "$work/magick"
cat > "$work/magick/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH="$work/magick"

# measure NAME COMMAND...: appends "seconds kib" to $work/NAME.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/one" "$@" >/dev/null 2>"$work/stderr" || {
    echo "failed: $*" >&2
    cat "$work/stderr" >&2
    return 1
  }
  cat "$work/one" >> "$work/times.$name"
}

run_quillon() {  # FORMAT FILE...
  local format=$1
  shift
  measure quillon "$strip_program" --quiet -o "$work/out.$format" "$@"
}

run_baseline() {
  local format=$1
  shift
  measure baseline "$BASELINE" --quiet -o "$work/out.$format" "$@"
}

run_vips() {
  local format=$1
  shift
  measure vips "$vips_peer" "$work/out.$format" "$@"
}

run_floor() {  # appends "decode encode" seconds, as strip_floor times them
  local format=$1
  shift
  "$strip_floor" "$work/out.$format" "$@" >> "$work/times.floor" || {
    echo "failed: strip_floor $*" >&2
    return 1
  }
}

run_magick() {
  local format=$1 out
  shift
  local options=()
  case $format in
    png) out="PNG32:$work/out.png"
         options=(-define png:compression-filter=1 -define png:compression-level=9
                  -define png:compression-strategy=0) ;;
    jpg) out="$work/out.jpg"
         options=(-quality 70 -sampling-factor 2x2 -define jpeg:optimize-coding=false) ;;
    bmp) out="BMP3:$work/out.bmp"
         options=(-alpha set -define bmp3:alpha=true) ;;
  esac
  measure magick $IM -background white "$@" -splice ${margin}x${margin}+0+0 +append \
    -gravity east -splice ${margin}x0 -strip "${options[@]}" "$out"
}

median() {  # FILE [COLUMN]: median of a column (the first by default)
  awk -v c="${2:-1}" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 }
    END { if (NR == 0) { printf "n/a"; exit }
          printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

peak_mib() {
  awk '$2 > m { m = $2 } END { printf "%.0f", m / 1024 }' "$1"
}

tools=(quillon floor)
[ -x "$vips_peer" ] && tools+=(vips)
[ "${SKIP_MAGICK:-0}" = 1 ] || tools+=(magick)
if [ -n "${BASELINE:-}" ]; then
  [ -x "$BASELINE" ] || { echo "no $BASELINE" >&2; exit 1; }
  tools+=(baseline)
fi

pair_ratio() {  # FILE_A FILE_B: median of the ratios of their lines, run by run
  paste "$1" "$2" | awk '$3 > 0 { print $1 / $3 }' | sort -n | awk '{ v[NR] = $1 }
    END { if (NR == 0) { printf "n/a"; exit }
          printf "%.2fx", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0) printf "%.2fx", a / b; else print "n/a" }'; }

printf "%-3s %-4s | %9s | %9s | %11s | %-12s | %-15s | %-10s | %-11s | %s\n" "" "" quillon \
  libvips ImageMagick "ours/libvips" "floor dec+enc" "ours/floor" "ours/encode" "our peak"
for w in $workloads; do
  files=("$inputs/$w"/in*)
  for format in $formats; do
    for tool in quillon vips magick floor baseline; do : > "$work/times.$tool"; done
    for _ in $(seq 1 "$runs"); do
      for tool in "${tools[@]}"; do "run_$tool" "$format" "${files[@]}"; done
      rm -f "$work"/out.*
    done
    q=$(median "$work/times.quillon")
    v=$(median "$work/times.vips")
    m=$(median "$work/times.magick")
    fd=$(median "$work/times.floor" 1)
    fe=$(median "$work/times.floor" 2)
    f=$(awk -v a="$fd" -v b="$fe" 'BEGIN { printf "%.2f", a + b }')
    printf "%-3s %-4s | %7s s | %7s s | %9s s | %-12s | %-15s | %-10s | %-11s | %s MiB\n" \
      "$w" "$format" "$q" "$v" "$m" "$(ratio "$q" "$v")" "$fd + $fe s" "$(ratio "$q" "$f")" \
      "$(ratio "$q" "$fe")" "$(peak_mib "$work/times.quillon")"
    if [ -n "${BASELINE:-}" ]; then
      printf "         baseline %s s, ours/baseline %s (run by run), baseline peak %s MiB\n" \
        "$(median "$work/times.baseline")" \
        "$(pair_ratio "$work/times.quillon" "$work/times.baseline")" \
        "$(peak_mib "$work/times.baseline")"
    fi
  done
done
echo "(median of $runs runs each, wall seconds; the tools alternate within every run;"
echo " the floor is timed inside strip_floor, the others as whole processes)"
