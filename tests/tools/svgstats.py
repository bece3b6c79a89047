#!/usr/bin/env python3
"""What a test needs to tell a drawn gnuplot SVG from an empty one:

  svgstats.py FILE [#rrggbb...]
  -> width height points_drawn_in_each_colour...

The points of a colour are the vertices of the paths stroked in it.
"""

import re
import sys


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        text = f.read()
    size = re.search(r'<svg\s[^>]*?width="(\d+)" height="(\d+)"', text)
    if not size:
        raise SystemExit(f"{argv[1]}: no <svg> of a width and height")
    counts = []
    for colour in argv[2:]:
        rgb = tuple(int(colour[k : k + 2], 16) for k in (1, 3, 5))
        stroke = "rgb(%3d, %3d, %3d)" % rgb
        paths = re.findall(r"<path stroke='" + re.escape(stroke) + r"'\s+d='([^']*)'", text)
        counts.append(sum(len(re.findall(r"[ML]", d)) for d in paths))
    print(*size.groups(), *counts)


if __name__ == "__main__":
    main(sys.argv)
