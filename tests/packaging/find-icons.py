#!/usr/bin/env python3
"""find-icons.py SCREENSHOT ICON...: where each icon shows, pixel for pixel.

Prints one line per icon, "NAME X Y" where its top-left corner lies in the
screenshot or "NAME missing". An icon counts as shown where every one of its
opaque pixels is found unchanged; its transparent and half-transparent pixels
take the colour of whatever lies behind them and are not compared. Images are
read through ImageMagick's `convert`, as PAM.
"""

import os
import subprocess
import sys


def read_pam(path):
    """Width, height and rows of RGBA bytes."""
    data = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "-alpha", "on", "pam:-"],
                          check=True, capture_output=True).stdout
    header_end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:header_end].splitlines()[1:-1])
    width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    if int(fields[b"DEPTH"]) != 4:
        raise ValueError("%s: not RGBA" % path)
    pixels = data[header_end:]
    return width, height, [pixels[y * width * 4:(y + 1) * width * 4] for y in range(height)]


def rgb_of(row):
    return b"".join(row[i:i + 3] for i in range(0, len(row), 4))


def opaque_runs(row):
    """(start, length) of each run of fully opaque pixels in an RGBA row."""
    runs, start = [], None
    for x in range(len(row) // 4 + 1):
        opaque = x < len(row) // 4 and row[x * 4 + 3] == 255
        if opaque and start is None:
            start = x
        elif not opaque and start is not None:
            runs.append((start, x - start))
            start = None
    return runs


def find(screen_rows, icon_rows):
    """The top-left corners where every opaque icon pixel matches."""
    runs = [(y, run) for y, row in enumerate(icon_rows) for run in opaque_runs(row)]
    if not runs:
        return []
    # The longest opaque run is searched for; the rest confirm.
    key_y, (key_x, key_len) = max(runs, key=lambda r: r[1][1])
    key = rgb_of(icon_rows[key_y][key_x * 4:(key_x + key_len) * 4])
    found = []
    for sy in range(key_y, len(screen_rows) - len(icon_rows) + key_y + 1):
        line = screen_rows[sy]
        at = line.find(key)
        while at >= 0:
            if at % 3 == 0:
                left, top = at // 3 - key_x, sy - key_y
                if left >= 0 and all(
                        screen_rows[top + y][(left + x) * 3:(left + x + n) * 3] ==
                        rgb_of(icon_rows[y][x * 4:(x + n) * 4]) for y, (x, n) in runs):
                    found.append((left, top))
            at = line.find(key, at + 1)
    return found


def main():
    _, _, rows = read_pam(sys.argv[1])
    screen_rows = [rgb_of(row) for row in rows]
    for icon in sys.argv[2:]:
        places = find(screen_rows, read_pam(icon)[2])
        name = os.path.basename(icon)
        print("%s %d %d" % ((name,) + places[0]) if places else "%s missing" % name)


if __name__ == "__main__":
    main()
