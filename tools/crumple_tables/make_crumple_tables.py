#!/usr/bin/env python3
"""Writes the measured tables of Crumple Box.

* softClipTable: 2047 outputs of the soft clipper for inputs from -2 to +2 in
  steps of 1 / 511.5 (entry 1023 is 0); odd, rising, the identity for small
  inputs and flat at +-1.04612836847005 at +-2.
* compThreshTable, compMakeupTable: threshold and makeup gain in dB per
  Compression Amount row (0, 5, ..., 100 %), kept whole.
* compGrTargetTable: 21 rows x 64 columns, the static gain reduction in dB
  aimed at for a peak 0 .. 63 dB above the threshold; every row starts at 0
  and rises.
* compV0Table, compV1Table, compV2Table: 21 rows x 23 columns (detected level
  3k - 66 dB), the coefficients of the program-dependent attack and release;
  columns 0 to 7 (up to -45 dB) hold one value per row.
* airRespTable, lofiRespTable, longRespTable: magnitude responses in dB, entry
  i at i x 11.71875 Hz.

Only the surviving rows of each measurement are known (the anchors below).
The tables are rebuilt from them with the monotone piecewise-cubic Hermite
interpolation the table generators share (tools/table_source), which passes
exactly through every anchor and never overshoots between two of them:
responses over ln(1 + entry), gain-reduction rows over their columns; the V
rows are linear between anchors (they are not monotone); rows between two
anchored rows are linear blends of them, which keeps every gain-reduction row
rising from 0.

Python 3 standard library only. Usage:
    make_crumple_tables.py OUT.cpp           write the C++ source
    make_crumple_tables.py --check OUT.cpp   exit 1 when OUT.cpp differs
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "table_source"))
from table_source import g17, hermite, monotone_slopes, run, source  # noqa: E402

ROWS = 21
GR_COLUMNS = 64
V_COLUMNS = 23
SOFT_CLIP_ENTRIES = 2047
SOFT_CLIP_CENTRE = 1023
SOFT_CLIP_STEP = 511.5

COMP_THRESH = [
    -62.2480096474135, -62.2408089273415, -62.2240072471734, -62.1544002864774, -62.0979946459133,
    -62.0103858850372, -61.9095758040291, -61.808765723021, -61.6143462810768, -61.6143462810768,
    -61.7115560020489, -61.6959544418929, -61.2555103974885, -60.6590507515239, -60.3530201484636,
    -60.2297950297054, -59.5637284230447, -59.0764796981722, -59.0836804182442, -59.0860806582682,
    -59.0788799381962]
COMP_MAKEUP = [
    11.6870523556169, 11.6909081797726, 11.7404650686392, 12.6044700152457, 13.6727507172902,
    15.0392165406636, 16.6196205903406, 17.958768500791, 19.745121670226, 20.9046434439754,
    22.2914781824104, 23.5734467325889, 24.8895907657425, 26.2083396308957, 26.8835889637732,
    27.6362315838461, 28.4458116911772, 29.1169049643146, 29.7612178315744, 29.7648842896992,
    29.7593703636323]

# Gain-reduction target rows: {row: [(column, dB), ...]}.
GR_COLUMNS_KNOWN = [0, 1, 2, 4, 8, 16, 32, 48, 63]
GR_TARGET = {
    0: [0, 0.562247, 1.13481, 2.2776, 4.36428, 7.7744, 11.172, 12.0975, 12.3258],
    5: [0, 0.722324, 1.45571, 2.91172, 5.59026, 10.5703, 16.9401, 19.1978, 19.8501],
    10: [0, 0.721083, 1.44203, 2.88312, 5.78399, 11.6826, 20.6969, 24.9306, 26.3219],
    15: [0, 0.758874, 1.50074, 2.96433, 6.01515, 12.5342, 24.3067, 32.4404, 36.5142],
    20: [0, 0.729858, 1.45077, 2.89935, 6.02165, 12.8351, 26.2213, 39.3088, 51.395944271849],
}

# V rows: {table: {row: [values at columns 0, 8, 10, ..., 22]}}; column 0
# stands for columns 0 to 7.
V_COLUMNS_KNOWN = [0, 8, 10, 12, 14, 16, 18, 20, 22]
V_TABLES = {
    "compV0Table": {
        0: [-0.320951, -0.315892, -0.33844, -0.357943, -0.386737, -0.361843, -0.384471, -0.376462, -0.387733],
        10: [-0.162778, -0.167717, -0.197511, -0.164428, -0.191611, -0.17211, -0.172003, -0.117221, -0.102478],
        20: [0.030201, 0.0187723, -0.0190118, -0.0312547, -0.0384019, -0.0434663, -0.140275, -0.117657, -0.109141],
    },
    "compV1Table": {
        0: [-0.247513, -0.255215, -0.253789, -0.245335, -0.251081, -0.250458, -0.227161, -0.23132, -0.220859],
        10: [-0.216839, -0.192052, -0.175688, -0.150812, -0.135582, -0.0777885, -0.0833532, -0.101942, -0.104663],
        20: [-0.183688, -0.193635, -0.162885, -0.144211, -0.12347, -0.101047, 0.0042629, 0.0003816, 0.00719679],
    },
    "compV2Table": {
        0: [0.515444, 0.537568, 0.416812, 0.440116, 0.241002, 0.926188, 0.686125, 0.557788, 0.562161],
        10: [0.514362, 0.510792, -0.120901, 0.521266, 0.0199323, 3.99916, 2.29692, 5.23442, 6.4722],
        20: [8.37827, 8.37842, 8.37875, 8.37882, 8.37886, 8.37888, 8.01047, 8.01061, 8.01058],
    },
}
# The extremes of each V table, measured between the surviving columns:
# (table, row, column, value).
V_EXTREMES = [
    ("compV0Table", 0, 15, -0.4061),
    ("compV0Table", 20, 1, 0.0302),  # columns 0 to 7 share it
    ("compV1Table", 0, 11, -0.3001),
    ("compV1Table", 20, 21, 0.0301),
    ("compV2Table", 10, 11, -0.4250),
    ("compV2Table", 15, 19, 34.1303),
]

RESPONSE_LENGTHS = {"airRespTable": 3029, "lofiRespTable": 1713, "longRespTable": 1806}
RESPONSES = {
    "airRespTable": [(0, 0.0), (9, -0.1374), (85, -1.3451), (171, -1.4053), (427, -1.4971), (853, -2.0403),
                     (1280, -4.7435), (1536, -9.3881), (1707, -16.7869), (1792, -24.6882), (2048, -38.3216),
                     (2560, -44.4688), (3028, -45.0)],
    "lofiRespTable": [(0, 0.0), (9, 0.0), (85, 0.0), (90, 0.0), (171, 0.0688), (427, -1.9339), (853, -13.1123),
                      (1280, -26.3135), (1536, -38.5057), (1707, -55.4485), (1712, -61.845070326391)],
    "longRespTable": [(0, 0.0), (9, 0.0), (85, 0.0), (90, 0.0), (171, 0.0747), (427, 0.1422), (853, -2.6672),
                      (1280, -14.0008), (1536, -25.7899), (1707, -40.0680), (1792, -50.1244),
                      (1805, -60.1230272477389)],
}

# Soft clip anchors (entry, output) on the positive side; entries up to 128
# (|s| < 0.25) are the identity itself.
SOFT_CLIP_IDENTITY_END = 128
SOFT_CLIP_KNEE = 384
SOFT_CLIP = [(256, 0.500488742329219), (312, 312 / SOFT_CLIP_STEP - 5e-7), (384, 0.750652331593131),
             (448, 0.873857591611949), (512, 0.976738439246127), (576, 1.0245762714863),
             (640, 1.03891432654261), (768, 1.04504411205155), (1023, 1.04612836847005)]


def interpolate(anchors, xs_of, count, flat_at=()):
    xs = [xs_of(k) for k, _ in anchors]
    ys = [v for _, v in anchors]
    ds = monotone_slopes(xs, ys, flat_at)
    table = [hermite(xs, ys, ds, xs_of(k)) for k in range(count)]
    for k, v in anchors:
        table[k] = v
    return table


def soft_clip():
    anchors = [(k, k / SOFT_CLIP_STEP) for k in (0, SOFT_CLIP_IDENTITY_END)] + SOFT_CLIP
    positive = interpolate(anchors, float, SOFT_CLIP_CENTRE + 1, flat_at=(1023.0,))
    # Up to the knee the curve is read as its small departure from the
    # identity, so that it stays within a millionth of it up to |s| = 0.61.
    knee = [(k, k / SOFT_CLIP_STEP - v) for k, v in anchors if k <= SOFT_CLIP_KNEE]
    departure = interpolate(knee, float, SOFT_CLIP_KNEE + 1)
    for k in range(SOFT_CLIP_KNEE + 1):
        positive[k] = k / SOFT_CLIP_STEP - departure[k]
    for k in range(SOFT_CLIP_IDENTITY_END + 1):
        positive[k] = k / SOFT_CLIP_STEP
    return [-positive[SOFT_CLIP_CENTRE - i] for i in range(SOFT_CLIP_CENTRE)] + positive


def blend_rows(known, row_of):
    """All 21 rows from the anchored ones, each between two anchored rows linear."""
    anchored = sorted(known)
    rows = []
    for r in range(ROWS):
        lo = max(a for a in anchored if a <= r)
        hi = min(a for a in anchored if a >= r)
        if lo == hi:
            rows.append(row_of(known[lo]))
            continue
        f = (r - lo) / (hi - lo)
        a, b = row_of(known[lo]), row_of(known[hi])
        rows.append([(1 - f) * x + f * y for x, y in zip(a, b)])
    return rows


def gr_row(values):
    return interpolate(list(zip(GR_COLUMNS_KNOWN, values)), float, GR_COLUMNS)


def v_row(values):
    row = [0.0] * V_COLUMNS
    for k in range(8):
        row[k] = values[0]
    for (k0, v0), (k1, v1) in zip(zip(V_COLUMNS_KNOWN[1:], values[1:]), zip(V_COLUMNS_KNOWN[2:], values[2:])):
        for k in range(k0, k1 + 1):
            row[k] = v0 + (v1 - v0) * (k - k0) / (k1 - k0)
    return row


def tables():
    out = {
        "softClipTable": soft_clip(),
        "compThreshTable": COMP_THRESH,
        "compMakeupTable": COMP_MAKEUP,
        "compGrTargetTable": [v for row in blend_rows(GR_TARGET, gr_row) for v in row],
    }
    for name, known in V_TABLES.items():
        rows = blend_rows(known, v_row)
        for table, r, k, v in V_EXTREMES:
            if table == name:
                for kk in (range(8) if k < 8 else [k]):
                    rows[r][kk] = v
        out[name] = [v for row in rows for v in row]
    for name, anchors in RESPONSES.items():
        out[name] = interpolate(anchors, math.log1p, RESPONSE_LENGTHS[name])
    return out


ORDER = ["softClipTable", "compThreshTable", "compMakeupTable", "compGrTargetTable", "compV0Table",
         "compV1Table", "compV2Table", "airRespTable", "lofiRespTable", "longRespTable"]


def render():
    data = tables()
    return source("tools/crumple_tables/make_crumple_tables.py", "the surviving rows of the measurements",
                  "plugins/VLMCrumple/src/VLMCrumpleTables.h",
                  [("VLMCrumpleTables::" + name, data[name]) for name in ORDER], number=g17)


if __name__ == "__main__":
    sys.exit(run(sys.argv, __doc__, render))
