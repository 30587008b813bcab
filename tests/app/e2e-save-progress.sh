#!/usr/bin/env bash
# e2e-save-progress.sh PROGRAM: starts the program with a large generated
# image (16000 x 3000) and saves it through the real save dialog. While the
# save runs, the progress dialog is on screen and the main window still
# paints: it is enlarged and the newly uncovered part must show the window's
# background, not the black of an unpainted area. The file is checked once
# written. A second run presses Escape in the progress dialog: no file is
# written and nothing is left behind. Runs inside xvfb-session.sh.
# With QUILLON_E2E_SHOTS set to a folder, the screenshot taken during the
# save is left there.
set -u
. "$(dirname "$0")/e2e-common.sh"

[ $# -eq 1 ] || fail "usage: $0 PROGRAM"
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/out"
install_recording_opener "$work"

# The image: every row a shifted piece of one slowly wandering row of
# colours, like a photograph in that no two neighbouring rows are alike, so
# that decoding and deflating it take seconds rather than milliseconds.
python3 - "$work/big.png" <<'MAKE' || fail "no input image"
import random, struct, sys, zlib
w, h = 16000, 3000
random.seed(1)
base, v = bytearray(), [128, 128, 128]
for _ in range(2 * w):
    for c in range(3):
        v[c] = min(255, max(0, v[c] + random.choice((-1,) + (0,) * 14 + (1,))))
    base += bytes(v)
raw = b"".join(b"\0" + bytes(base[(y * 37 % w) * 3:(y * 37 % w) * 3 + w * 3]) for y in range(h))
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
    f.write(chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
MAKE

# ImageMagick's usual policy refuses images over 16000 pixels wide, so the
# strip is read here.
# png_pixel FILE X Y: "r,g,b" of one pixel of an 8-bit RGB or RGBA PNG
# without filters, as the generator and the program write them; decodes
# only the rows up to Y.
png_pixel() {
  python3 - "$@" <<'READ'
import struct, sys, zlib
path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
pos, idat, w, channels = 8, [], 0, 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        w, colour = struct.unpack(">I", body[:4])[0], body[9]
        channels = {2: 3, 6: 4}[colour]
    elif kind == b"IDAT":
        idat.append(body)
    pos += 12 + length
stride = 1 + w * channels
rows = zlib.decompressobj().decompress(b"".join(idat), (y + 1) * stride)
at = y * stride + 1 + x * channels
print(",".join(str(b) for b in rows[at:at + 3]))
READ
}

# Waits until no window titled "Quillon GFX" (the progress dialog) has been
# visible for a second and a half: the start-up load has ended, and the
# program takes keys again.
wait_until_idle() {
  local quiet=0
  for _ in $(seq 1 1200); do
    if xdotool search --onlyvisible --name "^Quillon GFX\$" >/dev/null 2>&1; then
      quiet=0
    else
      quiet=$((quiet + 1))
      [ $quiet -ge 15 ] && return 0
    fi
    sleep 0.1
  done
  fail "the program stayed busy"
}

# start_with_big_image: starts the program and waits until it is idle;
# sets $main.
start_with_big_image() {
  PATH="$work/bin:$PATH" HOME="$work" start_program "$program" "$work/big.png"
  main=$(find_window "Quillon GFX - v0.3")
  [ -n "$main" ] || fail "no main window"
  wait_until_idle
}

# save_as NAME: Ctrl+S, then types the path in the save dialog (PNG is
# selected) and confirms.
save_as() {
  focus_window "$main"
  xdotool key --clearmodifiers ctrl+s
  type_into_save_dialog "$main" "$work/out/$1"
}

# find_progress_dialog: prints the id of the visible progress dialog,
# waiting up to 60 s.
find_progress_dialog() {
  for _ in $(seq 1 600); do
    local id
    id=$(xdotool search --onlyvisible --name "^Quillon GFX\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

# pixel_at SHOT X Y: "r,g,b" of a screenshot's pixel.
pixel_at() {
  /usr/bin/convert "$1" -crop "1x1+$2+$3" +repage -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" info:
}

# kib_of FIELD: the program's VmRSS or VmHWM in KiB.
kib_of() {
  awk -v field="$1:" '$1 == field { print $2 }' "/proc/$program_pid/status"
}

# --- Run 1: a save that the window outlives in good health, and that
# streams: the strip (193 MB as a canvas) is never held whole. Writing 5 to
# clear_refs sets the peak back to what the program holds now, so the peak
# read after the save is the save's own.
start_with_big_image
echo 5 >"/proc/$program_pid/clear_refs" || fail "cannot reset the peak memory"
before=$(kib_of VmRSS)
save_as strip
progress=$(find_progress_dialog)
[ -n "$progress" ] || fail "no progress dialog during the save"
# Enlarge the main window behind the dialog: only a window whose thread
# runs its event loop paints the area it gains.
xdotool windowsize "$main" 1100 650
sleep 0.7
[ -s "$work/out/strip.png" ] && fail "the save ended before the window could be checked"
xdotool search --onlyvisible --name "^Quillon GFX\$" >/dev/null 2>&1 ||
  fail "the progress dialog went away before the save ended"
import -window root "$work/shot.png" || fail "no screenshot"
[ -n "${QUILLON_E2E_SHOTS:-}" ] && cp "$work/shot.png" "$QUILLON_E2E_SHOTS/save-progress.png"
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -ge 1000 ] || fail "the main window was not enlarged (width $WIDTH)"
# Between the two frames of the old area, and far right in the new one,
# above the status bar.
background=$(pixel_at "$work/shot.png" $((X + 370)) $((Y + 60)))
gained=$(pixel_at "$work/shot.png" $((X + WIDTH - 30)) $((Y + HEIGHT - 60)))
[ "$background" != "0,0,0" ] || fail "the main window is not painted"
[ "$gained" = "$background" ] || fail "the enlarged part shows $gained, not the background $background"

saved="$work/out/strip.png"
for _ in $(seq 1 1200); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ "$(cat "$work/opened" 2>/dev/null)" = "file://$saved" ] || fail "opened: $(cat "$work/opened" 2>/dev/null)"
peak=$(kib_of VmHWM)
[ $((peak - before)) -le $((64 * 1024)) ] ||
  fail "the save took $(((peak - before) / 1024)) MiB above the $((before / 1024)) MiB held before it"
size=$(python3 -c 'import struct, sys; print("%dx%d" % struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:24]))' "$saved")
[ "$size" = "16020x3010" ] || fail "the strip is $size"
[ "$(png_pixel "$saved" 5 5)" = "255,255,255" ] || fail "margin pixel is $(png_pixel "$saved" 5 5)"
for spot in "10 10" "8000 1500" "16009 3009"; do
  read -r x y <<<"$spot"
  [ "$(png_pixel "$saved" "$x" "$y")" = "$(png_pixel "$work/big.png" $((x - 10)) $((y - 10)))" ] ||
    fail "strip pixel ($x, $y) differs from the image"
done
focus_window "$main"
xdotool key --clearmodifiers ctrl+q
expect_exit_zero

# --- Run 2: Escape in the progress dialog.
start_with_big_image
save_as cancelled
progress=$(find_progress_dialog)
[ -n "$progress" ] || fail "no progress dialog during the second save"
focus_window "$progress"
xdotool key --clearmodifiers Escape
for _ in $(seq 1 100); do
  xdotool search --onlyvisible --name "^Quillon GFX\$" >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name "^Quillon GFX\$" >/dev/null 2>&1 && fail "Escape left the dialog open"
# Quit once the program takes keys again; the page was never saved, so it
# asks. Escape takes the question back and the program goes on; No ends it.
ask_to_quit() {
  question=""
  for _ in $(seq 1 120); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended without asking: $1"
    focus_window "$main"
    xdotool key --clearmodifiers ctrl+q
    question=$(timeout 1 xdotool search --sync --onlyvisible --name "^Attention\$" 2>/dev/null | head -n 1)
    [ -n "$question" ] && break
  done
  [ -n "$question" ] || fail "no quit question: $1"
  focus_window "$question"
}
ask_to_quit "the save was not cancelled"
xdotool key --clearmodifiers Escape
sleep 1
kill -0 "$program_pid" 2>/dev/null || fail "Escape on the quit question ended the program"
ask_to_quit "after Escape on the question"
xdotool key --clearmodifiers alt+n
expect_exit_zero
[ "$(ls -A "$work/out")" = "strip.png" ] || fail "cancelled save left: $(ls -A "$work/out")"
echo "PASS"
