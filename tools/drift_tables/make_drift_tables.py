#!/usr/bin/env python3
"""Writes the tape response and saturation tables of the Drift Engine.

Each tape format has two measured tables:

* a magnitude response in dB, 8192 entries, entry k at k * 48000 / 8192 Hz
  (5.859375 Hz per entry, 0 Hz to 47994 Hz);
* a saturation residual, 4098 entries: entry i holds the value added to a
  sample x = (i - 2048) / 1024 of the saturation path (x from -2 to 2 in steps
  of 1/1024), 0 at x = 0; the last entry is padding and holds 0.

Only a handful of rows of each measurement survive (the anchors below). The
tables are rebuilt from them with monotone piecewise-cubic Hermite
interpolation (Fritsch-Carlson), which passes exactly through every anchor and
never overshoots between two of them, so an anchor that is the largest value
stays the largest value of the table. Responses are interpolated over
ln(1 + k), close to a logarithmic frequency axis, so that the bass bumps and
the roll-offs keep their width in octaves. Residuals are interpolated over x
with zero slope at x = 0, so that a quiet signal passes without a change of
gain and the residual grows like a cubic, as a tape's compression does.

Python 3 standard library only. Usage:
    make_drift_tables.py OUT.cpp        write the C++ source
    make_drift_tables.py --check OUT.cpp   exit 1 when OUT.cpp differs
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "table_source"))
from table_source import hermite, monotone_slopes, run, source  # noqa: E402

RESPONSE_ENTRIES = 8192
SATURATION_ENTRIES = 4098  # 4097 points from -2 to 2, plus a trailing 0

# (entry k, dB). The entries are those of the frequencies 0, 29.3, 52.7, 1002,
# 10002, 19998, 24000 and 47994 Hz plus each format's maximum (41, 135, 270 Hz).
RESPONSES = {
    "rv_15ips_fr": [(0, -74.636), (5, 0.661), (7, 1.573), (9, 1.454), (171, -0.100),
                    (1707, -1.940), (3413, -5.259), (4096, -9.331), (8191, -59.454)],
    "rv_75ips_fr": [(0, -63.070), (5, 0.037), (9, 1.762), (23, 2.335), (171, 1.368),
                    (1707, -2.457), (3413, -11.737), (4096, -21.897), (8191, -60.523)],
    "p424_norm_l_fr": [(0, -86.270), (5, -4.524), (9, -1.383), (46, 1.269), (171, 0.710),
                       (1707, -3.656), (3413, -42.344), (4096, -49.631), (8191, -56.506)],
}

# (x, residual); the ends at -2 and 2 are the extremes of each curve.
SATURATIONS = {
    "rv_15ips_sat": [(-2, 0.79193), (-1, 0.11459), (-0.5, 0.01376), (0, 0.0),
                     (0.5, -0.01564), (1, -0.11850), (2, -0.78248)],
    "rv_75ips_sat": [(-2, 0.96289), (-1, 0.18477), (-0.5, 0.02561), (0, 0.0),
                     (0.5, -0.01329), (1, -0.14998), (2, -0.90822)],
    "p424_norm_l_sat": [(-2, 0.87435), (-1, 0.15955), (-0.5, 0.02389), (0, 0.0),
                        (0.5, -0.02481), (1, -0.15212), (2, -0.86553)],
}

ORDER = ["rv_15ips_fr", "rv_75ips_fr", "p424_norm_l_fr",
         "rv_15ips_sat", "rv_75ips_sat", "p424_norm_l_sat"]


def response_table(anchors):
    xs = [math.log1p(k) for k, _ in anchors]
    ys = [v for _, v in anchors]
    ds = monotone_slopes(xs, ys)
    table = [hermite(xs, ys, ds, math.log1p(k)) for k in range(RESPONSE_ENTRIES)]
    for k, v in anchors:
        table[k] = v
    return table


def saturation_table(anchors):
    xs = [float(x) for x, _ in anchors]
    ys = [v for _, v in anchors]
    ds = monotone_slopes(xs, ys, flat_at=(0.0,))
    table = [hermite(xs, ys, ds, (i - 2048) / 1024.0) for i in range(SATURATION_ENTRIES - 1)]
    for x, v in anchors:
        table[int(round(x * 1024)) + 2048] = v
    table.append(0.0)
    return table


def render():
    tables = {name: response_table(a) for name, a in RESPONSES.items()}
    tables.update({name: saturation_table(a) for name, a in SATURATIONS.items()})
    return source("tools/drift_tables/make_drift_tables.py", "the surviving rows of the tape measurements",
                  "plugins/VLMDrift/src/VLMDriftTapeTables.h",
                  [("VLMDriftTapeTables::" + name, tables[name]) for name in ORDER])


if __name__ == "__main__":
    sys.exit(run(sys.argv, __doc__, render))
