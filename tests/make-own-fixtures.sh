#!/bin/sh
# Makes the BMP, TGA and icon fixtures of tests/ownreaders in
# tests/fixtures/own. ImageMagick writes the variants that it can; a few
# lines of Python write the ones that it cannot (run-length 4-bit, the move
# escape, top-down rows, plain 16-bit, masks after a 40-byte header, 16-bit
# and right-to-left TGA, the icon files).
#
# The pictures are the ones that tests/ownreaders/pictures.h computes:
#   colour(x, y) = red 8*((2x+1) % 19), green 8*((3y+2) % 19), blue 8*((3x+5y) % 18)
#   alpha(x, y)  = 255 - 16*((x + 2y) % 16)
#   sixteen(x, y): colour number (x + 3y) % 16 of a 16-colour table
#   two(x, y)    : (200, 40, 80) where (x*x + y) % 3 == 0, else (16, 32, 64)
# Every sample is a multiple of 8 no larger than 144, so that 5-bit samples
# hold it exactly.
set -eu
convert=/usr/bin/convert
here=$(cd "$(dirname "$0")" && pwd)
out=$here/fixtures/own
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

python3 - <<'EOF'
def colour(x, y): return (8 * ((2 * x + 1) % 19), 8 * ((3 * y + 2) % 19), 8 * ((3 * x + 5 * y) % 18))
def alpha(x, y): return 255 - 16 * ((x + 2 * y) % 16)
def sixteen_table(i): return (16 * i, 255 - 16 * i, (i % 4) * 80)
def two(x, y): return (200, 40, 80) if (x * x + y) % 3 == 0 else (16, 32, 64)

def ppm(name, w, h, f):
    with open(name, 'w') as o:
        o.write(f'P3\n{w} {h}\n255\n')
        for y in range(h):
            o.write(' '.join(' '.join(map(str, f(x, y))) for x in range(w)) + '\n')

def pam(name, w, h):
    with open(name, 'wb') as o:
        o.write(f'P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'.encode())
        o.write(bytes(v for y in range(h) for x in range(w) for v in colour(x, y) + (alpha(x, y),)))

ppm('colour.ppm', 7, 5, colour)
ppm('sixteen.ppm', 7, 5, lambda x, y: sixteen_table((x + 3 * y) % 16))
ppm('two.ppm', 7, 5, two)
# ImageMagick cuts samples down to 5 or 6 bits by truncating v*31/255 (or
# v*63/255): raising each sample by the part that this drops makes the
# stored field v/8 (or v/4) exactly.
ppm('colour-555.ppm', 7, 5, lambda x, y: tuple(v + 7 for v in colour(x, y)))
ppm('colour-565.ppm', 7, 5, lambda x, y: tuple(v + d for v, d in zip(colour(x, y), (7, 3, 7))))
pam('alpha.pam', 7, 5)
EOF

# BMP variants that ImageMagick writes.
$convert two.ppm -type Palette BMP3:"$out/bmp-1bit.bmp"
$convert sixteen.ppm -type Palette BMP3:"$out/bmp-4bit.bmp"
$convert colour.ppm -type Palette -compress None BMP3:"$out/bmp-8bit.bmp"
$convert colour.ppm -type Palette -compress RLE BMP3:"$out/bmp-rle8.bmp"
$convert colour-565.ppm -define bmp:subtype=RGB565 BMP:"$out/bmp-16bit-565-fields.bmp"
$convert colour-555.ppm -define bmp:subtype=RGB555 BMP:"$out/bmp-16bit-555-fields.bmp"
$convert colour.ppm -type TrueColor BMP3:"$out/bmp-24bit.bmp"
$convert alpha.pam BMP:"$out/bmp-32bit-fields.bmp"
$convert sixteen.ppm -type Palette BMP2:"$out/bmp-core.bmp"

# TGA variants that ImageMagick writes. It stores its rows in the order it
# holds them and only sets the descriptor's top-first bit to match its
# orientation tag: for files stored bottom row first the picture is flipped
# before it is written.
$convert colour.ppm -flip TGA:"$out/tga-24.tga"
$convert colour.ppm -orient TopLeft TGA:"$out/tga-24-top.tga"
$convert colour.ppm -flip -compress RLE TGA:"$out/tga-24-rle.tga"
$convert colour.ppm -orient TopLeft -compress RLE TGA:"$out/tga-24-rle-top.tga"
$convert alpha.pam -flip TGA:"$out/tga-32.tga"
$convert alpha.pam -flip -compress RLE TGA:"$out/tga-32-rle.tga"
$convert colour.ppm -type Palette TGA:"$out/tga-colormapped.tga"
$convert alpha.pam PNG32:alpha.png

