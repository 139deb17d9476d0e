#!/usr/bin/env python3
"""Fails when the icon font lacks a code point that a product description or
the framework's own controls draw with it.

Collected from each description (TOML):
  - every entry of a parameter's `cueSymbols` (cue marks, cycle and toggle
    glyphs; "_" marks a place without a mark),
  - every "vector" string inside a parameter's `hierarchy` (grid cells),
  - every state glyph of a `[[hudIndicator]]`,
  - every character of a value text (`stringValues`, `substituteStringsForValues`)
    that is not 7-bit ASCII: the theme draws such a text in the icon font as a whole.
Collected from each source file: every literal in U+E000..U+EFFF (as a hex
number, or a \\uXXXX escape), which is how the controls name their glyphs.
The rest of the private-use area is not the font's: U+F700.. are the
function-key characters of key events.

Python 3.11 standard library only. Usage:
    check_font.py --font FONT.otf [--stamp FILE] [--descriptions TOML...] [--sources SRC...]
With --stamp, the file is written (empty) when nothing is missing.
"""

import argparse
import pathlib
import re
import struct
import sys
import tomllib

ICON_BLOCK = range(0xE000, 0xF000)
SOURCE_LITERAL = re.compile(r"\b0[xX]([0-9A-Fa-f]{4})\b|\\u([0-9A-Fa-f]{4})")


class FontError(Exception):
    pass


def cmap_code_points(path):
    """The code points the font's character map covers (formats 4 and 12)."""
    data = pathlib.Path(path).read_bytes()
    if len(data) < 12:
        raise FontError(f"{path}: too short for a font")
    (num_tables,) = struct.unpack_from(">H", data, 4)
    cmap = None
    for i in range(num_tables):
        offset = 12 + 16 * i
        if offset + 16 > len(data):
            raise FontError(f"{path}: table directory cut short")
        tag, _, start, length = struct.unpack_from(">4sIII", data, offset)
        if tag == b"cmap":
            cmap = (start, length)
    if cmap is None:
        raise FontError(f"{path}: no character map")
    base, length = cmap
    if base + length > len(data):
        raise FontError(f"{path}: character map cut short")
    points = set()
    (_, count) = struct.unpack_from(">HH", data, base)
    for i in range(count):
        _, _, sub = struct.unpack_from(">HHI", data, base + 4 + 8 * i)
        at = base + sub
        (fmt,) = struct.unpack_from(">H", data, at)
        if fmt == 4:
            (seg2,) = struct.unpack_from(">H", data, at + 6)
            n = seg2 // 2
            ends = struct.unpack_from(f">{n}H", data, at + 14)
            starts = struct.unpack_from(f">{n}H", data, at + 16 + seg2)
            deltas = struct.unpack_from(f">{n}h", data, at + 16 + 2 * seg2)
            range_offsets_at = at + 16 + 3 * seg2
            range_offsets = struct.unpack_from(f">{n}H", data, range_offsets_at)
            for k in range(n):
                for cp in range(starts[k], ends[k] + 1):
                    if cp == 0xFFFF:
                        continue
                    if range_offsets[k] == 0:
                        glyph = (cp + deltas[k]) & 0xFFFF
                    else:
                        where = range_offsets_at + 2 * k + range_offsets[k] + 2 * (cp - starts[k])
                        (glyph,) = struct.unpack_from(">H", data, where)
                        glyph = (glyph + deltas[k]) & 0xFFFF if glyph else 0
                    if glyph:
                        points.add(cp)
        elif fmt == 12:
            (groups,) = struct.unpack_from(">I", data, at + 12)
            for g in range(groups):
                first, last, glyph = struct.unpack_from(">III", data, at + 16 + 12 * g)
                points.update(cp for cp in range(first, last + 1) if glyph + cp - first)
    return points


def description_uses(path):
    """(code point, where) for every glyph the description draws with the icon font."""
    with open(path, "rb") as f:
        data = tomllib.load(f)
    uses = []

    def text(value, where, whole=True):
        if isinstance(value, str) and (whole or any(ord(ch) > 0x7F for ch in value)):
            uses.extend((ord(ch), where) for ch in value)

    def vectors(value, where):
        if isinstance(value, dict):
            for k, v in value.items():
                if k == "vector":
                    text(v, f"{where}.vector")
                else:
                    vectors(v, f"{where}.{k}")
        elif isinstance(value, list):
            for i, v in enumerate(value):
                vectors(v, f"{where}[{i}]")

    for prm in data.get("parameter", []):
        name = f"{path}: parameter {prm.get('codesafeName', prm.get('pid'))}"
        for i, symbol in enumerate(prm.get("cueSymbols", [])):
            if symbol != "_":
                text(symbol, f"{name} cueSymbols[{i}]")
        for i, value in enumerate(prm.get("stringValues", [])):
            text(value, f"{name} stringValues[{i}]", whole=False)
        for key, value in prm.get("substituteStringsForValues", {}).items():
            text(value, f"{name} substituteStringsForValues.{key}", whole=False)
        vectors(prm.get("hierarchy"), f"{name} hierarchy")
    for i, hud in enumerate(data.get("hudIndicator", [])):
        for k, state in enumerate(hud.get("states", [])):
            text(state.get("glyph", ""), f"{path}: hudIndicator[{i}] ({hud.get('parameter')}) states[{k}]")
    return uses


def source_uses(path):
    uses = []
    for number, line in enumerate(pathlib.Path(path).read_text(errors="replace").splitlines(), 1):
        for match in SOURCE_LITERAL.finditer(line):
            cp = int(match.group(1) or match.group(2), 16)
            if cp in ICON_BLOCK:
                uses.append((cp, f"{path}:{number}"))
    return uses


def missing(font, descriptions, sources):
    """Every (code point, where) used but not in the font."""
    have = cmap_code_points(font)
    uses = [u for d in descriptions for u in description_uses(d)]
    uses += [u for s in sources for u in source_uses(s)]
    return [(cp, where) for cp, where in uses if cp not in have]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--font", required=True)
    ap.add_argument("--stamp")
    ap.add_argument("--sources", nargs="*", default=[])
    ap.add_argument("--descriptions", nargs="*", default=[])
    args = ap.parse_args()
    try:
        gaps = missing(args.font, args.descriptions, args.sources)
    except (OSError, FontError, struct.error, tomllib.TOMLDecodeError) as e:
        print(f"icon font check: {e}", file=sys.stderr)
        return 1
    for cp, where in gaps:
        print(f"icon font check: {where} uses U+{cp:04X}, which {args.font} has no glyph for", file=sys.stderr)
    if gaps:
        print("icon font check: draw the glyph in tools/iconfont/draw_glyphs.py and rebuild the font "
              "(tools/iconfont/build_font.py)", file=sys.stderr)
        return 1
    if args.stamp:
        pathlib.Path(args.stamp).write_text("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
