#!/usr/bin/env python3
"""Writes Shade Engine's air curve: 3029 values in dB, entry k at
k x 11.71875 Hz (48000 / 4096), 0 Hz to about 35.5 kHz.

The curve is a monotone piecewise-cubic (Fritsch-Carlson) interpolation in dB
over the entry index through the measured rows below, so it passes exactly
through each of them, never overshoots between two of them, and ends at
exactly -45 dB. (Between the rows the measured curve wiggles by a few
hundredths of a dB; only its rows are kept.)

Usage: make_shade_tables.py OUTPUT.cpp        writes the table
       make_shade_tables.py --check OUTPUT.cpp  fails when the file differs
Python 3 standard library only.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "table_source"))
from table_source import hermite, monotone_slopes, run, source  # noqa: E402

COUNT = 3029
# (entry, dB): the measured rows.
ROWS = [
    (0, 0.0), (5, -0.0139), (10, -0.1687), (20, -0.5577), (50, -1.1784), (85, -1.3451), (256, -1.5021),
    (341, -1.5563), (512, -1.5221), (853, -2.0403), (1024, -2.7222), (1365, -5.8552), (1706, -16.7264),
    (2048, -38.3216), (2560, -44.4688), (3028, -45.0),
]


def table():
    xs = [float(x) for x, _ in ROWS]
    ys = [y for _, y in ROWS]
    m = monotone_slopes(xs, ys, secant_ends=True)
    values = [hermite(xs, ys, m, float(k)) for k in range(COUNT)]
    for x, y in ROWS:
        values[x] = y  # the rows themselves, exactly
    return values


def render():
    return source("tools/shade_tables/make_shade_tables.py", "the measured rows of the air curve",
                  "plugins/VLMShade/src/VLMShadeTables.h", [("VLMShadeTables::airResponse", table())],
                  number=lambda v: repr(round(v, 10)))


if __name__ == "__main__":
    sys.exit(run(sys.argv, __doc__, render))
