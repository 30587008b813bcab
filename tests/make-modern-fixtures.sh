#!/usr/bin/env bash
# Makes the small WebP, HEIF, AVIF and JPEG XL files that the reader tests
# decode, and the colour-managed files of the colour tests, into
# tests/fixtures/modern. Run it again after changing it and commit the
# outputs; the tests know the pictures written here.
# Needs imagemagick, webp, libheif-examples, libavif-bin, libjxl-tools,
# icc-profiles-free, python3.
set -euo pipefail

out="$(cd "$(dirname "$0")" && pwd)/fixtures/modern"
IM=/usr/bin/convert  # the real binary; /usr/local/bin/convert may be a wrapper
icc=/usr/share/color/icc
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

# blocks: 32x16, eight colours as solid 8x8 blocks (row by row: red, green,
# blue, white / black, brown, teal, grey), so that lossy codecs keep each
# block's centre nearly exact. blocks-alpha: the same with alpha 255, 191,
# 127, 63 by block column. blocks16: the colours as 16-bit samples (v*257).
# gradient: 64x32 of moderate colours (no sample below 24 or above 232,
# which every RGB profile's gamut holds), for the colour tests; muted:
# 64x32 of colours that printing inks hold too, for CMYK.
python3 - <<'PY'
colors = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255),
          (0, 0, 0), (128, 64, 32), (10, 200, 150), (100, 100, 100)]
