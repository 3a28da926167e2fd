#!/usr/bin/python3
"""The DXF benchmark's peer: loads FILE with ezdxf.readfile, walks every
entity of every block layout (model space included) and flattens arcs,
circles, ellipses, splines and bulged polylines with
ezdxf.path.make_path(e).flattening(0.009). Prints the best time of 5 runs in
seconds and the entity count per type: "seconds 0.123" then "TYPE count"."""
import sys
import time

import ezdxf
from ezdxf import path as ezpath

CURVED = {"ARC", "CIRCLE", "ELLIPSE", "SPLINE", "LWPOLYLINE"}


def run(file):
    counts = {}
    points = 0
    doc = ezdxf.readfile(file)
    for layout in doc.blocks:
        for e in layout:
            kind = e.dxftype()
            counts[kind] = counts.get(kind, 0) + 1
            if kind == "LINE":
                points += 2
            elif kind in CURVED:
                points += sum(1 for _ in ezpath.make_path(e).flattening(0.009))
    return counts, points


def main():
    file = sys.argv[1]
    best = None
    counts = {}
    for _ in range(5):
        start = time.perf_counter()
        counts, _ = run(file)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("seconds %.6f" % best)
    for kind in sorted(counts):
        print("%s %d" % (kind, counts[kind]))


if __name__ == "__main__":
    main()
