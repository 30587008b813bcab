#!/usr/bin/env bash
# Makes the small JPEG, PNG, JPEG 2000, TIFF and GIF files (and the WebP and
# HEIC thumbnails) that the reader tests decode, into tests/fixtures/library.
# Run it again after changing it and commit the outputs; the tests know the
# pixel values written here.
# Needs imagemagick, libopenjp2-tools, libtiff-tools, giflib-tools,
# libjpeg-turbo-progs, webp, libheif-examples, python3.
set -euo pipefail

out="$(cd "$(dirname "$0")" && pwd)/fixtures/library"
IM=/usr/bin/convert  # the real binary; /usr/local/bin/convert may be a wrapper
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

# The eight colours of the 4x2 pattern, row by row (red green blue).
colors=(
  "255 0 0" "0 255 0" "0 0 255" "255 255 255"
  "0 0 0" "128 64 32" "10 200 150" "100 100 100"
)

# pattern.ppm: 4x2, one colour per pixel. blocks.ppm: 32x16, the same
# colours as solid 8x8 blocks, so that JPEG keeps them nearly exact.
python3 - "${colors[@]}" <<'PY'
import sys
colors = [tuple(int(v) for v in c.split()) for c in sys.argv[1:]]
def ppm(name, w, h, pixel):
    with open(name, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(v for y in range(h) for x in range(w) for v in pixel(x, y)))
