#!/usr/bin/env python3
"""Draws the program's seven icons and writes them as 8-bit RGBA PNG files.

Run from anywhere: `python3 assets/make-icons.py`. It rewrites, next to itself:
  new-page.png, color-background.png, quit.png, about.png  (16x16, built into
      the program by app/icons.cmake)
  CopyToSide.png (32x32), disk-black.png, pin.png  (16x16, read at start-up)
and, in ../packaging/icons/, the application icon that the desktop shows in
its menus: 16x16.png ... 256x256.png and scalable.svg.

Only the standard library is used. In the seven program icons every pixel is
either fully painted or left alone (no smoothing), which keeps the small
pictures crisp at 16x16. The application icon is drawn once as shapes on a
256-unit square; the PNG sizes are rendered from them with 4x4 samples per
pixel, and the SVG says the same shapes. The files carry no ancillary chunks,
no time stamps and only numbers that Python computes the same way everywhere,
so running the script twice gives the same bytes.
"""

import math
import os
import struct
import zlib

def rgb(hex_colour):
    value = int(hex_colour.lstrip("#"), 16)
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255, 255)


class Canvas:
    """A transparent RGBA canvas of crisp pixels.

    Shapes are masks: the set of pixels whose centres lie inside them. Painting
    a mask with an edge colour outlines it by the pixels that touch the
    outside, the way hand-made pixel art is outlined.
    """

    def __init__(self, size):
        self.size = size
        self.pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def mask(self, inside):
        return {(x, y) for y in range(self.size) for x in range(self.size)
                if inside(x + 0.5, y + 0.5)}

    def polygon(self, points):
        return self.mask(lambda x, y: point_in_polygon(x, y, points))

    def rect(self, x0, y0, x1, y1):
        return self.mask(lambda x, y: x0 <= x < x1 and y0 <= y < y1)

    def ellipse(self, cx, cy, rx, ry, tilt=0):
        t = math.radians(-tilt)
        c, s = math.cos(t), math.sin(t)

        def inside(x, y):
            lx = (x - cx) * c - (y - cy) * s
            ly = (x - cx) * s + (y - cy) * c
            return (lx / rx) ** 2 + (ly / ry) ** 2 <= 1
        return self.mask(inside)

    def paint(self, mask, fill, edge=None):
        for x, y in mask:
            outside = any((x + dx, y + dy) not in mask
                          for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            self.pixels[y][x] = edge if edge and outside else fill

    def pixel(self, x, y, colour):
        self.pixels[y][x] = colour

    def grid(self, x0, y0, rows, palette):
        """Pixel art: one character per pixel, '.' leaves the pixel alone."""
        for dy, row in enumerate(rows):
            for dx, key in enumerate(row):
                if key != ".":
                    self.pixel(x0 + dx, y0 + dy, palette[key])

    def rgba_rows(self):
        for row in self.pixels:
            yield b"".join(bytes(p) if p[3] else b"\0\0\0\0" for p in row)


def point_in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def png_bytes(canvas):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in canvas.rgba_rows())
    header = struct.pack(">IIBBBBB", canvas.size, canvas.size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------
# Shared colours.
OUTLINE = rgb("2b2b2b")
WHITE = rgb("ffffff")
SKY = rgb("9fd3f5")
SUN = rgb("ffd02a")
HILL = rgb("6cbf3a")
HILL_DARK = rgb("3f8f2a")
MOUNTAIN = rgb("7d8ca3")
SNOW = rgb("f4f8ff")
WOOD = rgb("c08a4a")
WOOD_DARK = rgb("5c3b1e")
DOOR_BROWN = rgb("9a5a26")
DOOR_DARK = rgb("4e2c12")
KNOB = rgb("f2c14e")
PLUS = {"o": rgb("125a16"), "P": rgb("35c23a"), "L": rgb("8ef07a")}


LANDSCAPE_COLOURS = {"s": SKY, "y": SUN, "m": MOUNTAIN, "w": SNOW, "g": HILL, "h": HILL_DARK}
# A sunny landscape with a snow-capped mountain, for a 10x8 picture...
SMALL_LANDSCAPE = [
    "ssssssssss",
    "syysssssss",
    "syyssswsss",
    "sssssmwmss",
    "ssssmmmmms",
    "gggmmmmmmm",
    "ggggggmhhh",
    "gggggghhhh",
]
# ...and for an 11x9 one.
LARGE_LANDSCAPE = [
    "sssssssssss",
    "ssyysssssss",
    "syyyysswsss",
    "ssyyssmwwss",
    "sssssmmmwms",
    "ssssmmmmmmm",
    "gggmmmmmmmm",
    "gggggggmhhh",
    "gggggghhhhh",
]


def framed_landscape(c, x0, y0, landscape):
    """A wooden frame, 2 pixels wide, around the landscape."""
    c.paint(c.rect(x0, y0, x0 + len(landscape[0]) + 4, y0 + len(landscape) + 4), WOOD, WOOD_DARK)
    c.grid(x0 + 2, y0 + 2, landscape, LANDSCAPE_COLOURS)


def draw_new_page():
    c = Canvas(16)
    framed_landscape(c, 0, 1, SMALL_LANDSCAPE)
    # The plus, over the frame's lower right corner.
    c.grid(8, 8, [
        "..oooo..",
        "..oLPo..",
        "oooLPooo",
        "oLLLPPPo",
        "oPPPPPPo",
        "oooPPooo",
        "..oPPo..",
        "..oooo..",
    ], PLUS)
    return c


def tilted(inside, degrees, cx, cy):
    """`inside` given for an upright shape about the origin, turned clockwise
    by `degrees` and moved to (cx, cy)."""
    t = math.radians(degrees)
    c, s = math.cos(t), math.sin(t)
    return lambda x, y: inside((x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c)


def draw_color_background():
    c = Canvas(16)
    edge, metal, shine = rgb("3a4450"), rgb("a7b1bd"), rgb("dde4ec")
    blue, blue_dark = rgb("2f6ee8"), rgb("1a3f9c")
    # The pink-red bar the paint lands on.
    c.paint(c.rect(0, 12, 16, 16), rgb("ec4d7a"), rgb("8c1c3c"))
    c.paint(c.rect(1, 13, 15, 14), rgb("f78aa8"))
    # A bucket (open top 9 wide, base 6, 8 high), tipped to the right.
    turn = lambda inside: c.mask(tilted(inside, 35, 6.0, 7.4))
    body = turn(lambda x, y: -4.5 <= y <= 4 and abs(x) <= 4.5 - (y + 4.5) * 1.5 / 8.5)
    opening = turn(lambda x, y: (x / 4.6) ** 2 + ((y + 4.5) / 1.5) ** 2 <= 1)
    bail = lambda x, y, rx, ry: (x / rx) ** 2 + ((y + 4.5) / ry) ** 2 <= 1
    handle = turn(lambda x, y: y < -4.5 and bail(x, y, 5.0, 3.4) and not bail(x, y, 4.0, 2.4))
    c.paint(handle, edge)
    c.paint(body, metal, edge)
    c.paint(turn(lambda x, y: -2.5 <= y <= 2.5 and -2.9 <= x <= -1.9), shine)
    # Paint running over the low side of the rim and down onto the bar.
    c.paint(c.polygon([(10.5, 5.5), (13.8, 5.6), (14.9, 8.0), (14.9, 13.2), (11.4, 13.2),
                       (11.4, 8.5)]), blue, blue_dark)
    c.paint(opening, blue, blue_dark)
    return c


def draw_quit():
    c = Canvas(16)
    # Door frame and the dark room beyond the open door.
    c.paint(c.rect(5, 0, 14, 16), rgb("1c1410"), DOOR_DARK)
    c.paint(c.rect(6, 13, 13, 16), rgb("3b2c22"))
    # The door leaf, swung open towards us on its right-hand hinges.
    c.paint(c.polygon([(12.0, 1.0), (16.0, 0.0), (16.0, 16.0), (12.0, 15.0)]), DOOR_BROWN,
            DOOR_DARK)
    c.pixel(14, 8, KNOB)
    # A white arrow walking in.
    c.grid(0, 3, [
        "......k.....",
        "......kk....",
        "......kWk...",
        "kkkkkkkWWk..",
        "kWWWWWWWWWk.",
        "kWWWWWWWWWWk",
        "kWWWWWWWWWk.",
        "kkkkkkkWWk..",
        "......kWk...",
        "......kk....",
        "......k.....",
    ], {"k": OUTLINE, "W": WHITE})
    return c


def draw_about():
    c = Canvas(16)
    c.grid(0, 0, [
        "................",
        ".......rr..kkk..",
        "......rRRr.kGk..",
        ".....rRRRRrkGk..",
        "....rRRRRRRrGk..",
        "...rRRRRRRRRrk..",
        "..rRRRRRRRRRRr..",
        ".rRRRRRRRRRRRRr.",
        "rrrrrrrrrrrrrrrr",
        "..wCCCCCCCCCCw..",
        "..wCddddCwwwww..",
        "..wCdDDdCwbbww..",
        "..wCdDDdCwbbww..",
        "..wCdDydCwwwww..",
        "..wCdDDdCCCCCw..",
        "..wwdDDdwwwwww..",
    ], {
        "r": rgb("7a1f12"), "R": rgb("d8452e"), "k": rgb("4a3f3a"), "G": rgb("8a7a70"),
        "w": rgb("6b5238"), "C": rgb("f4e6c4"), "d": DOOR_DARK, "D": DOOR_BROWN, "y": KNOB,
        "b": rgb("8fd0f7"),
    })
    return c


def draw_copy_to_side():
    c = Canvas(32)
    # The original picture on the left, its copy on the right.
    framed_landscape(c, 0, 2, LARGE_LANDSCAPE)
    framed_landscape(c, 17, 2, LARGE_LANDSCAPE)
    # A bold arrow from the one to the other.
    arrow = [(2, 21), (19, 21), (19, 17), (29, 24.5), (19, 32), (19, 28), (2, 28)]
    c.paint(c.polygon(arrow), PLUS["P"], PLUS["o"])
    c.paint(c.rect(3, 22, 20, 23), PLUS["L"])
    return c


def draw_disk():
    c = Canvas(16)
    c.paint(c.polygon([(0, 0), (14, 0), (16, 2), (16, 16), (0, 16)]), rgb("1e1e1e"),
            rgb("4a4a4a"))
    # Metal shutter with its window, and the label.
    c.paint(c.rect(4, 0, 12, 6), rgb("c9ced4"), rgb("80868e"))
    c.paint(c.rect(9, 1, 11, 5), rgb("2a2a2a"))
    c.paint(c.rect(3, 8, 13, 16), rgb("f2f2f2"), rgb("8a8a8a"))
    c.paint(c.rect(4, 10, 12, 11), rgb("b8b8b8"))
    c.paint(c.rect(4, 12, 10, 13), rgb("b8b8b8"))
    return c


def near_segment(x0, y0, x1, y1, half_width):
    """Whether a point lies within half_width of the segment (x0, y0)-(x1, y1)."""
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - x0 - t * dx, y - y0 - t * dy) <= half_width
    return inside


def draw_pin():
    c = Canvas(16)
    red, red_dark, red_light = rgb("e0322c"), rgb("7c1210"), rgb("ffb0a0")
    # A round-headed pin stuck in at a slant, its needle to the lower left.
    c.paint(c.mask(near_segment(8.0, 8.0, 1.5, 14.5, 0.8)), rgb("8a929c"), rgb("4c535b"))
    c.paint(c.mask(near_segment(8.0, 8.0, 6.5, 9.5, 1.3)), red_dark)
    c.paint(c.ellipse(10.5, 5.5, 4.8, 4.8), red, red_dark)
    c.paint(c.ellipse(9.0, 4.0, 1.2, 1.2), red_light)
    return c


ICONS = {
    "new-page.png": draw_new_page,
    "color-background.png": draw_color_background,
    "quit.png": draw_quit,
    "about.png": draw_about,
    "CopyToSide.png": draw_copy_to_side,
    "disk-black.png": draw_disk,
    "pin.png": draw_pin,
}


# ---------------------------------------------------------------------------
# The application icon: a white strip holding three pictures of different
# sizes, top-aligned and evenly spaced, the way the program lays them out.

class Shape:
    """A filled shape on the 256-unit square, optionally clipped to a rectangle."""

    def __init__(self, kind, params, colour, clip=None):
        self.kind, self.params, self.colour, self.clip = kind, params, colour, clip

    def bounds(self):
        if self.kind == "circle":
            cx, cy, r = self.params
            box = (cx - r, cy - r, cx + r, cy + r)
        elif self.kind == "rect":
            box = self.params[:4]
        else:
            xs = [x for x, _ in self.params]
            ys = [y for _, y in self.params]
            box = (min(xs), min(ys), max(xs), max(ys))
        if self.clip:
            box = (max(box[0], self.clip[0]), max(box[1], self.clip[1]),
                   min(box[2], self.clip[2]), min(box[3], self.clip[3]))
        return box

    def contains(self, x, y):
        if self.clip and not (self.clip[0] <= x < self.clip[2] and self.clip[1] <= y < self.clip[3]):
            return False
        if self.kind == "circle":
            cx, cy, r = self.params
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        if self.kind == "rect":
            x0, y0, x1, y1, r = self.params
            if not (x0 <= x < x1 and y0 <= y < y1):
                return False
            # Distance from the nearest corner's centre, inside the corner squares.
            dx = max(x0 + r - x, x - (x1 - r), 0)
            dy = max(y0 + r - y, y - (y1 - r), 0)
            return dx * dx + dy * dy <= r * r
        return point_in_polygon(x, y, self.params)

    def svg(self):
        fill = "#%02x%02x%02x" % self.colour[:3]
        clip = ' clip-path="url(#%s)"' % clip_id(self.clip) if self.clip else ""
        if self.kind == "circle":
            cx, cy, r = self.params
            return '<circle cx="%g" cy="%g" r="%g" fill="%s"%s/>' % (cx, cy, r, fill, clip)
        if self.kind == "rect":
            x0, y0, x1, y1, r = self.params
            return ('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"%s/>' %
                    (x0, y0, x1 - x0, y1 - y0, r, fill, clip))
        points = " ".join("%g,%g" % p for p in self.params)
        return '<polygon points="%s" fill="%s"%s/>' % (points, fill, clip)


def clip_id(rect):
    return "clip-%g-%g" % rect[:2]


def app_icon_shapes():
    shapes = []

    def rect(x0, y0, x1, y1, colour, radius=0, clip=None):
        shapes.append(Shape("rect", (x0, y0, x1, y1, radius), colour, clip))

    def framed(x0, y0, x1, y1):
        """A picture with a thin dark edge; returns its inner rectangle."""
        rect(x0 - 3, y0 - 3, x1 + 3, y1 + 3, rgb("2b3542"), 3)
        return (x0, y0, x1, y1)

    # The strip: a white band with a dark rim and a soft shadow below it.
    rect(10, 50, 250, 222, rgb("c4ccd6"), 22)
    rect(6, 40, 250, 214, rgb("2b3542"), 22)
    rect(12, 46, 244, 208, WHITE, 16)

    # A tall mountain picture.
    a = framed(26, 60, 92, 194)
    rect(*a, SKY, clip=a)
    shapes.append(Shape("circle", (46, 84, 11), SUN, a))
    shapes.append(Shape("polygon", [(26, 164), (62, 100), (92, 146), (92, 194), (26, 194)],
                        MOUNTAIN, a))
    shapes.append(Shape("polygon", [(54, 114), (62, 100), (70, 114), (66, 118), (61, 113)],
                        SNOW, a))
    shapes.append(Shape("polygon", [(26, 178), (60, 160), (92, 172), (92, 194), (26, 194)],
                        HILL, a))
    # A wide sunset.
    b = framed(106, 60, 188, 122)
    rect(*b, rgb("f7a541"), clip=b)
    shapes.append(Shape("circle", (147, 108, 20), SUN, b))
    shapes.append(Shape("polygon", [(106, 108), (130, 96), (154, 110), (174, 100), (188, 106),
                                    (188, 122), (106, 122)], rgb("5b3a6b"), b))
    # The sea with a sail.
    c = framed(202, 60, 232, 150)
    rect(*c, rgb("cfe9fb"), clip=c)
    rect(202, 112, 232, 150, rgb("2f6ee8"), clip=c)
    shapes.append(Shape("polygon", [(216, 80), (216, 108), (226, 108)], WHITE, c))
    shapes.append(Shape("polygon", [(209, 110), (229, 110), (225, 116), (212, 116)],
                        WOOD_DARK, c))
    return shapes


class SmoothCanvas:
    """RGBA pixels of shapes drawn with coverage from `samples` x `samples` points."""

    def __init__(self, size, shapes, samples=4):
        self.size = size
        # Premultiplied red, green, blue and coverage per pixel.
        self.acc = [[[0.0, 0.0, 0.0, 0.0] for _ in range(size)] for _ in range(size)]
        unit = 256 / size
        offsets = [(i + 0.5) / samples for i in range(samples)]
        for shape in shapes:
            x0, y0, x1, y1 = shape.bounds()
            for py in range(max(0, int(y0 / unit)), min(size, int(y1 / unit) + 1)):
                for px in range(max(0, int(x0 / unit)), min(size, int(x1 / unit) + 1)):
                    hits = sum(shape.contains((px + ox) * unit, (py + oy) * unit)
                               for oy in offsets for ox in offsets)
                    if hits:
                        self.cover(self.acc[py][px], shape.colour, hits / samples ** 2)

    @staticmethod
    def cover(pixel, colour, coverage):
        keep = 1 - coverage
        for i in range(3):
            pixel[i] = colour[i] * coverage + pixel[i] * keep
        pixel[3] = coverage + pixel[3] * keep

    def rgba_rows(self):
        for row in self.acc:
            out = bytearray()
            for r, g, b, a in row:
                alpha = round(a * 255)
                if alpha == 0:
                    out += b"\0\0\0\0"
                else:
                    out += bytes((round(r / a), round(g / a), round(b / a), alpha))
            yield bytes(out)


def svg_text(shapes):
    clips = sorted({s.clip for s in shapes if s.clip})
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
             'viewBox="0 0 256 256">',
             "<defs>"]
    for x0, y0, x1, y1 in clips:
        lines.append('<clipPath id="%s"><rect x="%g" y="%g" width="%g" height="%g"/></clipPath>' %
                     (clip_id((x0, y0)), x0, y0, x1 - x0, y1 - y0))
    lines.append("</defs>")
    lines += [s.svg() for s in shapes]
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


APP_ICON_SIZES = (16, 32, 48, 64, 128, 256)


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, draw in ICONS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png_bytes(draw()))
    app_folder = os.path.join(folder, "..", "packaging", "icons")
    os.makedirs(app_folder, exist_ok=True)
    shapes = app_icon_shapes()
    for size in APP_ICON_SIZES:
        with open(os.path.join(app_folder, "%dx%d.png" % (size, size)), "wb") as out:
            out.write(png_bytes(SmoothCanvas(size, shapes)))
    with open(os.path.join(app_folder, "scalable.svg"), "w", encoding="utf-8") as out:
        out.write(svg_text(shapes))


if __name__ == "__main__":
    main()
