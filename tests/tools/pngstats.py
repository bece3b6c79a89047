#!/usr/bin/env python3
"""Decodes a PNG (8-bit grey, RGB or RGBA, not interlaced) with zlib and prints what a test needs
to tell a drawn page from a blank one:

  pngstats.py FILE [#rrggbb...]
  -> width height distinct_colours ink_fraction count_of_each_colour...

ink_fraction is the share of pixels that are not white.
"""

import struct
import sys
import zlib


def decode(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat, head = 8, [], None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + n
    w, h, depth, ctype, _, _, interlace = head
    channels = {0: 1, 2: 3, 6: 4}.get(ctype)
    if depth != 8 or channels is None or interlace:
        raise SystemExit(
            f"{path}: depth {depth}, colour type {ctype}, interlace {interlace}: " "not handled"
        )
    raw = zlib.decompress(b"".join(idat))
    stride = w * channels
    rows, prev = [], bytearray(stride)
    for y in range(h):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        c = channels
        if ftype == 1:
            for i in range(c, stride):
                line[i] = (line[i] + line[i - c]) & 255
        elif ftype == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif ftype == 3:
            for i in range(stride):
                left = line[i - c] if i >= c else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif ftype == 4:
            for i in range(stride):
                a = line[i - c] if i >= c else 0
                b = prev[i]
                cc = prev[i - c] if i >= c else 0
                p = a + b - cc
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - cc)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else cc)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, channels, rows


def main(argv):
    w, h, c, rows = decode(argv[0])
    want = [bytes.fromhex(x.lstrip("#")) for x in argv[1:]]
    counts = {}
    for line in rows:
        for i in range(0, len(line), c):
            px = line[i : i + 3] if c >= 3 else line[i : i + 1] * 3
            counts[px] = counts.get(px, 0) + 1
    white = counts.get(b"\xff\xff\xff", 0)
    print(w, h, len(counts), f"{1 - white / (w * h):.4f}", *(counts.get(x, 0) for x in want))


if __name__ == "__main__":
    main(sys.argv[1:])
