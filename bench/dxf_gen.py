#!/usr/bin/python3
"""Writes the DXF benchmark's two drawings with ezdxf (R2000, fixed seed):
mixed.dxf, 10,000 mixed entities (lines, arcs, circles, bulged LWPOLYLINEs,
splines, ellipses; a tenth inside a block inserted once), and lines.dxf,
100,000 lines. Usage: dxf_gen.py OUTPUT_FOLDER"""
import math
import os
import random
import sys

import ezdxf


def mixed(path):
    rng = random.Random(20261219)
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    block = doc.blocks.new("PART")

    def xy():
        return (rng.uniform(-1000, 1000), rng.uniform(-1000, 1000))

    for i in range(10000):
        space = block if i % 10 == 0 else msp
        attribs = {"color": rng.choice([256, 0, 1, 2, 3, 7])}
        kind = i % 6
        if kind == 0:
            space.add_line(xy(), xy(), dxfattribs=attribs)
        elif kind == 1:
            space.add_arc(xy(), rng.uniform(1, 100), rng.uniform(0, 360), rng.uniform(0, 360), dxfattribs=attribs)
        elif kind == 2:
            space.add_circle(xy(), rng.uniform(1, 100), dxfattribs=attribs)
        elif kind == 3:
            x, y = xy()
            points = [(x + rng.uniform(-50, 50), y + rng.uniform(-50, 50), 0, 0, rng.choice([0, 0, 0.5, -1]))
                      for _ in range(rng.randint(2, 8))]
            space.add_lwpolyline(points, format="xyseb", close=rng.random() < 0.3, dxfattribs=attribs)
        elif kind == 4:
            x, y = xy()
            control = [(x + rng.uniform(-50, 50), y + rng.uniform(-50, 50), 0) for _ in range(rng.randint(4, 9))]
            space.add_open_spline(control, degree=3, dxfattribs=attribs)
        else:
            space.add_ellipse(xy(), major_axis=(rng.uniform(1, 60), rng.uniform(1, 60), 0),
                              ratio=rng.uniform(0.1, 1), start_param=0, end_param=math.tau, dxfattribs=attribs)
    msp.add_blockref("PART", (0, 0))
    doc.saveas(path)


def lines(path):
    rng = random.Random(20261220)
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for _ in range(100000):
        msp.add_line((rng.uniform(-1000, 1000), rng.uniform(-1000, 1000)),
                     (rng.uniform(-1000, 1000), rng.uniform(-1000, 1000)),
                     dxfattribs={"color": rng.randint(1, 7)})
    doc.saveas(path)


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    mixed(os.path.join(folder, "mixed.dxf"))
    lines(os.path.join(folder, "lines.dxf"))