ppm("pattern.ppm", 4, 2, lambda x, y: colors[y * 4 + x])
ppm("blocks.ppm", 32, 16, lambda x, y: colors[(y // 8) * 4 + x // 8])
# The pattern with alpha 255, 191, 127, 63 by column.
with open("rgba.pam", "wb") as f:
    f.write(b"P7\nWIDTH 4\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
    f.write(bytes(v for i, c in enumerate(colors) for v in c + (255 - (i % 4) * 64,)))
# 4-bit samples, planar raw for opj_compress: pixel i of 4x1 is
# (i, 5 + i, 15 - i).
open("rgb4.raw", "wb").write(bytes([0, 1, 2, 3, 5, 6, 7, 8, 15, 14, 13, 12]))
# Second page of the multi-page TIFF: 3x5, all one colour.
ppm("page2.ppm", 3, 5, lambda x, y: (7, 77, 177))
# 16-bit samples whose low byte differs from the high byte.
with open("pattern16.ppm", "wb") as f:
    f.write(b"P6\n4 2\n65535\n")
    for c in colors:
        for v in c:
            f.write(bytes([v, 255 - v]))
PY

## JPEG
"$IM" blocks.ppm -sampling-factor 1x1 -quality 100 -strip "$out/rgb.jpg"
"$IM" blocks.ppm -colorspace Gray -quality 100 -strip "$out/grey.jpg"
"$IM" blocks.ppm -colorspace CMYK -sampling-factor 1x1 -quality 100 -strip "$out/cmyk.jpg"
# A JPEG named .png: content decides, not the name.
cp "$out/rgb.jpg" "$out/jpeg-named.png"
# Cut short in the middle of the entropy-coded data.
# 64x64: 16 red rows above noise, so that the cut falls inside the noise.
"$IM" -seed 7 -size 64x16 xc:red \( -size 64x48 plasma:fractal +noise Gaussian \) -append \
  -sampling-factor 1x1 -quality 90 -strip full.jpg
head -c $(( $(stat -c %s full.jpg) / 2 )) full.jpg > "$out/truncated.jpg"

## PNG, written byte by byte so that colour type, depth, tRNS and
## interlacing are exactly the ones under test.
python3 - "$out" "${colors[@]}" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
colors = [tuple(int(v) for v in c.split()) for c in sys.argv[2:]]

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

def png(name, w, h, color_type, bit_depth, rows, extra=b"", interlace=0):
    """rows: list of lists of samples (already packed per bit depth by pack_row)."""
    ihdr = struct.pack(">IIBBBBB", w, h, bit_depth, color_type, 0, 0, interlace)
    raw = b"".join(b"\0" + r for r in rows)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(f"{out}/{name}", "wb").write(data)

def pack(samples, bits):
    if bits == 8:
        return bytes(samples)
    if bits == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    acc, n, res = 0, 0, bytearray()
    for s in samples:
        acc = (acc << bits) | s
        n += bits
        if n == 8:
            res.append(acc); acc, n = 0, 0
    if n:
        res.append(acc << (8 - n))
    return bytes(res)

# Palette 4x2 with tRNS: entries 0..7 are the pattern colours; entry 1 is
# fully transparent, entry 2 half, the rest opaque (tRNS shorter than PLTE).
plte = chunk(b"PLTE", b"".join(bytes(c) for c in colors))
trns = chunk(b"tRNS", bytes([255, 0, 128]))
png("palette-trns.png", 4, 2, 3, 8, [bytes([0, 1, 2, 3]), bytes([4, 5, 6, 7])], plte + trns)
# The same at 4 bits per index, without tRNS: 24-bit.
png("palette4.png", 4, 2, 3, 4, [pack([0, 1, 2, 3], 4), pack([4, 5, 6, 7], 4)], plte)

# Grey 2-bit 4x1 with tRNS on level 1 (value 0x55 once expanded).
png("grey-trns.png", 4, 1, 0, 2, [pack([0, 1, 2, 3], 2)], chunk(b"tRNS", struct.pack(">H", 1)))
# 16-bit grey 3x1: high bytes 0x12, 0x80, 0xFF; low bytes differ.
png("grey16.png", 3, 1, 0, 16, [pack([0x12FE, 0x8001, 0xFF7F], 16)])
# 16-bit RGBA 2x1.
png("rgba16.png", 2, 1, 6, 16, [pack([0x1011, 0x2022, 0x3033, 0x4044,
                                      0xA0A1, 0xB0B2, 0xC0C3, 0xFFFF], 16)])
# Grey + alpha 8-bit 2x1.
png("grey-alpha.png", 2, 1, 4, 8, [bytes([50, 200, 250, 0])])
# RGB 8-bit 4x2 (the pattern).
png("rgb.png", 4, 2, 2, 8, [b"".join(bytes(c) for c in colors[0:4]),
                           b"".join(bytes(c) for c in colors[4:8])])

# Interlaced (Adam7) RGB 9x9: pixel (x, y) = (x * 20, y * 20, x + y).
W = H = 9
def px(x, y):
    return bytes([x * 20, y * 20, x + y])
passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
raw = b""
for x0, y0, dx, dy in passes:
    xs = list(range(x0, W, dx)); ys = list(range(y0, H, dy))
    if not xs or not ys:
        continue
    for y in ys:
        raw += b"\0" + b"".join(px(x, y) for x in xs)
ihdr = struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 1)
data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
open(f"{out}/interlaced.png", "wb").write(data)
PY

## JPEG 2000 (lossless, so that pixels are exact)
"$IM" pattern.ppm -colorspace Gray -depth 8 grey.pgm
opj_compress -n 2 -i pattern.ppm -o "$out/rgb.jp2" >/dev/null
opj_compress -n 2 -i pattern.ppm -o "$out/rgb.j2k" >/dev/null
opj_compress -n 2 -i rgba.pam -o "$out/rgba.jp2" >/dev/null
opj_compress -n 2 -i rgba.pam -o "$out/rgba.j2k" >/dev/null
opj_compress -n 2 -i grey.pgm -o "$out/grey.jp2" >/dev/null
opj_compress -n 2 -i grey.pgm -o "$out/grey.j2k" >/dev/null
opj_compress -n 2 -i pattern16.ppm -o "$out/rgb16.j2k" >/dev/null
opj_compress -n 1 -F 4,1,3,4,u -i rgb4.raw -o "$out/rgb4.j2k" >/dev/null

## JPEG 2000 in YCbCr: 8x4 pictures of 2x2 blocks in the eight pattern
## colours, stored as sYCC Y, Cb, Cr planes at full, 4:2:2 and 4:2:0 chroma
## (each chroma sample covers one block's columns, so every pixel keeps its
## colour), lossless and without the component transform. opj_compress
## labels three components sRGB; the colour box ("colr") is then set
## to enumerated colour space 18 (sYCC) or 24 (e-sYCC).
python3 - "${colors[@]}" <<'PY'
import sys
colors = [tuple(int(v) for v in c.split()) for c in sys.argv[1:]]
clamp = lambda v: max(0, min(255, int(round(v))))
def ycc(c):
    r, g, b = c
    return (clamp(0.299 * r + 0.587 * g + 0.114 * b),
            clamp(-0.168736 * r - 0.331264 * g + 0.5 * b + 128),
            clamp(0.5 * r - 0.418688 * g - 0.081312 * b + 128))
color_at = lambda x, y: colors[(y // 2) * 4 + x // 2]
for name, dx, dy in (("444", 1, 1), ("422", 2, 1), ("420", 2, 2)):
    planes = bytes(ycc(color_at(x, y))[0] for y in range(4) for x in range(8))
    for i in (1, 2):
        planes += bytes(ycc(color_at(x * dx, y * dy))[i]
                        for y in range(4 // dy) for x in range(8 // dx))
    open(f"ycc{name}.raw", "wb").write(planes)
PY
patch_colr() {  # <in.jp2> <enumerated colour space> <out.jp2>
  python3 - "$@" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"colr") + 4
assert data[at] == 1, "enumerated method"
data[at + 3:at + 7] = struct.pack(">I", int(sys.argv[2]))
open(sys.argv[3], "wb").write(data)
PY
}
opj_compress -n 2 -mct 0 -F 8,4,3,8,u@1x1:1x1:1x1 -i ycc444.raw -o ycc444.jp2 >/dev/null
opj_compress -n 2 -mct 0 -F 8,4,3,8,u@1x1:2x1:2x1 -i ycc422.raw -o ycc422.jp2 >/dev/null
opj_compress -n 2 -mct 0 -F 8,4,3,8,u@1x1:2x2:2x2 -i ycc420.raw -o ycc420.jp2 >/dev/null
patch_colr ycc444.jp2 18 "$out/sycc444.jp2"
patch_colr ycc422.jp2 18 "$out/sycc422.jp2"
patch_colr ycc420.jp2 18 "$out/sycc420.jp2"
patch_colr ycc420.jp2 24 "$out/esycc420.jp2"

## TIFF
"$IM" pattern.ppm -compress None "$out/rgb.tif"
"$IM" pattern.ppm -compress LZW "$out/rgb-lzw.tif"
"$IM" pattern16.ppm -depth 16 -compress None "$out/rgb16.tif"
"$IM" pattern.ppm page2.ppm -compress None "$out/multipage.tif"

## GIF, from gifbuild's text form so that maps, positions and the graphic
## control block are exactly as written.
gif() { gifbuild > "$out/$1"; }

# Two frames on a 4x2 screen; only the first must load.
gif animated.gif <<'G'
screen width 4
screen height 2
screen colors 4
screen background 0
screen map
	rgb 255 000 000 is r
	rgb 000 255 000 is g
	rgb 000 000 255 is b
	rgb 255 255 255 is w
end
image
image left 0
image top 0
image bits 4 by 2
rgbw
wbgr
image
image left 0
image top 0
image bits 4 by 2
bbbb
bbbb
G

# Interlaced 2x6 image: row y has colour y.
gif interlaced.gif <<'G'
screen width 2
screen height 6
screen colors 8
screen background 0
screen map
	rgb 000 000 000 is 0
	rgb 010 000 000 is 1
	rgb 020 000 000 is 2
	rgb 030 000 000 is 3
	rgb 040 000 000 is 4
	rgb 050 000 000 is 5
	rgb 060 000 000 is 6
	rgb 070 000 000 is 7
end
image
image left 0
image top 0
image interlaced
image bits 2 by 6
00
11
22
33
44
55
G

# 4x3 screen, background index 1; a 2x1 image at (1, 1) with its own local
# map whose index 2 is transparent and index 3 lies beyond... the 4-entry
# map holds all indexes, so transparency is tested here and map overflow in
# local-map.gif.
gif transparent.gif <<'G'
screen width 4
screen height 3
screen colors 4
screen background 1
screen map
	rgb 000 000 000 is k
	rgb 200 100 050 is o
	rgb 000 000 255 is b
	rgb 255 255 255 is w
end
graphics control
	disposal mode 0
	user input flag off
	delay 0
	transparent index 2
end
image
image left 1
image top 1
image bits 2 by 1
wb
G

# No transparency: the canvas is the background colour from the image's
# local map (index 1), the image at (2, 0) is 2x2 and uses the local map.
gif local-map.gif <<'G'
screen width 4
screen height 2
screen colors 2
screen background 1
screen map
	rgb 000 000 000 is k
	rgb 255 255 255 is w
end
image
image left 2
image top 0
image map
	rgb 011 022 033 is a
	rgb 044 055 066 is b
end
image bits 2 by 2
ab
ba
G

# The first image reaches beyond the 4x2 screen (left 3 + width 2 > 4).
gif outside.gif <<'G'
screen width 4
screen height 2
screen colors 2
screen background 0
screen map
	rgb 000 000 000 is k
	rgb 255 255 255 is w
end
image
image left 3
image top 0
image bits 2 by 2
kw
wk
G

## Real files that compress far: each must load although its pixels
## outnumber its bytes by tens of thousands. They go to fixtures/large,
## which the tests that cut every fixture at every length leave out.
large="$out/../large"
mkdir -p "$large"
# An A3 page scanned at 600 dpi (7016x9921), bilevel, Group 4: white with
# three ruled lines, 4 rows thick, across rows 1000, 5000 and 9000 from
# column 500 to 6499. Written uncompressed by hand, then compressed by tiffcp.
python3 - <<'PY'
import struct
w, h = 7016, 9921
row_bytes = (w + 7) // 8
white = bytes(row_bytes)  # PhotometricInterpretation 0: 0 is white
line = bytearray(row_bytes)
for x in range(500, 6500):
    line[x // 8] |= 0x80 >> (x % 8)
ruled = {y for top in (1000, 5000, 9000) for y in range(top, top + 4)}
pixels = b"".join(bytes(line) if y in ruled else white for y in range(h))
entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, 1), (259, 3, 1, 1), (262, 3, 1, 0),
           (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, h), (279, 4, 1, len(pixels))]
ifd_size = 2 + 12 * len(entries) + 4
data_offset = 8 + ifd_size
entries[5] = (273, 4, 1, data_offset)
ifd = struct.pack("<H", len(entries))
for tag, kind, count, value in entries:
    ifd += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
ifd += struct.pack("<I", 0)
open("page.tif", "wb").write(b"II*\0" + struct.pack("<I", 8) + ifd + pixels)
PY
tiffcp -c g4 -r 9921 page.tif "$large/a3-600dpi-g4.tif"

# A 5000x5000 logical screen holding one 2x2 image at (100, 200).
gifbuild > "$large/big-screen.gif" <<'G'
screen width 5000
screen height 5000
screen colors 2
screen background 0
screen map
	rgb 000 000 000 is k
	rgb 255 200 000 is y
end
image
image left 100
image top 200
image bits 2 by 2
yk
ky
G

# A flat grey 4200x4200 JPEG, arithmetic-coded: about 125 bytes.
python3 -c 'import sys; sys.stdout.buffer.write(b"P5\n4200 4200\n255\n" + bytes([90]) * 4200 * 4200)' > flat.pgm
cjpeg -arithmetic -quality 90 flat.pgm > "$large/flat-4200-arithmetic.jpg"

## Orientation: one upright 24x16 picture of six solid 8x8 blocks, stored
## turned as each EXIF/TIFF orientation value describes, with the tag
## saying how to turn it back. Solid blocks on the 8x8 grid at quality 100,
## 4:4:4, decode to the same values wherever they lie, so every JPEG must
## load pixel-identical to the upright one; the TIFFs are uncompressed.
python3 - <<'PY'
colors = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (220, 220, 40), (40, 200, 200), (90, 90, 90)]
with open("upright.ppm", "wb") as f:
    f.write(b"P6\n24 16\n255\n")
    f.write(bytes(v for y in range(16) for x in range(24) for v in colors[(y // 8) * 3 + x // 8]))
PY
# The operation that stores the upright picture under each value; the
# reader must undo it.
store_ops=("" "-flop" "-rotate 180" "-flip" "-transpose" "-rotate -90" "-transverse" "-rotate 90")
for o in 1 2 3 4 5 6 7 8; do
  # shellcheck disable=SC2086 # the operation is one or two words
  "$IM" upright.ppm ${store_ops[$((o - 1))]} stored.ppm
  "$IM" stored.ppm -sampling-factor 1x1 -quality 100 -strip stored.jpg
  # An Exif APP1 right after SOI; odd values little-endian, even ones
  # big-endian, so that both byte orders are read.
  python3 - "$o" stored.jpg "$out/orientation-$o.jpg" <<'PY'
import struct, sys
o, src, dst = int(sys.argv[1]), sys.argv[2], sys.argv[3]
e = "<" if o % 2 else ">"
tiff = (b"II*\0" if o % 2 else b"MM\0*") + struct.pack(e + "I", 8)
# IFD0: an unrelated tag first (ImageDescription offset), then Orientation.
tiff += struct.pack(e + "H", 2)
tiff += struct.pack(e + "HHII", 0x010E, 2, 4, 0)  # "abc\0" stored inline
tiff = tiff[:-4] + b"abc\0"
tiff += struct.pack(e + "HHIHH", 0x0112, 3, 1, o, 0) + struct.pack(e + "I", 0)
app1 = b"Exif\0\0" + tiff
jpeg = open(src, "rb").read()
open(dst, "wb").write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[2:])
PY
  "$IM" stored.ppm -compress None "$out/orientation-$o.tif"
  tiffset -s 274 "$o" "$out/orientation-$o.tif"
done

## Thumbnails: a smooth 410x308 picture in every JPEG kind, in JPEG 2000,
## in WebP and HEIC, and (decoded whole) PNG and TIFF gradients. At a
## 50-pixel tile the JPEGs and the JPEG 2000 file decode at 1/4 for a 1x
## screen and 1/2 for a 2x one.
"$IM" -seed 30 -size 410x308 plasma:fractal -blur 0x3 smooth.ppm
"$IM" smooth.ppm -sampling-factor 2x2 -quality 85 -strip "$out/thumb-420.jpg"
"$IM" smooth.ppm -sampling-factor 1x1 -quality 85 -strip "$out/thumb-444.jpg"
"$IM" smooth.ppm -colorspace Gray -quality 85 -strip "$out/thumb-grey.jpg"
"$IM" smooth.ppm -colorspace CMYK -sampling-factor 1x1 -quality 85 -strip "$out/thumb-cmyk.jpg"
opj_compress -r 30 -i smooth.ppm -o "$out/thumb.jp2" >/dev/null
# WebP scaled by libwebp as it decodes; HEIC with a stored 128-pixel
# thumbnail, large enough for a 1x screen's tile but not for a 2x one's.
"$IM" smooth.ppm PNG24:smooth.png
cwebp -quiet -q 90 smooth.png -o "$out/thumb.webp"
heif-enc -q 60 -t 128 smooth.png -o "$out/thumb.heic" >/dev/null
"$IM" -size 300x220 gradient:red-blue -depth 8 "$out/thumb.png"
"$IM" -size 300x220 gradient:green-yellow -depth 8 -compress lzw "$out/thumb.tif"
# Stored turned, with orientation 6 (little-endian Exif) to turn it back.
"$IM" smooth.ppm -rotate -90 -sampling-factor 2x2 -quality 85 -strip turned.jpg
python3 - turned.jpg "$out/thumb-turned.jpg" <<'PY'
import struct, sys
tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1)
tiff += struct.pack("<HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack("<I", 0)
app1 = b"Exif\0\0" + tiff
jpeg = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[2:])
PY

ls -l "$out"
