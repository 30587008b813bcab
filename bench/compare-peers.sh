#!/usr/bin/env bash
# Times quillon-strip against ImageMagick (convert +append) and libvips
# (vips arrayjoin) making the same strip from 25 photo-like 1200x900 JPEGs,
# with the same layout (margin 10 around and between, white) and the same
# output settings, and prints median wall times and peak memory.
#
#   bench/compare-peers.sh BUILD_DIR [RUNS]
set -euo pipefail

build=${1:?usage: compare-peers.sh BUILD_DIR [RUNS]}
runs=${2:-3}
strip_program="$build/cli/quillon-strip"
[ -x "$strip_program" ] || { echo "no $strip_program: build first" >&2; exit 1; }
for tool in /usr/bin/convert /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool: run scripts/install-deps" >&2; exit 1; }
done
have_vips=1
command -v vips >/dev/null || have_vips=0

# ImageMagick always runs the real binary; /usr/local/bin/convert may be a wrapper.
IM=/usr/bin/convert
files=25
margin=10
width=$(( files * (1200 + margin) + margin ))
height=$(( 900 + margin ))

# The inputs are seeded, so they are shared with bench_compose and kept.
inputs="${TMPDIR:-/tmp}/quillon-bench-w1"
mkdir -p "$inputs"
for i in $(seq 1 $files); do
  [ -f "$inputs/in$i.jpg" ] && continue
  $IM -limit thread 1 -seed "$i" -size 1200x900 plasma:fractal -blur 0x1 -attenuate 0.4 \
    +noise Gaussian -strip -sampling-factor 2x2 -quality 90 "$inputs/partial$i.jpg"
  mv "$inputs/partial$i.jpg" "$inputs/in$i.jpg"
done
in_files=()
for i in $(seq 1 $files); do in_files+=("$inputs/in$i.jpg"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Debian's ImageMagick refuses images wider than 16K pixels; this policy,
# found first through MAGICK_CONFIGURE_PATH, lets the strip through.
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

# Runs a command under /usr/bin/time; appends "seconds kib" to $work/sample.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/one" "$@" >/dev/null 2>"$work/stderr" || {
    echo "failed: $*" >&2
    cat "$work/stderr" >&2
    return 1
  }
  cat "$work/one" >> "$work/sample"
}

# One full run of a tool for a format: the steps' seconds add up, their
# peaks do not.
run_quillon() {
  measure "$strip_program" -o "$work/out.$1" "${in_files[@]}"
}

run_magick() {
  local out
  local options=()
  case $1 in
    png) out="PNG32:$work/out.png"
         options=(-define png:compression-filter=1 -define png:compression-level=9
                  -define png:compression-strategy=0) ;;
    jpg) out="$work/out.jpg"
         options=(-quality 70 -sampling-factor 2x2 -define jpeg:optimize-coding=false) ;;
    bmp) out="BMP3:$work/out.bmp"
         options=(-alpha set -define bmp3:alpha=true) ;;
  esac
  measure $IM -background white "${in_files[@]}" -splice ${margin}x${margin}+0+0 +append \
    -gravity east -splice ${margin}x0 -strip "${options[@]}" "$out"
}

run_vips() {
  measure vips arrayjoin "${in_files[*]}" "$work/joined.v" --across $files --shim $margin \
    --background 255
  case $1 in
    png) measure vips embed "$work/joined.v" "$work/framed.v" $margin $margin $width $height \
           --extend white
         measure vips bandjoin_const "$work/framed.v" \
           "$work/out.png[compression=9,filter=none]" 255 ;;
    jpg) measure vips embed "$work/joined.v" "$work/out.jpg[Q=70]" $margin $margin $width \
           $height --extend white ;;
    # libvips has no BMP writer of its own: .bmp goes through ImageMagick.
    bmp) measure vips embed "$work/joined.v" "$work/framed.v" $margin $margin $width $height \
           --extend white
         measure vips bandjoin_const "$work/framed.v" "$work/out.bmp" 255 ;;
  esac
}

# Median of the per-run total seconds and the largest peak: "s MiB". $1 is
# the number of steps (lines) of one run.
summarise() {
  local median peak
  median=$(awk -v steps="$1" '{ t[int((NR - 1) / steps)] += $1 }
                               END { for (r in t) print t[r] }' "$work/sample" |
           sort -n | awk '{ v[NR] = $1 }
                          END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  peak=$(awk '$2 > m { m = $2 } END { printf "%.0f", m / 1024 }' "$work/sample")
  echo "$median $peak"
}

declare -A result
for format in png jpg bmp; do
  for tool in quillon magick vips; do
    [ $tool = vips ] && [ $have_vips = 0 ] && { result[$tool,$format]="n/a n/a"; continue; }
    : > "$work/sample"
    for _ in $(seq 1 "$runs"); do "run_$tool" $format; done
    steps=$(( $(wc -l < "$work/sample") / runs ))
    result[$tool,$format]=$(summarise $steps)
    rm -f "$work"/out.* "$work"/*.v
  done
done

canvas_mib=$(awk -v w=$width -v h=$height 'BEGIN { printf "%.0f", w * h * 4 / 1048576 }')
echo "Strip of $files JPEGs 1200x900: ${width}x${height}, canvas $canvas_mib MiB;" \
  "median of $runs runs (wall seconds / peak MiB)"
printf "%-6s | %-18s | %-18s | %-18s | %s\n" format quillon-strip ImageMagick libvips \
  "ImageMagick / quillon-strip"
for format in png jpg bmp; do
  read -r qs qm <<< "${result[quillon,$format]}"
  read -r ms mm <<< "${result[magick,$format]}"
  read -r vs vm <<< "${result[vips,$format]}"
  ratio=$(awk -v a="$ms" -v b="$qs" 'BEGIN { printf "%.2fx", a / b }')
  printf "%-6s | %6s s %6s MiB | %6s s %6s MiB | %6s s %6s MiB | %s\n" \
    $format "$qs" "$qm" "$ms" "$mm" "$vs" "$vm" "$ratio"
done