def block(x, y): return colors[(y // 8) * 4 + x // 8]
def pnm(name, w, h, depth, tupl, pixel, maxval=255):
    with open(name, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
                % (w, h, depth, maxval, tupl))
        for y in range(h):
            for x in range(w):
                for v in pixel(x, y):
                    f.write(v.to_bytes(2 if maxval > 255 else 1, "big"))
pnm("blocks.pam", 32, 16, 3, b"RGB", block)
pnm("blocks-alpha.pam", 32, 16, 4, b"RGB_ALPHA",
    lambda x, y: block(x, y) + (255 - (x // 8) * 64,))
pnm("blocks16.pam", 32, 16, 3, b"RGB", lambda x, y: tuple(v * 257 for v in block(x, y)), 65535)
pnm("second.pam", 32, 16, 3, b"RGB", lambda x, y: (40, 80, 120))
pnm("muted.pam", 64, 32, 3, b"RGB",
    lambda x, y: (110 + x * 3 // 4, 150 - y, 100 + (x + 2 * y) * 60 // 127))
pnm("gradient.pam", 64, 32, 3, b"RGB",
    lambda x, y: (24 + x * 13 // 4, 232 - y * 6, 24 + (x + 2 * y) * 208 // 127))
# An Exif block whose Orientation is 6 (turned a quarter), for WebP.
exif = (b"Exif\0\0MM\0\x2a\0\0\0\x08\0\x01" + b"\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
        + b"\0\0\0\0")
open("exif6.bin", "wb").write(exif)
PY
# Truecolour PNGs throughout: ImageMagick would write the few-coloured
# pictures with a palette, which heif-enc and cjxl misread. No gAMA or
# cHRM either: cjxl would take the picture for gamma 2.2, not sRGB.
IMPNG="$IM -define png:exclude-chunk=gAMA,cHRM,bKGD"
$IMPNG blocks.pam PNG24:blocks.png
$IMPNG blocks-alpha.pam PNG32:blocks-alpha.png
$IMPNG blocks16.pam PNG48:blocks16.png
$IMPNG second.pam PNG24:second.png
$IMPNG gradient.pam PNG24:gradient.png
$IMPNG muted.pam PNG24:muted.png
cp gradient.png muted.png "$out/"

## WebP: lossless, lossy, alpha, an animation, an Exif orientation, and the
## gradient carrying an Adobe RGB profile.
cwebp -quiet -lossless blocks.png -o "$out/lossless.webp"
cwebp -quiet -q 95 blocks.png -o "$out/lossy.webp"
cwebp -quiet -lossless blocks-alpha.png -o "$out/alpha.webp"
img2webp -lossless blocks.png second.png -o "$out/animated.webp"
webpmux -set exif exif6.bin "$out/lossless.webp" -o "$out/exif-6.webp"

## HEIC and AVIF: lossy at high quality, alpha, 10 bits, and an AVIF turned
## by its irot property.
heif-enc -q 95 -p chroma=444 blocks.png -o "$out/rgb.heic" >/dev/null
heif-enc -q 95 -p chroma=444 blocks-alpha.png -o "$out/alpha.heic" >/dev/null
heif-enc -q 95 -p chroma=444 -b 10 blocks16.png -o "$out/10bit.heic" >/dev/null
avifenc --min 0 --max 4 -y 444 blocks.png "$out/rgb.avif" >/dev/null
avifenc --min 0 --max 4 -y 444 -d 10 blocks16.png "$out/10bit.avif" >/dev/null
avifenc --min 0 --max 4 -y 444 blocks-alpha.png "$out/alpha.avif" >/dev/null
avifenc --min 0 --max 4 -y 444 --irot 1 blocks.png "$out/irot-1.avif" >/dev/null

## JPEG XL: lossless, lossy, alpha.
cjxl blocks.png "$out/lossless.jxl" -d 0 --quiet 2>/dev/null
cjxl blocks.png "$out/lossy.jxl" -d 0.5 --quiet 2>/dev/null
cjxl blocks-alpha.png "$out/alpha.jxl" -d 0 --quiet 2>/dev/null

## Colour: the gradient's true colours converted into other spaces, each
## file carrying the profile of its space; the same as plain and
## sRGB-tagged JPEGs, which must decode alike.
"$IM" gradient.png -profile "$icc/sRGB.icc" -profile "$icc/ghostscript/a98.icc" -quality 95 -sampling-factor 2x2 \
  "$out/a98.jpg"
"$IM" gradient.png -profile "$icc/sRGB.icc" -profile "$icc/ghostscript/rommrgb.icc" \
  "$out/prophoto.png"
"$IM" muted.png -profile "$icc/sRGB.icc" -intent relative -black-point-compensation \
  -profile "$icc/ghostscript/ps_cmyk.icc" \
  -quality 95 "$out/cmyk-profile.jpg"
# The same inks as a TIFF (0 for no ink), and that TIFF without its profile,
# which keeps libtiff's own conversion.
"$IM" muted.png -profile "$icc/sRGB.icc" -intent relative -black-point-compensation \
  -profile "$icc/ghostscript/ps_cmyk.icc" -compress lzw "$out/cmyk-profile.tif"
"$IM" "$out/cmyk-profile.tif" +profile icc -compress lzw "$out/cmyk-untagged.tif"
"$IM" gradient.png -strip -quality 95 -sampling-factor 2x2 "$out/untagged.jpg"
"$IM" gradient.png -profile "$icc/sRGB.icc" -quality 95 -sampling-factor 2x2 "$out/srgb-tagged.jpg"
"$IM" gradient.png -profile "$icc/sRGB.icc" -profile "$icc/ghostscript/a98.icc" a98.png
cwebp -quiet -lossless a98.png -metadata icc -o "$out/a98.webp"
heif-enc -q 95 -p chroma=444 a98.png -o "$out/a98.heic" >/dev/null
cjxl a98.png "$out/a98.jxl" -d 0 --quiet 2>/dev/null
"$IM" gradient.png -profile "$icc/sRGB.icc" -profile "$icc/ghostscript/a98.icc" \
  -compress None "$out/a98.tif"
# JPEG 2000: ImageMagick writes an enumerated colr box; the Adobe RGB
# profile goes into it instead (method 2, an ICC profile).
"$IM" a98.png -quality 0 a98-enum.jp2
python3 - a98-enum.jp2 "$icc/ghostscript/a98.icc" "$out/a98.jp2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
icc = open(sys.argv[2], "rb").read()
def boxes(b):
    at = 0
    while at < len(b):
        size, kind = struct.unpack(">I4s", b[at:at + 8])
        yield kind, b[at:at + size]
        at += size
def box(kind, payload): return struct.pack(">I4s", 8 + len(payload), kind) + payload
out = b""
for kind, whole in boxes(data):
    if kind == b"jp2h":
        inner = b"".join(box(b"colr", b"\x02\x00\x00" + icc) if k == b"colr" else w
                         for k, w in boxes(whole[8:]))
        whole = box(b"jp2h", inner)
    out += whole
open(sys.argv[3], "wb").write(out)
PY
# AVIF naming its colours by nclx rather than ICC: the gradient in Display P3
# (primaries 12, sRGB transfer 13), converted here by the standard matrix.
python3 - <<'PY'
def lin(v): v /= 255; return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
def enc(v):
    v = min(max(v, 0.0), 1.0)
    return round(255 * (12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055))
m = [(0.8225, 0.1774, 0.0000), (0.0332, 0.9669, 0.0000), (0.0171, 0.0724, 0.9108)]
def p3(x, y):
    rgb = [lin(v) for v in (24 + x * 13 // 4, 232 - y * 6, 24 + (x + 2 * y) * 208 // 127)]
    return bytes(enc(sum(a * b for a, b in zip(row, rgb))) for row in m)
with open("p3.ppm", "wb") as f:
    f.write(b"P6\n64 32\n255\n" + b"".join(p3(x, y) for y in range(32) for x in range(64)))
PY
$IMPNG p3.ppm PNG24:p3.png
avifenc --min 0 --max 4 -y 444 --cicp 12/13/6 p3.png "$out/p3-nclx.avif" >/dev/null