python3 - "$out" <<'EOF'
import struct, sys
out = sys.argv[1]
def colour(x, y): return (8 * ((2 * x + 1) % 19), 8 * ((3 * y + 2) % 19), 8 * ((3 * x + 5 * y) % 18))
def alpha(x, y): return 255 - 16 * ((x + 2 * y) % 16)
def sixteen_table(i): return (16 * i, 255 - 16 * i, (i % 4) * 80)
W, H = 7, 5

def pad4(b): return b + bytes(-len(b) % 4)
def info_header(w, h, bits, compression, colours=0, image_bytes=0):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, compression, image_bytes, 2835, 2835, colours, 0)
def bmp(name, header, table, pixels):
    offset = 14 + len(header) + len(table)
    data = b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + header + table + pixels
    open(f'{out}/{name}', 'wb').write(data)
def bgr(c): return bytes((c[2], c[1], c[0]))
def rows(bottom_first=True):
    return range(H - 1, -1, -1) if bottom_first else range(H)
def word555(c): return struct.pack('<H', (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3)

# 4-bit run-length: per stored row an absolute run of 3, two runs of 2, one of 1.
table16 = b''.join(bgr(sixteen_table(i)) + b'\0' for i in range(16))
rle4 = b''
for n, y in enumerate(rows()):
    i = [(x + 3 * y) % 16 for x in range(W)]
    rle4 += bytes((0, 3, i[0] << 4 | i[1], i[2] << 4))
    rle4 += bytes((2, i[3] << 4 | i[4], 2, i[5] << 4 | i[6]))
    rle4 += bytes((0, 0)) if n < H - 1 else bytes((0, 1))
bmp('bmp-rle4.bmp', info_header(W, H, 4, 2, 16, len(rle4)), table16, rle4)

# 8-bit run-length with the move escape: colour number y*7+x of the picture.
# Stored row 0 gets x 0-2, then a move of 2 right and 1 up lands on x 5 of
# stored row 1; the pixels passed over stay black.
table35 = b''.join(bgr(colour(n % W, n // W)) + b'\0' for n in range(W * H))
def idx(x, y): return y * W + x
rle8 = bytes((0, 3, idx(0, 4), idx(1, 4), idx(2, 4), 0))  # odd run, one filler byte
rle8 += bytes((0, 2, 2, 1))                                  # move
rle8 += bytes((1, idx(5, 3), 1, idx(6, 3), 0, 0))
rle8 += bytes((0, 7)) + bytes(idx(x, 2) for x in range(W)) + b'\0' + bytes((0, 0))
rle8 += b''.join(bytes((1, idx(x, 1))) for x in range(W)) + bytes((0, 0))
rle8 += bytes((0, 7)) + bytes(idx(x, 0) for x in range(W)) + b'\0' + bytes((0, 1))
bmp('bmp-rle8-move.bmp', info_header(W, H, 8, 1, 35, len(rle8)), table35, rle8)

# 2000x2000 8-bit run-length files of a few bytes (into fixtures/large,
# which the truncation tests leave out), as scanners and paint
# programs write blank pages: one holds only the end-of-bitmap escape, the
# other five moves of 200 right and 200 up, then a run of 3 pixels of colour
# 1 at stored row 1000, column 1000, then the end.
table2 = bgr((0, 0, 0)) + b'\0' + bgr((10, 20, 30)) + b'\0'
blank = bytes((0, 1))
bmp('../large/bmp-rle8-2000-end.bmp', info_header(2000, 2000, 8, 1, 2, len(blank)), table2, blank)
moves = bytes((0, 2, 200, 200)) * 5 + bytes((3, 1, 0, 1))
bmp('../large/bmp-rle8-2000-moves.bmp', info_header(2000, 2000, 8, 1, 2, len(moves)), table2, moves)

# 24-bit, top row first (negative height).
top_down = b''.join(pad4(b''.join(bgr(colour(x, y)) for x in range(W))) for y in rows(False))
bmp('bmp-top-down.bmp', info_header(W, -H, 24, 0), b'', top_down)

# 16-bit without compression: 5-5-5.
p555 = b''.join(pad4(b''.join(word555(colour(x, y)) for x in range(W))) for y in rows())
bmp('bmp-16bit-555.bmp', info_header(W, H, 16, 0), b'', p555)

# 32-bit bit fields in red, green, blue, unused byte order, the masks
# following a 40-byte header.
masks = struct.pack('<III', 0x000000FF, 0x0000FF00, 0x00FF0000)
p32 = b''.join(bytes(colour(x, y)) + b'\x99' for y in rows() for x in range(W))
bmp('bmp-32bit-masks-after-header.bmp', info_header(W, H, 32, 3), masks, p32)

# TGA: 16-bit uncompressed and run-length, and right-to-left rows.
def tga(name, image_type, bits, descriptor, pixels):
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, image_type, 0, 0, 0, 0, 0, W, H, bits, descriptor)
    open(f'{out}/{name}', 'wb').write(header + pixels)
def file_rows(top_first, right_to_left):
    for y in (range(H) if top_first else range(H - 1, -1, -1)):
        yield [(x, y) for x in (range(W - 1, -1, -1) if right_to_left else range(W))]
def raw_packets(pixels):  # literal packets of 3, running across row ends
    return b''.join(bytes((len(pixels[k:k + 3]) - 1,)) + b''.join(pixels[k:k + 3]) for k in range(0, len(pixels), 3))

p16 = [word555(colour(x, y)) for row in file_rows(False, False) for x, y in row]
tga('tga-16.tga', 2, 16, 0, b''.join(p16))
tga('tga-16-rle.tga', 10, 16, 0, raw_packets(p16))
rtl = [bgr(colour(x, y)) for row in file_rows(True, True) for x, y in row]
tga('tga-24-rtl-top.tga', 2, 24, 0x30, b''.join(rtl))
rtl32 = [bgr(colour(x, y)) + bytes((alpha(x, y),)) for row in file_rows(False, True) for x, y in row]
tga('tga-32-rle-rtl.tga', 10, 32, 0x18, raw_packets(rtl32))

# Icons. Entries are bitmap headers with the height doubled, colour rows and
# then the AND mask rows, both bottom row first.
def mask_rows(w, h, transparent):
    return b''.join(pad4(bytes(sum(0x80 >> b for b in range(8) if x0 + b < w and transparent(x0 + b, y))
                               for x0 in range(0, w, 8))) for y in range(h - 1, -1, -1))
def entry_32(w, h, tint):
    px = b''.join(bytes(((colour(x, y)[2] + tint) % 256, colour(x, y)[1], colour(x, y)[0], alpha(x, y)))
                  for y in range(h - 1, -1, -1) for x in range(w))
    return info_header(w, 2 * h, 32, 0) + px + mask_rows(w, h, lambda x, y: False)
def entry_24(w, h, transparent):
    px = b''.join(pad4(b''.join(bgr(colour(x, y)) for x in range(w))) for y in range(h - 1, -1, -1))
    return info_header(w, 2 * h, 24, 0) + px + mask_rows(w, h, transparent)
def entry_8(w, h):
    table = b''.join(bgr((i, i, i)) + b'\0' for i in range(256))
    px = b''.join(pad4(bytes(x for x in range(w))) for y in range(h))
    return info_header(w, 2 * h, 8, 0, 256) + table + px + mask_rows(w, h, lambda x, y: False)
def ico(name, entries):  # entries: (width, height, bit count, data)
    offset = 6 + 16 * len(entries)
    directory, blobs = b'', b''
    for w, h, bits, data in entries:
        directory += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, bits, len(data), offset + len(blobs))
        blobs += data
    open(f'{out}/{name}', 'wb').write(struct.pack('<HHH', 0, 1, len(entries)) + directory + blobs)

# 16x16 entries of 8, 32 and again 32 bits (the second one tinted blue)
# among 32 and 48 pixel ones: the first 16x16 32-bit entry is the one.
ico('ico-sizes.ico', [(16, 16, 8, entry_8(16, 16)), (32, 32, 32, entry_32(32, 32, 0)),
                      (16, 16, 32, entry_32(16, 16, 0)), (48, 48, 32, entry_32(48, 48, 0)),
                      (16, 16, 32, entry_32(16, 16, 100)), (16, 16, 24, entry_24(16, 16, lambda x, y: False))])
ico('ico-and-mask.ico', [(W, H, 24, entry_24(W, H, lambda x, y: (x + y) % 3 == 0))])
ico('ico-png.ico', [(W, H, 32, open('alpha.png', 'rb').read())])
EOF
ls -la "$out"
