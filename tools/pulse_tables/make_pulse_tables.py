#!/usr/bin/env python3
"""Writes the tube transfer curve of the Pulse Engine (VLMPulseDSP::tubeTable).

The curve was measured at 4752 inputs: entry i is the output for the input
x = (i - 4095) / 1023.75, so entry 0 is x = -4 and entry 4751 is x = 0.640781.
Only the telling rows of the measurement survive (ANCHORS). The table is
rebuilt from them with the family's monotone piecewise-cubic Hermite
interpolation (tools/table_source: Fritsch-Butland slopes, zero slope at a
turning point), over the entry index. It passes exactly through every anchor
and never overshoots between two of them, so the curve keeps its measured
shape: falling strictly from entry 0 to its minimum at entry 502, rising
strictly from there to the last entry, and crossing zero between entries 4095
and 4096 with a slope of about 0.985 per unit of input.

Python 3 standard library only. Usage:
    make_pulse_tables.py OUT.cpp           write the C++ source
    make_pulse_tables.py --check OUT.cpp   exit 1 when OUT.cpp differs
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "table_source"))
from table_source import hermite, monotone_slopes, run, source  # noqa: E402

ENTRIES = 4752

# (entry, output) of the measurement.
ANCHORS = [
    (0, -0.374720827527738),
    (502, -0.587725499746253),
    (1023, -0.563406582396708),
    (2047, -0.500939906955805),
    (3071, -0.438237168411741),
    (3583, -0.387393965941676),
    (3839, -0.274414652030888),
    (3993, -0.106253820938594),
    (4095, -0.000480893954420913),
    (4096, 0.000480527117487278),
    (4197, 0.0900257471996005),
    (4351, 0.197748670398699),
    (4504, 0.270310698876973),
    (4607, 0.299814133621024),
    (4709, 0.313690006686442),
    (4750, 0.314966033623052),
    (4751, 0.3150175),
]


def tube_table():
    xs = [float(i) for i, _ in ANCHORS]
    ys = [v for _, v in ANCHORS]
    ds = monotone_slopes(xs, ys)
    table = [hermite(xs, ys, ds, float(i)) for i in range(ENTRIES)]
    for i, v in ANCHORS:
        table[i] = v
    return table


def render():
    values = tube_table()
    return source("tools/pulse_tables/make_pulse_tables.py", "the telling rows of the tube measurement",
                  "plugins/VLMPulse/src/VLMPulseTubeTable.h",
                  [("VLMPulseTubeTable::tubeTable", values)], per_row=4, number=repr)


if __name__ == "__main__":
    sys.exit(run(sys.argv, __doc__, render))
