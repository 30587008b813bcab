#!/usr/bin/env bash
# Makes the three photo-like workloads of the peer comparison, seeded so that
# every run on every machine gets the same files:
#   w1: 25 JPEG 1200x900 (seeds 1..25)
#   w2: 8 JPEG 4000x3000 (seeds 101..108)
#   w3: 25 RGBA PNG 1000x750 (seeds 201..225), alpha a vertical gradient
#       from 255 at the top to 128 at the bottom
#   w4: 8 smooth JPEG 4000x3000 (seeds 301..308), no noise: the photos on
#       which a decoder's scaling saves most
# Files already made are kept.
#
#   bench/make-workloads.sh DIR
set -euo pipefail

dir=${1:?usage: make-workloads.sh DIR}
# The real binary: /usr/local/bin/convert may be a wrapper.
IM=/usr/bin/convert
[ -x $IM ] || { echo "missing $IM: run scripts/install-deps" >&2; exit 1; }

# make_one FILE COMMAND...: runs COMMAND with its output at a partial name
# and renames it, so that an interrupted run leaves no half-made input.
make_one() {
  local file=$1
  shift
  [ -f "$file" ] && return 0
  "$@" "$file.partial"
  mv "$file.partial" "$file"
}

jpeg() {  # SEED SIZE OUT
  $IM -limit thread 1 -seed "$1" -size "$2" plasma:fractal -blur 0x1 -attenuate 0.4 \
    +noise Gaussian -strip -sampling-factor 2x2 -quality 90 "JPEG:$3"
}

smooth_jpeg() {  # SEED OUT
  $IM -limit thread 1 -seed "$1" -size 4000x3000 plasma:fractal -blur 0x2 -strip -quality 92 "JPEG:$2"
}

rgba_png() {  # SEED OUT
  $IM -limit thread 1 -seed "$1" -size 1000x750 plasma:fractal -blur 0x1 -attenuate 0.4 \
    +noise Gaussian \( -size 1000x750 gradient:'#ffffff-#808080' -colorspace gray \) \
    -alpha off -compose CopyOpacity -composite -strip -depth 8 "PNG32:$2"
}

mkdir -p "$dir/w1" "$dir/w2" "$dir/w3" "$dir/w4"
for i in $(seq 1 25); do make_one "$dir/w1/in$i.jpg" jpeg "$i" 1200x900; done
for i in $(seq 1 8); do make_one "$dir/w2/in$i.jpg" jpeg $((100 + i)) 4000x3000; done
for i in $(seq 1 25); do make_one "$dir/w3/in$i.png" rgba_png $((200 + i)); done
for i in $(seq 1 8); do make_one "$dir/w4/in$i.jpg" smooth_jpeg $((300 + i)); done
