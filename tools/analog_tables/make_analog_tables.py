#!/usr/bin/env python3
"""Writes the analog clip and saturation curves (framework/dsp/VLMAnalogCurves).

Two tables, each read with linear interpolation at p = scale * x + offset:

* analogK2K4Table, 2048 entries, entry i at x = (i - 1023) / 255.75 (x from -4
  to +4 in entries 0 .. 2046; entry 2047 is padding and holds 0). A clip
  curve: the identity near 0 (x - x^9/12 above 0, x + |x|^5/6 below), bending
  earlier and ending further out on the negative side (about -1.228) than on
  the positive side (about +1.119).
* analogSat24Table, 4096 entries, entry i at x = (i - 2047) / 127.9375 (x from
  -16 to +16 in entries 0 .. 4094; entry 4095 is padding and holds 0). A
  saturation residual added to the dry signal: about 0.042 x - 0.0118 x^2 near
  0, mostly even further out.

Both pass through 0 at x = 0. The curves are rebuilt from their measured rows
(the anchors below) with the monotone piecewise-cubic Hermite interpolation of
tools/table_source, which passes exactly through every anchor and never
overshoots between two of them; near 0 the small-signal series give the
anchors, so a quiet signal sees exactly the stated slope.

Python 3 standard library only. Usage:
    make_analog_tables.py OUT.cpp           write the C++ source
    make_analog_tables.py --check OUT.cpp   exit 1 when OUT.cpp differs
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "table_source"))
from table_source import hermite, monotone_slopes, run, source  # noqa: E402

CLIP_ENTRIES, CLIP_SCALE, CLIP_OFFSET = 2048, 255.75, 1023
SAT_ENTRIES, SAT_SCALE, SAT_OFFSET = 4096, 127.9375, 2047


def clip_small(x):
    return x - x ** 9 / 12 if x >= 0 else x + abs(x) ** 5 / 6


def sat_small(x):
    return 0.042 * x - 0.0118 * x * x


CLIP_ROWS = [(-4.00, -1.228160), (-3.00, -1.208362), (-2.50, -1.188335), (-2.00, -1.151441),
             (-1.50, -1.073578), (-1.25, -1.000740), (-1.00, -0.886226), (-0.75, -0.715813),
             (-0.50, -0.494953), (-0.25, -0.249838), (0.25, 0.250000), (0.50, 0.499838),
             (0.75, 0.744022), (1.00, 0.941394), (1.25, 1.042696), (1.50, 1.083021),
             (2.00, 1.108224), (2.50, 1.114927), (3.00, 1.117309), (4.00, 1.118818)]
CLIP_SMALL = [-0.125, -0.0625, 0.0, 0.0625, 0.125]

SAT_ROWS = [(-16, -2.180922), (-12, -1.382186), (-10, -1.033303), (-8, -0.725167),
            (-6, -0.463339), (-4, -0.253146), (-2, -0.098916), (-1, -0.043278),
            (-0.5, -0.020471), (0.5, 0.014798), (1, 0.020974), (2, 0.011872),
            (4, -0.082856), (6, -0.271394), (8, -0.548265), (10, -0.909718),
            (12, -1.352554), (16, -2.469731)]
SAT_SMALL = [-0.125, -0.0625, 0.0, 0.0625, 0.125]


def curve(rows, small, series, entries, scale, offset):
    anchors = sorted(rows + [(x, series(x)) for x in small])
    xs = [float(x) for x, _ in anchors]
    ys = [float(y) for _, y in anchors]
    ds = monotone_slopes(xs, ys)
    table = [hermite(xs, ys, ds, (i - offset) / scale) for i in range(entries - 1)]
    table[offset] = 0.0
    for x, y in rows:  # the measured rows exactly, where they fall on an entry
        i = x * scale + offset
        if i == int(i):
            table[int(i)] = y
    table.append(0.0)
    return table


def render():
    tables = [("analogK2K4Table", curve(CLIP_ROWS, CLIP_SMALL, clip_small, CLIP_ENTRIES, CLIP_SCALE, CLIP_OFFSET)),
              ("analogSat24Table", curve(SAT_ROWS, SAT_SMALL, sat_small, SAT_ENTRIES, SAT_SCALE, SAT_OFFSET))]
    return source("tools/analog_tables/make_analog_tables.py",
                  "the measured rows of the clip and saturation curves",
                  "framework/dsp/VLMAnalogCurves.h",
                  [("VLMAnalogCurves::" + name, values) for name, values in tables])



if __name__ == "__main__":
    sys.exit(run(sys.argv, __doc__, render))
