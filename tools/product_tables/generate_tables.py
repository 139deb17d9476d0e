#!/usr/bin/env python3
"""Turns a product's description file (TOML) into the C++ table functions the
framework calls by fixed name: GetMetadata, GetClump, GetParameter,
GetPresets, GetCategorizedPresets, PresetIndexToPresetValues,
ParameterValueToString, ParameterValueToSuffix, the engine table (defaults,
HQ pid, mono-input overrides), the sketch tables QK_Sketches/QK_Parameters,
the AAX registration rows and the product's value-mapping methods of
VLMParameter.

It also writes the product's header (--header): the description as
constants a DSP, a test or a binding reads at compile time (pids by codesafe
name, the parameter count, the HQ pid, defaults, the coercion rules that are
data, the factory presets and the AAX registration).

Python 3.11 standard library only. Usage:
    generate_tables.py DESCRIPTION.toml --output TABLES.cpp [--header HEADER.h] [--au-output AU.cpp]
                       [--au-view-test-output AU.cpp]
    generate_tables.py DESCRIPTION.toml --list-inputs
    generate_tables.py DESCRIPTION.toml --query package-name|code|formats

The description is checked while it is read; a fault stops the build with a
message naming the product, the entry and the field.
"""

import argparse
import base64
import math
import pathlib
import struct
import sys
import tomllib
import zlib

UNITS = {
    "indexed": "Indexed", "percent": "Percent", "onOff": "OnOff", "degrees": "Degrees",
    "decibels": "Decibels", "hertz": "Hertz", "bpm": "BeatsPerMinute", "pan": "Pan",
    "milliseconds": "Milliseconds", "timeConstant": "TimeConstant", "noteValue": "NoteValue",
    "decibelsPerOctave": "DecibelsPerOctave",
}
CONTROL_TYPES = {
    "slider": "VerticalSlider", "boolean": "Boolean", "cycle": "Cycle", "itemized": "Itemized",
    "number": "Number", "toggle": "Toggle", "noteSlider": "NoteSlider", "grid": "Grid", "preset": "Preset",
}
CLUMP_TYPES = {"main": "Main", "advanced": "Advanced", "master": "Master"}

# Field kinds of the description classes, in declaration order (designated
# initialisers must follow it). Kinds: str, bool, int, uint, float, unit,
# control, clumpType, color, rect, floats, strings, pairs, lines, panels,
# plist, label (text or image).
PARAMETER_FIELDS = [
    ("pid", "uint"), ("clumpName", "str"), ("name", "str"), ("codesafeName", "str"),
    ("minimalName", "str"), ("label", "label"), ("labelString", "str"), ("hidden", "bool"),
    ("meteringOnly", "bool"),
    ("unit", "unit"), ("unitSymbol", "str"), ("logarithmic", "bool"), ("automatesSmoothly", "bool"),
    ("minValue", "float"), ("maxValue", "float"), ("initialValue", "float"), ("presetWildcard", "bool"),
    ("granularity", "float"), ("fineGranularity", "float"), ("coarseGranularity", "float"),
    ("coarseGranularityOptions", "floats"), ("coarseGranularityShouldPreround", "bool"),
    ("controlType", "control"), ("controlScale", "float"), ("controlStyle", "int"),
    ("controlFocusShape", "int"), ("scope", "int"), ("labelDisplay", "int"), ("isDisplaced", "bool"),
    ("highlightInsetX", "float"), ("horizontal", "bool"), ("includeCrementers", "bool"),
    ("numberOnlyPixelConstants", "strings"), ("color", "color"),
    ("stringValues", "strings"), ("textEntryNumbers", "floats"), ("hierarchy", "plist"),
    ("flatHierarchy", "plist"), ("formatString", "str"), ("tickmarks", "floats"),
    ("minorTickmarks", "floats"), ("displayTickmarks", "floats"), ("cueSymbols", "strings"),
    ("cueSymbolPositions", "pairs"), ("cueSymbolValues", "floats"), ("cueSymbolDisplay", "int"),
    ("substituteStringsForValues", "plist"),
    ("channelLayoutRules", "plist"), ("dims", "plist"), ("disables", "plist"), ("hides", "plist"),
    ("tap", "str"), ("staticConversions", "plist"), ("channelRestrictions", "plist"),
    ("rangeWith", "str"), ("range", "plist"), ("links", "plist"),
    ("frame", "rect"), ("labelFrame", "rect"), ("controlFrame", "rect"),
    ("gridEntries", "plist"),
]
# Keys of a [[parameter]] entry that are not fields of VLMParameter.
PARAMETER_EXTRAS = {"cid", "curve", "monoInputOverride", "indicator", "aax", "auHostWarp", "coercion",
                    "defaultOutsideRange", "sketchFrame"}

CLUMP_FIELDS = [
    ("cid", "uint"), ("name", "str"), ("codesafeName", "str"), ("label", "label"),
    ("labelString", "str"), ("inset", "plist"), ("clumpType", "clumpType"),
    ("showInteriorBorders", "bool"), ("layoutConstraints", "plist"), ("taggedLabels", "plist"),
    ("frame", "rect"), ("labelFrame", "rect"), ("edges", "lines"), ("sketches", "plist"),
]
CLUMP_EXTRAS = {"parameters", "auName"}

METADATA_FIELDS = [
    ("pluginName", "str"), ("version", "str"), ("sha", "str"), ("commits", "str"),
    ("versionHex", "str"), ("versionInteger", "uint"), ("logo", "logo"), ("pluginURLSlug", "str"),
    ("pluginPackageName", "str"), ("width", "float"), ("height", "float"),
    ("hasAdvancedControls", "bool"), ("color", "color"), ("numericMeter", "plist"),
    ("canSidechain", "bool"), ("sketch", "plist"), ("hasGenericHQMode", "bool"),
    ("genericHQParameter", "str"), ("parameterOrder", "strings"), ("tabOrder", "strings"),
    ("advBanner", "label"), ("juniors", "plist"), ("layoutEdges", "panels"),
    ("firstVersionURL", "firstVersionURL"),
]


class DescriptionError(Exception):
    pass


# ---------------------------------------------------------------- C++ text

def cstr(text):
    """A C++ string literal; bytes outside printable ASCII as octal escapes."""
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= byte < 127:
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def flt(x):
    x = float(x)
    if not math.isfinite(x):
        raise DescriptionError(f"non-finite number {x}")
    return repr(x) + "f"


def dbl(x):
    return repr(float(x))


def plist(value):
    if isinstance(value, bool):
        return f"VLMPlist({'true' if value else 'false'})"
    if isinstance(value, int):
        return f"VLMPlist({value})"
    if isinstance(value, float):
        return f"VLMPlist({dbl(value)})"
    if isinstance(value, str):
        return f"VLMPlist({cstr(value)})"
    if isinstance(value, list):
        return "VLMPlist(VLMPlist::Array{" + ", ".join(plist(v) for v in value) + "})"
    if isinstance(value, dict):
        items = []
        for key, item in value.items():
            items.append("{" + plist(key) + ", " + plist(item) + "}")
        return "VLMPlist(VLMPlist::Dictionary{" + ", ".join(items) + "})"
    if isinstance(value, NumberKey):
        return f"VLMPlist({value.value})"
    raise DescriptionError(f"cannot express {value!r} as a property list")


class NumberKey:
    """A dictionary key that is a number in the property list (`dims`)."""

    def __init__(self, value):
        self.value = value


def rect(value, where):
    if not (isinstance(value, list) and len(value) == 4):
        raise DescriptionError(f"{where}: a rectangle is [x, y, width, height]")
    return "VLMRect{" + ", ".join(dbl(v) for v in value) + "}"


def point(value, where):
    if not (isinstance(value, list) and len(value) == 2):
        raise DescriptionError(f"{where}: a point is [x, y]")
    return "VLMPoint{" + dbl(value[0]) + ", " + dbl(value[1]) + "}"


def lines(value, where):
    return "{" + ", ".join("VLMLine{" + point(a, where) + ", " + point(b, where) + "}" for a, b in value) + "}"


# ---------------------------------------------------------------- images

def png_rows(data):
    """The rows of a non-interlaced PNG file, unfiltered: (width, height,
    colour type, bit depth, tRNS chunk or None, iterator over the rows as
    bytes). Raises ValueError when the bytes are no PNG it can read."""
    try:
        pos, idat, header, trns = 8, bytearray(), None, None
        while pos + 8 <= len(data):
            length, kind = struct.unpack_from(">I4s", data, pos)
            body = data[pos + 8:pos + 8 + length]
            pos += 12 + length
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat += body
            elif kind == b"tRNS":
                trns = body
        width, height, depth, color_type, _, _, interlace = header
        raw = zlib.decompress(bytes(idat))
    except (TypeError, struct.error, zlib.error) as e:
        raise ValueError(f"unreadable PNG: {e}") from None
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(color_type)
    if channels is None or depth not in (8, 16) or (color_type == 3 and depth != 8) or interlace != 0:
        raise ValueError(f"unsupported PNG layout (colour type {color_type}, depth {depth}, interlace {interlace})")
    bpp = channels * depth // 8
    stride = width * bpp

    def rows():
        previous = bytearray(stride)
        for y in range(height):
            start = y * (stride + 1)
            kind = raw[start] if start < len(raw) else None
            line = bytearray(raw[start + 1:start + 1 + stride])
            if len(line) != stride:
                raise ValueError("PNG image data cut short")
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b = previous[x]
                c = previous[x - bpp] if x >= bpp else 0
                if kind == 1:
                    line[x] = (line[x] + a) & 255
                elif kind == 2:
                    line[x] = (line[x] + b) & 255
                elif kind == 3:
                    line[x] = (line[x] + (a + b) // 2) & 255
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
                elif kind != 0:
                    raise ValueError(f"unknown PNG row filter {kind}")
            yield bytes(line)
            previous = line

    return width, height, color_type, depth, trns, rows()


def png_has_visible_ink(data):
    """Whether a PNG file shows anything: some pixel at least half opaque.
    An image without transparency is opaque. Raises ValueError when the
    bytes are no PNG it can read."""
    _, _, color_type, depth, trns, rows = png_rows(data)
    if color_type in (0, 2) or (color_type == 3 and trns is None):
        return True
    channels = {3: 1, 4: 2, 6: 4}[color_type]
    bpp = channels * depth // 8
    for line in rows:
        if color_type == 3:  # palette indices; entries past the tRNS list are opaque
            if any(i >= len(trns) or trns[i] >= 128 for i in line):
                return True
        elif any(line[i] >= 128 for i in range((channels - 1) * depth // 8, len(line), bpp)):
            # the alpha sample (its high byte at depth 16) of every pixel
            return True
    return False


# ---------------------------------------------------------------- reading

class Product:
    def __init__(self, path):
        self.path = pathlib.Path(path)
        self.dir = self.path.parent
        with open(self.path, "rb") as f:
            self.data = tomllib.load(f)
        self.code = self.require(self.data, "product", "product").get("code")
        self.images = []
        # While only listing inputs, images need not exist yet.
        self.listing = False

    def fail(self, message):
        raise DescriptionError(f"{self.path}: {message}")

    def require(self, table, key, where):
        if key not in table:
            self.fail(f"{where}: missing '{key}'")
        return table[key]

    def image_text(self, spec, where, prefix):
        """A label value: plain text, or {png = "file"} embedded as Base64."""
        if isinstance(spec, str):
            return spec
        if isinstance(spec, dict) and set(spec) == {"png"}:
            png = self.dir / spec["png"]
            self.images.append(png)
            if self.listing:
                return ""
            if not png.exists():
                self.fail(f"{where}: image {png} does not exist")
            data = png.read_bytes()
            if data[:8] != b"\x89PNG\r\n\x1a\n":
                self.fail(f"{where}: {png} is no PNG file")
            try:
                visible = png_has_visible_ink(data)
            except ValueError as e:
                self.fail(f"{where}: {png}: {e}")
            if not visible:
                self.fail(f"{where}: {png} shows nothing (no pixel at least half opaque); render it again "
                          "with tools/label_images")
            return prefix + base64.b64encode(data).decode("ascii")
        self.fail(f"{where}: a label is a text or {{png = \"file\"}}")

    def embed_images(self, value, where):
        """A property list with every {png = "file"} inside it turned into
        "base64," and the image's Base64 text (a clump's tagged labels)."""
        if isinstance(value, dict):
            if set(value) == {"png"}:
                return self.image_text(value, where, "base64,")
            return {k: self.embed_images(v, f"{where}.{k}") for k, v in value.items()}
        if isinstance(value, list):
            return [self.embed_images(v, f"{where}[{i}]") for i, v in enumerate(value)]
        return value


def first_version_url(product, v, where):
    """metadata.firstVersionURL = { levelKey, switchKey, switchOn, missing = { key = value } }."""
    if not isinstance(v, dict):
        product.fail(f"{where}: expected a table")
    unknown = set(v) - {"levelKey", "switchKey", "switchOn", "missing"}
    if unknown:
        product.fail(f"{where}: unknown field '{sorted(unknown)[0]}'")
    level = v.get("levelKey", "")
    if level and ("switchKey" not in v or "switchOn" not in v):
        product.fail(f"{where}: a levelKey needs the switchKey and switchOn it became")
    for key in ("levelKey", "switchKey"):
        if not isinstance(v.get(key, ""), str):
            product.fail(f"{where}.{key}: expected a text")
    missing = v.get("missing", {})
    if not isinstance(missing, dict):
        product.fail(f"{where}.missing: expected a table of key = value")
    for key, value in missing.items():
        if not isinstance(value, (int, float)) or isinstance(value, bool):
            product.fail(f"{where}.missing.{key}: expected a number")
    pairs = ", ".join("{" + cstr(key) + ", " + flt(value) + "}" for key, value in missing.items())
    return (f"VLMFirstVersionURL{{{cstr(level)}, {cstr(v.get('switchKey', ''))}, "
            f"{flt(v.get('switchOn', 0))}, {{{pairs}}}}}")


def emit_fields(product, fields, values, where, extras=()):
    known = {name for name, _ in fields} | set(extras)
    for key in values:
        if key not in known:
            product.fail(f"{where}: unknown field '{key}'")
    parts = []
    for name, kind in fields:
        if name not in values:
            continue
        v = values[name]
        w = f"{where}.{name}"
        if kind == "str":
            expr = cstr(str(v))
        elif kind == "bool":
            if not isinstance(v, bool):
                product.fail(f"{w}: expected true or false")
            expr = "true" if v else "false"
        elif kind in ("int", "uint"):
            if not isinstance(v, int) or isinstance(v, bool):
                product.fail(f"{w}: expected a whole number")
            expr = str(v) + ("u" if kind == "uint" else "")
        elif kind == "float":
            expr = flt(v)
        elif kind == "unit":
            if v not in UNITS:
                product.fail(f"{w}: unknown unit '{v}' (one of {', '.join(UNITS)})")
            expr = "VLMUnit::" + UNITS[v]
        elif kind == "control":
            if v not in CONTROL_TYPES:
                product.fail(f"{w}: unknown control type '{v}'")
            expr = "VLMControlType::" + CONTROL_TYPES[v]
        elif kind == "clumpType":
            if v not in CLUMP_TYPES:
                product.fail(f"{w}: unknown clump type '{v}'")
            expr = "VLMClumpType::" + CLUMP_TYPES[v]
        elif kind == "color":
            expr = f"VLMColorFromHexText({cstr(v)})"
        elif kind == "rect":
            expr = rect(v, w)
        elif kind == "floats":
            expr = "{" + ", ".join(flt(x) for x in v) + "}"
        elif kind == "strings":
            expr = "{" + ", ".join(cstr(str(x)) for x in v) + "}"
        elif kind == "pairs":
            expr = "{" + ", ".join("{" + flt(a) + ", " + flt(b) + "}" for a, b in v) + "}"
        elif kind == "lines":
            expr = lines(v, w)
        elif kind == "panels":
            expr = "{" + ", ".join(lines(panel, w) for panel in v) + "}"
        elif kind == "plist":
            expr = plist(product.embed_images(v, w))
        elif kind == "firstVersionURL":
            expr = first_version_url(product, v, w)
        elif kind == "label":
            expr = cstr(product.image_text(v, w, "base64,"))
        elif kind == "logo":
            expr = cstr(product.image_text(v, w, ""))
        else:
            raise AssertionError(kind)
        parts.append(f"      .{name} = {expr},")
    return "\n".join(parts)


# ---------------------------------------------------------------- checks

def check_product(p):
    params = p.data.get("parameter", [])
    clumps = p.data.get("clump", [])
    if not params:
        p.fail("no [[parameter]] entries")
    for i, prm in enumerate(params):
        if prm.get("pid") != i:
            p.fail(f"parameter {i}: pids must run 0..N-1 in order (found {prm.get('pid')})")
        for key in ("name", "codesafeName", "cid", "unit", "min", "max", "initial", "granularities", "controlType"):
            p.require(prm, key, f"parameter {i}")
        lo, hi, init = prm["min"], prm["max"], prm["initial"]
        if prm.get("defaultOutsideRange", False) is not True and not lo <= init <= hi:
            p.fail(f"parameter {i}: initial {init} outside {lo}..{hi}")
        if len(prm["granularities"]) != 3:
            p.fail(f"parameter {i}: granularities are [normal, fine, coarse]")
        if not prm["codesafeName"].isalnum():
            p.fail(f"parameter {i}: codesafeName '{prm['codesafeName']}' is not letters and digits")
        grid = prm.get("gridEntries")
        if grid is not None:
            texts = prm.get("stringValues", [])
            if not isinstance(grid, list) or len(grid) != len(texts):
                p.fail(f"parameter {i}: gridEntries needs one entry per stringValues text")
            for k, entry in enumerate(grid):
                if not isinstance(entry, dict) or not set(entry) <= {"color", "vector"} or \
                        not all(isinstance(v, str) for v in entry.values()):
                    p.fail(f"parameter {i}: gridEntries[{k}] holds only \"color\" and \"vector\" texts")
    for field in ("name", "codesafeName"):
        seen = {}
        for prm in params:
            if prm[field] in seen:
                p.fail(f"parameters {seen[prm[field]]} and {prm['pid']} share the {field} '{prm[field]}'")
            seen[prm[field]] = prm["pid"]
    for i, clump in enumerate(clumps):
        if clump.get("cid") != i:
            p.fail(f"clump {i}: cids must run 0..C-1 in order")
    if not clumps or clumps[0].get("clumpType") != "master":
        p.fail("clump 0 must be the master clump")
    if sum(1 for c in clumps if c.get("clumpType") == "master") != 1:
        p.fail("exactly one clump is the master clump")
    owner = {}
    for clump in clumps:
        for pid in p.require(clump, "parameters", f"clump {clump['cid']}"):
            if pid in owner:
                p.fail(f"parameter {pid} is listed by clumps {owner[pid]} and {clump['cid']}")
            if not 0 <= pid < len(params):
                p.fail(f"clump {clump['cid']} lists unknown parameter {pid}")
            owner[pid] = clump["cid"]
    for prm in params:
        if owner.get(prm["pid"]) != prm["cid"]:
            p.fail(f"parameter {prm['pid']} names clump {prm['cid']} but is listed by {owner.get(prm['pid'])}")
    codes = {prm["codesafeName"] for prm in params}
    for name in p.data["metadata"].get("tabOrder", []):
        if name not in codes:
            p.fail(f"metadata.tabOrder names unknown parameter '{name}'")


# ---------------------------------------------------------------- building

def parameter_values(p, prm, defaults):
    """The VLMParameter fields of one [[parameter]] entry."""
    values = dict(defaults)
    values.update({k: v for k, v in prm.items() if k not in ("min", "max", "initial", "granularities")})
    clumps = p.data["clump"]
    values["clumpName"] = clumps[prm["cid"]]["codesafeName"]
    values["minValue"], values["maxValue"], values["initialValue"] = prm["min"], prm["max"], prm["initial"]
    values["granularity"], values["fineGranularity"], values["coarseGranularity"] = prm["granularities"]
    if "dims" in values:
        values["dims"] = {NumberKey(int(k)): v for k, v in values["dims"].items()}
    for extra in PARAMETER_EXTRAS:
        values.pop(extra, None)
    return values


def curve_expr(p, prm):
    spec = prm.get("curve", "linear")
    lo, hi = float(prm["min"]), float(prm["max"])
    span = hi - lo
    where = f"parameter {prm['pid']}.curve"
    if spec == "linear":
        return f"{{VLMCurveKind::Linear, {flt(lo)}, {flt(hi)}, {flt(span)}, 0, 0, nullptr, nullptr}}"
    if spec == "log":
        if lo <= 0:
            p.fail(f"{where}: a logarithmic curve needs a positive minimum")
        return f"{{VLMCurveKind::Logarithmic, {flt(lo)}, {flt(hi)}, {flt(span)}, 0, 0, nullptr, nullptr}}"
    if isinstance(spec, dict) and set(spec) == {"power", "inverse"}:
        if abs(spec["power"] * spec["inverse"] - 1) > 1e-6:
            p.fail(f"{where}: inverse must be the reciprocal of power")
        return (f"{{VLMCurveKind::Power, {flt(lo)}, {flt(hi)}, {flt(span)}, {flt(spec['power'])}, "
                f"{flt(spec['inverse'])}, nullptr, nullptr}}")
    if spec == "decibelPowerTaper":
        if (lo, hi) != (-96.0, 12.0):
            p.fail(f"{where}: the decibel power taper spans -96..12 dB")
        return f"{{VLMCurveKind::DecibelPowerTaper, {flt(lo)}, {flt(hi)}, {flt(span)}, 0, 0, nullptr, nullptr}}"
    if isinstance(spec, dict) and set(spec) == {"custom"}:
        name = spec["custom"]
        if not name.isidentifier():
            p.fail(f"{where}: '{name}' is no function name")
        return (f"{{VLMCurveKind::Custom, {flt(lo)}, {flt(hi)}, {flt(span)}, 0, 0, "
                f"&{name}PercentFromValue, &{name}ValueFromPercent}}")
    p.fail(f"{where}: one of \"linear\", \"log\", \"decibelPowerTaper\", {{power, inverse}}, {{custom}}")


def text_rule(p, prm, values, index):
    texts = values.get("stringValues", [])
    cues = values.get("cueSymbols", [])
    # Where there are as many glyphs as texts, the glyphs are the value texts.
    shown = cues if texts and len(cues) == len(texts) else texts
    suffix = values.get("unitSymbol")
    out = []
    if shown:
        out.append(f"const char* const kTexts{index}[] = {{{', '.join(cstr(t) for t in shown)}}};")
    subs = values.get("substituteStringsForValues", {})
    if subs:
        entries = ", ".join(f"{{{flt(float(k))}, {cstr(v)}}}" for k, v in subs.items())
        out.append(f"constexpr VLMTextSubstitute kSubstitutes{index}[] = {{{entries}}};")
    rule = (
        f"{{VLMUnit::{UNITS[prm['unit']]}, {flt(prm['min'])}, "
        f"{f'kTexts{index}' if shown else 'nullptr'}, {len(shown)}, "
        f"{cstr(values.get('formatString', '%1.0f'))}, "
        f"{f'kSubstitutes{index}' if subs else 'nullptr'}, {len(subs)}, "
        f"{cstr(suffix) if suffix else 'nullptr'}}}"
    )
    return out, rule


def host_warp(p, prm):
    """(min, max) of a parameter the Audio Unit host holds log-warped, else None."""
    spec = prm.get("auHostWarp")
    if spec is None:
        return None
    if spec != "log":
        p.fail(f"parameter {prm['pid']}.auHostWarp: only \"log\"")
    lo, hi = float(prm["min"]), float(prm["max"])
    if not 0 < lo < hi:
        p.fail(f"parameter {prm['pid']}.auHostWarp: needs 0 < min < max")
    return lo, hi


def formats(p):
    """The host formats the product ships in: [aax] and [audioUnit] tables."""
    found = [f for f, table in (("aax", "aax"), ("au", "audioUnit")) if table in p.data]
    if not found:
        p.fail("the description needs an [aax] or an [audioUnit] table (the formats it ships in)")
    return found


def generate(p):
    check_product(p)
    formats(p)
    d = p.data
    params = d["parameter"]
    clumps = d["clump"]
    n = len(params)
    defaults = d.get("parameterDefaults", {})
    code = p.code
    out = []
    w = out.append

    w(f"// Tables of {code}, generated by tools/product_tables/generate_tables.py from {p.path.name}.")
    w("// Do not edit: change the description file and rebuild.")
    w("#include <cmath>")
    w("#include <cstdint>")
    w("#include <limits>")
    w("#include <span>")
    w("")
    w('#include "framework/audio/VLMProductDescription.h"')
    w('#include "framework/model/QKSketchTables.h"')
    w('#include "framework/model/VLMProductTables.h"')
    w('#include "framework/model/VLMValueRules.h"')
    w("")
    # Curves that data cannot express are hand-written beside the description.
    custom = sorted({prm["curve"]["custom"] for prm in params
                     if isinstance(prm.get("curve"), dict) and "custom" in prm["curve"]})
    for name in custom:
        w(f"float {name}PercentFromValue(float value);")
        w(f"float {name}ValueFromPercent(float position);")
    w("")
    w("namespace {")
    w(f"constexpr unsigned kParameterCount = {n};")
    w(f"constexpr unsigned kClumpCount = {len(clumps)};")
    hud = hud_rows(p, [prm["codesafeName"] for prm in params])
    out.extend(hud_declarations(hud, "constexpr"))
    w("")

    # ---- parameters
    pvalues = [parameter_values(p, prm, defaults) for prm in params]
    for i, values in enumerate(pvalues):
        body = emit_fields(p, PARAMETER_FIELDS, values, f"parameter {i}")
        w(f"VLMParameter* makeParameter{i}() {{")
        w(f"  return new VLMParameter{{\n{body}\n  }};")
        w("}")
    w("VLMParameter* (*const kParameterMakers[kParameterCount])() = {"
      + ", ".join(f"makeParameter{i}" for i in range(n)) + "};")
    w("constexpr unsigned kClumpOfPid[kParameterCount] = {" + ", ".join(str(prm["cid"]) for prm in params) + "};")
    w("VLMParameter* gParameters[kParameterCount];")
    w("")

    # ---- clumps
    for c in clumps:
        cid = c["cid"]
        # An area's `rect` places its sketch row; the stored dictionary keeps
        # only the product's own keys.
        stored = dict(c)
        if "sketches" in c:
            stored["sketches"] = [{k: v for k, v in s.items() if k != "rect"} for s in c["sketches"]]
        body = emit_fields(p, CLUMP_FIELDS, stored, f"clump {cid}", CLUMP_EXTRAS)
        w(f"VLMClump* makeClump{cid}() {{")
        w(f"  return new VLMClump{{\n{body}\n  }};")
        w("}")
        # A clump may hold no parameter (a display only); C++ has no empty arrays.
        if c["parameters"]:
            w(f"constexpr unsigned kClump{cid}Members[] = {{{', '.join(str(x) for x in c['parameters'])}}};")
    w("VLMClump* (*const kClumpMakers[kClumpCount])() = {" + ", ".join(f"makeClump{c['cid']}" for c in clumps) + "};")
    w("constexpr std::span<const unsigned> kClumpMembers[kClumpCount] = {"
      + ", ".join(f"kClump{c['cid']}Members" if c["parameters"] else "{}" for c in clumps) + "};")
    w("VLMClump* gClumps[kClumpCount];")
    w("")

    # ---- metadata
    meta = dict(d["metadata"])
    meta.setdefault("parameterOrder", [prm["codesafeName"] for prm in params])
    body = emit_fields(p, METADATA_FIELDS, meta, "metadata")
    w("VLMMetadata* gMetadata;")
    w("")

    # ---- value texts, curves, specs
    rules, curves = [], []
    for i, (prm, values) in enumerate(zip(params, pvalues)):
        decls, rule = text_rule(p, prm, values, i)
        out.extend(decls)
        rules.append(rule)
        curves.append(curve_expr(p, prm))
    w("constexpr VLMValueTextRule kTextRules[kParameterCount] = {\n    " + ",\n    ".join(rules) + "};")
    w("const VLMValueCurve kCurves[kParameterCount] = {\n    " + ",\n    ".join(curves) + "};")
    w("struct ValueSpec { VLMUnit unit; VLMCoerceCast cast; float minValue, maxValue, fineGranularity; };")
    w("constexpr ValueSpec kSpecs[kParameterCount] = {\n    " + ",\n    ".join(
        f"{{VLMUnit::{UNITS[prm['unit']]}, VLMCoerceCast::{coercion_cast(p, prm)}, {flt(prm['min'])}, "
        f"{flt(prm['max'])}, {flt(prm['granularities'][1])}}}"
        for prm in params) + "};")
    w("// The cast of a value by its parameter's kind; an unsigned index keeps its own reading.")
    w("float castOf(unsigned pid, float value) {")
    w("  return kSpecs[pid].cast == VLMCoerceCast::unsignedIndex ? VLMUnsignedIndex(value)")
    w("                                                         : VLMCastByUnit(kSpecs[pid].unit, value);")
    w("}")
    warps = []
    for prm in params:
        warp = host_warp(p, prm)
        if warp is None:
            warps.append("{false, 0, 0, 0, 0, 0}")
            continue
        lo, hi = warp
        k = math.log(hi / lo) / (hi - lo)
        warps.append("{true, " + ", ".join(flt(x) for x in (lo, k, math.log(lo), 1.0 / k, 1.0 / lo)) + "}")
    w("// An Audio Unit host holds a warped parameter on a linear scale from min to")
    w("// max; host value h stands for min * (max / min) ^ ((h - min) / (max - min)).")
    w("struct HostWarp { bool log; float minValue, perUnit, logMin, unitsPerLog, inverseMin; };")
    w("[[maybe_unused]] constexpr HostWarp kHostWarps[kParameterCount] = {\n    " + ",\n    ".join(warps) + "};")
    w("constexpr float kDefaultValues[kParameterCount] = {" + ", ".join(flt(prm["initial"]) for prm in params) + "};")

    # ---- engine table
    engine = d.get("engine", {})
    overrides = []
    for prm in params:
        # One rule, or a list of rules with different values per output count
        # (a stereo link forced off for mono out and on for stereo out).
        rules = prm.get("monoInputOverride") or []
        taken = 0
        for o in rules if isinstance(rules, list) else [rules]:
            mask = 0
            for outputs in o["outputs"]:
                if not 1 <= outputs < 32:
                    p.fail(f"parameter {prm['pid']}.monoInputOverride: output count {outputs}")
                if taken & (1 << outputs):
                    p.fail(f"parameter {prm['pid']}.monoInputOverride: output count {outputs} given twice")
                mask |= 1 << outputs
            taken |= mask
            if not prm["min"] <= o["value"] <= prm["max"]:
                p.fail(f"parameter {prm['pid']}.monoInputOverride: value {o['value']} outside {prm['min']}..{prm['max']}")
            overrides.append(f"{{{prm['pid']}u, {flt(o['value'])}, 0x{mask:x}u}}")
    if overrides:
        w("constexpr VLMMonoInputOverride kMonoInputOverrides[] = {" + ", ".join(overrides) + "};")
    hq_pid = -1
    if "hqModeParameter" in engine:
        names = [prm["codesafeName"] for prm in params]
        if engine["hqModeParameter"] not in names:
            p.fail(f"engine.hqModeParameter names unknown parameter '{engine['hqModeParameter']}'")
        hq_pid = names.index(engine["hqModeParameter"])
    oversampling = engine.get("oversampling", 1)
    w("constexpr VLMProductEngineTable kEngineTable = {")
    w(f"    .parameterCount = kParameterCount,")
    w(f"    .defaultValues = kDefaultValues,")
    w(f"    .hqModePid = {hq_pid},")
    w(f"    .oversampling = {oversampling}u,")
    w(f"    .oversamplingRateLimit = {dbl(engine.get('oversamplingRateLimit', 0))},")
    w(f"    .oversamplingAboveLimit = {engine.get('oversamplingAboveLimit', oversampling)}u,")
    w(f"    .monoInputOverrides = {'kMonoInputOverrides' if overrides else 'nullptr'},")
    w(f"    .monoInputOverrideCount = {len(overrides)},")
    w("};")
    w("")

    # ---- presets
    covered = [prm["pid"] for prm, v in zip(params, pvalues) if not v.get("presetWildcard", False)]
    sections = d.get("presetSection", [])
    preset_rows, preset_names, preset_layouts, preset_notes, section_rows = [], [], [], [], []
    preset_zero_urls, presets_kept_by_name = [], []
    for s in sections:
        first = len(preset_names)
        for preset in s["presets"]:
            where = f"preset {len(preset_names)} ({preset.get('name')})"
            name = p.require(preset, "name", where)
            values = p.require(preset, "values", where)
            if len(values) != len(covered):
                p.fail(f"{where}: {len(values)} values for {len(covered)} parameters without presetWildcard")
            row = []
            for pid, v in zip(covered, values):
                if v == "x":
                    row.append("kUnchanged")
                    continue
                prm = params[pid]
                # A parameter whose stored default lies outside its range may
                # carry that default in presets too (hosts coerce it on load).
                outside_ok = prm.get("defaultOutsideRange", False) is True and v == prm["initial"]
                if not outside_ok and not prm["min"] <= v <= prm["max"]:
                    p.fail(f"{where}: value {v} of parameter {pid} outside {prm['min']}..{prm['max']}")
                row.append(flt(v))
            preset_rows.append("{" + ", ".join(row) + "}")
            preset_names.append(name)
            preset_layouts.append(preset.get("channelRestrictions"))
            note = preset.get("note")
            if note is not None and not isinstance(note, str):
                p.fail(f"{where}.note: expected a text")
            preset_notes.append(note)
            zero = preset.get("zeroURL")
            if zero is not None and not isinstance(zero, str):
                p.fail(f"{where}.zeroURL: expected a text")
            preset_zero_urls.append(zero)
            selected = preset.get("selectedByName", True)
            if not isinstance(selected, bool):
                p.fail(f"{where}.selectedByName: expected true or false")
            if not selected:
                presets_kept_by_name.append(len(preset_names) - 1)
        section_rows.append((s["section"], first, len(preset_names), s.get("channelRestrictions")))
    if len(set(preset_names)) != len(preset_names):
        p.fail("preset names must be distinct")
    if not preset_names:
        p.fail("no presets")
    npresets = len(preset_names)
    w(f"constexpr unsigned kPresetCount = {npresets};")
    w(f"constexpr unsigned kPresetValueCount = {len(covered)};")
    w("// A preset entry that leaves its parameter unchanged (\"x\").")
    w("constexpr float kUnchanged = std::numeric_limits<float>::quiet_NaN();")
    w("const float kPresetValues[kPresetCount][kPresetValueCount] = {\n    " + ",\n    ".join(preset_rows) + "};")
    w("const char* const kPresetNames[kPresetCount] = {\n    " + ",\n    ".join(cstr(x) for x in preset_names) + "};")

    def layouts_plist(layouts):
        return plist([[int(a), int(b)] for a, b in layouts])

    w("VLMPlist presetLayouts(unsigned index) {")
    w("  switch (index) {")
    for i, layouts in enumerate(preset_layouts):
        if layouts is not None:
            w(f"    case {i}: return {layouts_plist(layouts)};")
    w("    default: return {};")
    w("  }")
    w("}")
    w("const char* presetNote(unsigned index) {")
    w("  switch (index) {")
    for i, note in enumerate(preset_notes):
        if note is not None:
            w(f"    case {i}: return {cstr(note)};")
    w("    default: return nullptr;")
    w("  }")
    w("}")
    w("const char* presetZeroURL(unsigned index) {")
    w("  switch (index) {")
    for i, url in enumerate(preset_zero_urls):
        if url is not None:
            w(f"    case {i}: return {cstr(url)};")
    w("    default: return nullptr;")
    w("  }")
    w("}")
    w("}  // namespace")
    w("bool PresetIsSelectedByName(std::int64_t presetIndex) {")
    w("  switch (presetIndex) {")
    for i in presets_kept_by_name:
        w(f"    case {i}: return false;")
    w("    default: return presetIndex >= 0 && presetIndex < kPresetCount;")
    w("  }")
    w("}")
    w("namespace {")
    w("struct Section { const char* title; unsigned first, end; };")
    w("constexpr Section kSections[] = {" + ", ".join(
        f"{{{cstr(t)}, {a}, {b}}}" for t, a, b, _ in section_rows) + "};")
    w("VLMPlist sectionLayouts(unsigned index) {")
    w("  switch (index) {")
    for i, (_, _, _, layouts) in enumerate(section_rows):
        if layouts is not None:
            w(f"    case {i}: return {layouts_plist(layouts)};")
    w("    default: return {};")
    w("  }")
    w("}")
    presets_param = dict(d.get("presetsParameter", {}))
    presets_param.update({
        "controlType": "preset", "unit": "indexed", "minValue": 0, "maxValue": npresets - 1,
        "initialValue": 0, "granularity": 1, "fineGranularity": 1, "coarseGranularity": 1,
        "stringValues": preset_names,
        "channelRestrictions": {str(i): [[int(a), int(b)] for a, b in l]
                                for i, l in enumerate(preset_layouts) if l is not None},
    })
    pbody = emit_fields(p, PARAMETER_FIELDS, presets_param, "presetsParameter")
    w("VLMParameter* gPresets;")
    w("")

    # ---- sketch tables
    height = float(meta["height"])
    advanced_cids = {c["cid"] for c in clumps if c.get("clumpType") == "advanced"}
    qk_rows, qk_stated = [], []
    for prm, values in zip(params, pvalues):
        col = VLMColor(values.get("color", "#000000"))
        fr = values.get("frame", [0, 0, 0, 0])
        # Normally the frame flipped into the window; `sketchFrame` states the
        # row's frame as it stands ({x, y from the top, w, h}).
        flipped = [fr[0], height - fr[1] - fr[3], fr[2], fr[3]]
        if "sketchFrame" in prm:
            rect(prm["sketchFrame"], f"parameter {prm['pid']}.sketchFrame")
            flipped = prm["sketchFrame"]
        qk_stated.append("true" if "sketchFrame" in prm else "false")
        ind = prm.get("indicator", [0, 0, 0, 0])
        flags = f"{{{1 if values.get('horizontal') else 0}, {1 if prm['cid'] in advanced_cids else 0}, 0, 0}}"
        qk_rows.append(
            "{" + ", ".join([flt(prm["initial"]), flt(prm["min"]), flt(prm["max"]), flags,
                             flt(prm["granularities"][0]), flt(col.r), flt(col.g), flt(col.b),
                             *(flt(x) for x in flipped)]
                            + [flt(x) for x in ind]
                            + [str(list(CONTROL_TYPES).index(prm["controlType"]))]) + "}")
    sketch_rows = []
    main = p.require(d, "sketchMain", "description")
    col = VLMColor(main["color"])
    sketch_rows.append((-1, main["rect"], main.get("parameterSketch", False), col, False))
    by_name = {prm["codesafeName"]: prm for prm in params}
    for c in clumps:
        for s in c.get("sketches", []):
            # A sketch over a parameter covers that parameter's control; one
            # with a rect of its own is placed in the clump's coordinates;
            # one with neither covers its whole clump. The last two are tied
            # to no parameter.
            where = f"clump {c['cid']}: sketch {s.get('id')}"
            if "rect" in s:
                if "parameter" in s:
                    p.fail(f"{where}: give either 'parameter' or 'rect'")
                rect(s["rect"], where)
                pid, fr = -1, s["rect"]
            elif "parameter" not in s:
                sketch_rows.append((-1, list(c["frame"]), False, VLMColor(s["color"]), c["cid"] in advanced_cids))
                continue
            else:
                prm = by_name.get(s["parameter"])
                if prm is None:
                    p.fail(f"clump {c['cid']}: sketch names unknown parameter '{s['parameter']}'")
                pid, fr = prm["pid"], pvalues[prm["pid"]].get("frame", [0, 0, 0, 0])
            # A parameter sketch (drawn while parameter values move) sits over
            # its parameter's control or over a rect of its own.
            psk = s.get("parameterSketch", False)
            if not isinstance(psk, bool):
                p.fail(f"{where}: parameterSketch is true or false")
            outer = [c["frame"][0] + fr[0], c["frame"][1] + fr[1], fr[2], fr[3]]
            sketch_rows.append((pid, outer, psk, VLMColor(s["color"]), c["cid"] in advanced_cids))
    qk_sketches = []
    for sid, (pid, r, psk, col, adv) in enumerate(sketch_rows):
        qk_sketches.append(
            f"{{{sid}u, {pid}, {{{', '.join(flt(x) for x in r)}}}, {'true' if psk else 'false'}, "
            f"{{{flt(col.r)}, {flt(col.g)}, {flt(col.b)}}}, {'true' if adv else 'false'}}}")

    # ---- AAX rows (a product without [aax] registers nothing with an AAX host)
    aax_rows = []
    for prm, values in zip(params, pvalues) if "aax" in d else ():
        a = prm.get("aax", {})
        discrete = bool(values.get("stringValues"))
        suffix = values.get("unitSymbol")
        for key in a:
            if key not in ("steps", "decimals", "automatable", "type", "hostTexts"):
                p.fail(f"parameter {prm['pid']}.aax: unknown field '{key}'")
        # The host's parameter type follows the value texts unless `type` says otherwise.
        kind = a.get("type", "discrete" if discrete else "continuous")
        if kind not in ("discrete", "continuous"):
            p.fail(f"parameter {prm['pid']}.aax.type: \"discrete\" or \"continuous\"")
        host_texts = a.get("hostTexts", [])
        if not isinstance(host_texts, list) or not all(isinstance(t, str) for t in host_texts):
            p.fail(f"parameter {prm['pid']}.aax.hostTexts: a list of texts")
        if host_texts and (not discrete or len(host_texts) != int(prm["max"] - prm["min"]) + 1):
            p.fail(f"parameter {prm['pid']}.aax.hostTexts: one text per value of a parameter with value texts")
        aax_rows.append(
            f"{{{prm['pid']}u, {cstr(prm['name'])}, {'true' if discrete else 'false'}, {a.get('decimals', 0)}u, "
            f"{p.require(a, 'steps', 'parameter %d.aax' % prm['pid'])}u, {'true' if a.get('automatable', True) else 'false'}, "
            f"{cstr(suffix) if suffix and not discrete else 'nullptr'}, {'true' if kind == 'discrete' else 'false'}, "
            f"{{{', '.join(cstr(t) for t in host_texts)}}}}}")

    w("}  // namespace")
    w("")
    w("const VLMMetadata* GetMetadata() {")
    w("  if (!gMetadata) {")
    w(f"    gMetadata = new VLMMetadata{{\n{body}\n    }};")
    w("  }")
    w("  return gMetadata;")
    w("}")
    w("")
    w("""const VLMParameter* GetParameter(unsigned pid) {
  if (pid >= kParameterCount) return nullptr;
  if (gParameters[pid]) return gParameters[pid];
  VLMParameter* parameter = gParameters[pid] = kParameterMakers[pid]();
  // Attached last: building the clump asks for this pid again and finds it
  // stored, so either builder may run first.
  parameter->clump = GetClump(kClumpOfPid[pid]);
  return parameter;
}

const VLMClump* GetClump(unsigned cid) {
  if (cid >= kClumpCount) return nullptr;
  if (gClumps[cid]) return gClumps[cid];
  VLMClump* clump = gClumps[cid] = kClumpMakers[cid]();
  std::vector<const VLMParameter*> members;
  for (unsigned pid : kClumpMembers[cid]) members.push_back(GetParameter(pid));
  clump->parameters = std::move(members);
  return clump;
}
""")
    w("const VLMParameter* GetPresets() {")
    w("  if (!gPresets) {")
    w(f"    gPresets = new VLMParameter{{\n{pbody}\n    }};")
    w("  }")
    w("  return gPresets;")
    w("}")
    w("""
VLMPlist GetCategorizedPresets() {
  VLMPlist sections{VLMPlist::Array{}};
  for (unsigned s = 0; s < std::size(kSections); ++s) {
    VLMPlist presets{VLMPlist::Array{}};
    for (unsigned i = kSections[s].first; i < kSections[s].end; ++i) {
      VLMPlist preset;
      preset.set("name", kPresetNames[i]).set("presetID", static_cast<int>(i));
      if (const char* note = presetNote(i)) preset.set("note", note);
      if (const char* url = presetZeroURL(i)) preset.set("zeroURL", url);
      if (VLMPlist layouts = presetLayouts(i); !layouts.isNull()) preset.set("channelRestrictions", layouts);
      presets.append(std::move(preset));
    }
    VLMPlist section;
    section.set("section", kSections[s].title).set("presets", std::move(presets));
    if (VLMPlist layouts = sectionLayouts(s); !layouts.isNull()) section.set("channelRestrictions", layouts);
    sections.append(std::move(section));
  }
  VLMPlist result;
  result.set("sections", std::move(sections));
  return result;
}

VLMPlist PresetIndexToPresetValues(std::int32_t presetIndex) {
  const auto index = static_cast<std::uint32_t>(presetIndex);
  if (index >= kPresetCount) return {};
  VLMPlist values{VLMPlist::Array{}};
  for (float v : kPresetValues[index]) values.append(std::isnan(v) ? VLMPlist("x") : VLMPlist(v));
  return values;
}

std::string ParameterValueToString(unsigned pid, float value) {
  return pid < kParameterCount ? VLMValueText(kTextRules[pid], value) : std::string();
}

std::optional<std::string> ParameterValueToSuffix(unsigned pid, float value) {
  if (pid >= kParameterCount) return std::nullopt;
  return VLMValueSuffix(kTextRules[pid], value);
}

const VLMProductEngineTable& GetEngineTable() { return kEngineTable; }

VLMConfig VLMConfig::inlinedConfig() {
  VLMConfig config;
  config.numParameters = kParameterCount;
  config.metadata = GetMetadata();
  for (unsigned cid = 0; cid < kClumpCount; ++cid) config.clumps.push_back(GetClump(cid));
  config.presets = GetPresets();
  config.hud = @HUD@;
  return config;
}

// The Presets pseudo-parameter shares pid 0 with the master switch; the
// per-pid rules below are the real parameters' and do not apply to it.
float VLMParameter::restrictValue(float v, VLMChannelLayout layout) const {
  if (controlType == VLMControlType::Preset) return v;
  if (const VLMMonoInputOverride* o = VLMFindMonoInputOverride(kEngineTable, pid, layout.chanIn, layout.chanOut))
    return o->value;
  return v;
}

// The Audio Unit view build (VLM_AU_VIEW) casts host values of warped
// parameters into values and back; every other build keeps values as they are.
float VLMParameter::castValue(float v, VLMChannelLayout layout) const {
  v = restrictValue(v, layout);
  if (controlType == VLMControlType::Preset || pid >= kParameterCount) return v;
#ifdef VLM_AU_VIEW
  if (const HostWarp& w = kHostWarps[pid]; w.log) v = std::exp((v - w.minValue) * w.perUnit + w.logMin);
#endif
  return castOf(pid, v);
}

float VLMParameter::reverseCastValue(float v) const {
#ifdef VLM_AU_VIEW
  if (controlType != VLMControlType::Preset && pid < kParameterCount)
    if (const HostWarp& w = kHostWarps[pid]; w.log) return std::log(v * w.inverseMin) * w.unitsPerLog + w.minValue;
#endif
  return v;
}

float ParameterFloatValueToPercentage(std::uint32_t pid, float value) {
  return pid < kParameterCount ? VLMCurvePercent(kCurves[pid], value) : 0.0f;
}

float PercentageToParameterFloatValue(std::uint32_t pid, float position) {
  return pid < kParameterCount ? VLMCurveValue(kCurves[pid], position) : 0.0f;
}

float VLMParameter::percentageFromFloatValue(float v) const {
  return controlType == VLMControlType::Preset ? 0.0f : ParameterFloatValueToPercentage(pid, v);
}

float VLMParameter::normalizedFloatValueFromPercentGranularity(float p, VLMGranularityType type) const {
  float v = controlType == VLMControlType::Preset ? 0.0f : PercentageToParameterFloatValue(pid, p);
  return normalizeFloatValueGranularity(v, type);
}

float RoundValueToFineGranularity(std::uint32_t pid, float value) {
  if (pid >= kParameterCount) return 0.0f;
  const float g = kSpecs[pid].fineGranularity;
  return std::round(value / g) * g + 0.0f;
}

float CoerceValue(std::uint32_t pid, float value) {
  if (pid >= kParameterCount) return 0.0f;
  float v = RoundValueToFineGranularity(pid, VLMCoerceCastValue(kSpecs[pid].cast, value));
  if (!(v >= kSpecs[pid].minValue)) v = kSpecs[pid].minValue;
  if (v > kSpecs[pid].maxValue) v = kSpecs[pid].maxValue;
  return v;
}
""".replace("@HUD@", "kHUDIndicatorRows" if hud else "{}"))
    outside = [str(prm["pid"]) + "u" for prm in params if prm.get("defaultOutsideRange", False) is True]
    w("const std::vector<unsigned>& GetPidsWithDefaultOutsideRange() {")
    w("  static const std::vector<unsigned> pids = {" + ", ".join(outside) + "};")
    w("  return pids;")
    w("}")
    w("")
    if "aax" in d:
        w("const std::vector<VLMAAXParameterRow>& GetAAXParameterRows() {")
        w("  static const std::vector<VLMAAXParameterRow> rows = {\n      " + ",\n      ".join(aax_rows) + "};")
        w("  return rows;")
        w("}")
        w("")
        # The other [aax] fields are the generated header's (generate_header checks them all).
        preset_steps = d["aax"].get("presetSteps", npresets)
        if not isinstance(preset_steps, int) or isinstance(preset_steps, bool) or preset_steps < 1:
            p.fail("aax.presetSteps: expected a whole number of at least 1")
        w(f"VLMAAXPresetRow GetAAXPresetRow() {{ return {{\"Preset\", {preset_steps}u, kPresetCount}}; }}")
        w("")
    w("const QKSketch QK_Sketches[] = {\n    " + ",\n    ".join(qk_sketches) + "};")
    w(f"const unsigned QK_SketchCount = {len(qk_sketches)};")
    w("const QKParameterRow QK_Parameters[] = {\n    " + ",\n    ".join(qk_rows) + "};")
    w("const unsigned QK_ParameterCount = kParameterCount;")
    w("const bool QK_ParameterFrameStated[] = {" + ", ".join(qk_stated) + "};")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- header

# AAX plug-in category bits (the AAX SDK's values), by the description's names.
AAX_CATEGORIES = {
    "eq": 0x1, "dynamics": 0x2, "pitchShift": 0x4, "reverb": 0x8, "delay": 0x10, "modulation": 0x20,
    "harmonic": 0x40, "noiseReduction": 0x80, "dither": 0x100, "soundField": 0x200,
    "hardwareGenerators": 0x400, "softwareGenerators": 0x800, "wrappedPlugin": 0x1000, "effect": 0x2000,
}
AAX_LAYOUTS = {"1-1": "monoToMono", "1-2": "monoToStereo", "2-2": "stereoToStereo"}
AAX_TRANSPORT = {"none": "none", "playingOnly": "playingOnly", "tempoSync": "tempoSync"}


def package_name(p):
    name = p.require(p.data, "metadata", "description").get("pluginPackageName")
    if not isinstance(name, str) or not name or not all(c.isalnum() or c in "-_." for c in name):
        p.fail("metadata.pluginPackageName: a file name of letters, digits, '-', '_' and '.' is required")
    return name


def aax_identifier(p):
    """The four-character AAX identifier: the package name's last part."""
    ident = package_name(p).rsplit("-", 1)[-1]
    if len(ident) != 4 or not ident.isalnum():
        p.fail(f"metadata.pluginPackageName: its last part '{ident}' must be the four-character AAX identifier")
    return ident


COERCION_CASTS = ("none", "onOff", "wholeNumber", "unsignedIndex")


def coercion_cast(p, prm):
    """How a stored value is cast: by its unit, or as `coercion` says.
    "unsignedIndex" (indexed parameters only) cuts a value toward zero and reads
    it as an unsigned 32-bit index (VLMUnsignedIndex), so a negative value ends
    at the highest choice where "wholeNumber" ends it at the lowest."""
    cast = prm.get("coercion", {"onOff": "onOff", "indexed": "wholeNumber"}.get(prm["unit"], "none"))
    if cast not in COERCION_CASTS:
        p.fail(f"parameter {prm['pid']}.coercion: one of {', '.join(COERCION_CASTS)}")
    if cast == "unsignedIndex" and prm["unit"] != "indexed":
        p.fail(f"parameter {prm['pid']}.coercion: only an indexed parameter is an unsigned index")
    return cast


def coercion_rule(p, prm):
    """What a stored value becomes (the DSP's VLMCoerce and the AAX CoerceValue)."""
    unit = prm["unit"]
    cast = coercion_cast(p, prm)
    # A switch reads NaN as on, clamped like every value (a switch kept as
    # stored data may have a range of its own).
    nan_value = min(max(1.0, prm["min"]), prm["max"]) if unit == "onOff" else prm["min"]
    return (f"{{.cast = VLMCoerceCast::{cast}, .granularity = {flt(prm['granularities'][1])}, "
            f".minValue = {flt(prm['min'])}, .maxValue = {flt(prm['max'])}, .nanValue = {flt(nan_value)}}}")


def hud_rows(p, names):
    """[[hudIndicator]] entries: (pid, frame, glyph size, state initialisers)."""
    rows = []
    for i, h in enumerate(p.data.get("hudIndicator", [])):
        where = f"hudIndicator {i}"
        unknown = set(h) - {"parameter", "frame", "glyphSize", "states"}
        if unknown:
            p.fail(f"{where}: unknown field '{sorted(unknown)[0]}'")
        name = p.require(h, "parameter", where)
        if name not in names:
            p.fail(f"{where}.parameter names unknown parameter '{name}'")
        frame = p.require(h, "frame", where)
        if not isinstance(frame, list) or len(frame) != 4:
            p.fail(f"{where}.frame: [x, y, w, h]")
        states = p.require(h, "states", where)
        if not states:
            p.fail(f"{where}.states: at least one state")
        seen = set()
        texts = []
        listed = 0
        for k, st in enumerate(states):
            at = f"{where}.states[{k}]"
            keys = set(st)
            if not {"glyph", "alpha", "tooltip"} <= keys or keys - {"value", "otherwise", "glyph", "alpha",
                                                                   "tooltip", "tap"}:
                p.fail(f"{at}: glyph, alpha, tooltip, a value or otherwise = true, and an optional tap")
            otherwise = st.get("otherwise", False)
            if otherwise is not True and "otherwise" in st:
                p.fail(f"{at}.otherwise: true or left out")
            if otherwise == ("value" in st):
                p.fail(f"{at}: either a value or otherwise = true")
            if otherwise:
                if "otherwise" in seen:
                    p.fail(f"{at}.otherwise: one otherwise state at most")
                seen.add("otherwise")
            else:
                if not isinstance(st["value"], int) or st["value"] in seen:
                    p.fail(f"{at}.value: a whole number no other state has")
                seen.add(st["value"])
                listed += 1
            tap = st.get("tap")
            if tap is not None and (isinstance(tap, bool) or not isinstance(tap, (int, float))
                                    or not math.isfinite(tap)):
                p.fail(f"{at}.tap: a finite number")
            fields = [str(st.get("value", 0)), cstr(st["glyph"]), flt(st["alpha"]), cstr(st["tooltip"])]
            if otherwise or tap is not None:
                fields.append("true" if otherwise else "false")
            if tap is not None:
                fields.append(flt(float(tap)))
            texts.append("{" + ", ".join(fields) + "}")
        if listed == 0:
            p.fail(f"{where}.states: at least one state with a value")
        rows.append((names.index(name), frame, h.get("glyphSize", 12), texts))
    return rows


def hud_declarations(hud, prefix):
    """The state and indicator arrays of hud_rows(), declared with `prefix`."""
    lines = [f"{prefix} VLMHUDState kHUDStates{i}[] = {{" + ", ".join(states) + "};"
             for i, (_, _, _, states) in enumerate(hud)]
    if hud:
        lines.append(f"{prefix} VLMHUDIndicator kHUDIndicatorRows[] = {{" + ", ".join(
            f"{{{pid}, {{{', '.join(flt(v) for v in frame)}}}, {flt(size)}, kHUDStates{i}}}"
            for i, (pid, frame, size, _) in enumerate(hud)) + "};")
    return lines


def generate_header(p):
    d = p.data
    params = d["parameter"]
    code = p.code
    if not isinstance(code, str) or not code.isidentifier():
        p.fail("product.code: a C++ identifier is required (for example VLMDrift)")
    n = len(params)
    names = [prm["codesafeName"] for prm in params]
    engine = d.get("engine", {})
    hq = f"k{engine['hqModeParameter']}" if "hqModeParameter" in engine else "kVLMNoHQ"
    meta = d["metadata"]

    # AAX registration
    a = d.get("aax", {})
    known = {"categories", "layouts", "transport", "tempoSyncParameter", "tempoParameter", "presetSteps"}
    for key in a:
        if key not in known:
            p.fail(f"aax: unknown field '{key}' (one of {', '.join(sorted(known))})")
    categories = a.get("categories", ["effect"])
    for c in categories:
        if c not in AAX_CATEGORIES:
            p.fail(f"aax.categories: unknown category '{c}' (one of {', '.join(AAX_CATEGORIES)})")
    layouts = a.get("layouts", list(AAX_LAYOUTS))
    for layout in layouts:
        if layout not in AAX_LAYOUTS:
            p.fail(f"aax.layouts: unknown layout '{layout}' (one of {', '.join(AAX_LAYOUTS)})")
    transport = a.get("transport", "none")
    if transport not in AAX_TRANSPORT:
        p.fail(f"aax.transport: one of {', '.join(AAX_TRANSPORT)}")

    def pid_of(key):
        if key not in a:
            if transport == "tempoSync":
                p.fail(f"aax.{key}: a tempo-synced product names the parameter")
            return None
        if a[key] not in names:
            p.fail(f"aax.{key} names unknown parameter '{a[key]}'")
        return names.index(a[key])

    sync_pid, tempo_pid = pid_of("tempoSyncParameter"), pid_of("tempoParameter")
    specials = []
    for prm in params:
        for key, text in prm.get("substituteStringsForValues", {}).items():
            specials.append(f"{{{prm['pid']}u, {flt(float(key))}, {cstr(text)}}}")

    hud = hud_rows(p, names)

    wildcard = d.get("parameterDefaults", {}).get("presetWildcard", False)
    covered = [prm["pid"] for prm in params if not prm.get("presetWildcard", wildcard)]
    presets = [pr for s in d.get("presetSection", []) for pr in s["presets"]]

    out = []
    w = out.append
    w(f"// {code}'s description as constants, generated by tools/product_tables/generate_tables.py")
    w(f"// from {p.path.name}. Do not edit: change the description file and rebuild.")
    w("#pragma once")
    w("")
    w("#include <cstdint>")
    w("#include <limits>")
    w("#include <span>")
    w("")
    w('#include "framework/audio/VLMProductDescription.h"')
    w("")
    w(f"struct {code}Description {{")
    w(f"  static constexpr const char* kCode = {cstr(code)};")
    w(f"  static constexpr const char* kPluginName = {cstr(meta.get('pluginName', code))};")
    w(f"  static constexpr const char* kPackageName = {cstr(package_name(p))};")
    w("")
    w("  // Parameter ids (pids), by codesafe name; the same in every layer of the product.")
    w("  enum Pid : int {")
    for prm in params:
        w(f"    k{prm['codesafeName']} = {prm['pid']},")
    w("  };")
    w(f"  static constexpr unsigned kParameterCount = {n};")
    w(f"  // The HQ Mode pid, or kVLMNoHQ.")
    w(f"  static constexpr int kHQModePid = {hq};")
    w(f"  static constexpr unsigned kOversampling = {engine.get('oversampling', 1)}u;")
    w("  static constexpr const char* kParameterNames[kParameterCount] = {\n      "
      + ",\n      ".join(cstr(prm["name"]) for prm in params) + "};")
    w("  static constexpr const char* kCodesafeNames[kParameterCount] = {\n      "
      + ",\n      ".join(cstr(x) for x in names) + "};")
    w("  static constexpr float kDefaults[kParameterCount] = {" + ", ".join(flt(prm["initial"]) for prm in params) + "};")
    w("  // What a stored value becomes (VLMCoerce): the rules that are data.")
    w("  static constexpr VLMCoercionRule kCoercion[kParameterCount] = {\n      "
      + ",\n      ".join(coercion_rule(p, prm) for prm in params) + "};")
    w("")
    w("  // Factory presets: each row gives kPresetPids' values in order; NaN leaves a")
    w("  // parameter unchanged.")
    w(f"  static constexpr unsigned kPresetCount = {len(presets)};")
    w(f"  static constexpr unsigned kPresetValueCount = {len(covered)};")
    w("  static constexpr const char* kPresetNames[kPresetCount] = {\n      "
      + ",\n      ".join(cstr(pr["name"]) for pr in presets) + "};")
    w("  static constexpr int kPresetPids[kPresetValueCount] = {" + ", ".join(str(x) for x in covered) + "};")
    rows = []
    for pr in presets:
        rows.append("{" + ", ".join("std::numeric_limits<float>::quiet_NaN()" if v == "x" else flt(v)
                                    for v in pr["values"]) + "}")
    w("  static constexpr float kPresetValues[kPresetCount][kPresetValueCount] = {\n      "
      + ",\n      ".join(rows) + "};")
    w("")
    w("  // The host formats the product ships in.")
    w(f"  static constexpr bool kHasAAX = {'true' if 'aax' in d else 'false'};")
    w(f"  static constexpr bool kHasAudioUnitEffect = {'true' if 'audioUnit' in d else 'false'};")
    warp_rows = []
    for prm in params:
        warp = host_warp(p, prm)
        if warp is not None:
            lo, hi = warp
            warp_rows.append(f"{{.pid = {prm['pid']}, .factor = {flt((hi - lo) / math.log(hi / lo))}, "
                             f".scale = {flt(1.0 / lo)}, .offset = {flt(lo)}}}")
    w("  // The parameters an Audio Unit host holds log-warped (auHostWarp), in pid order.")
    if warp_rows:
        w("  static constexpr VLMLogWarp kAudioUnitWarpRows[] = {\n      " + ",\n      ".join(warp_rows) + "};")
        w("  static constexpr std::span<const VLMLogWarp> kAudioUnitWarps = kAudioUnitWarpRows;")
    else:
        w("  static constexpr std::span<const VLMLogWarp> kAudioUnitWarps = {};")
    w("  // The power box's HUD indicators (empty: no HUD).")
    out.extend(hud_declarations(hud, "  static constexpr"))
    w(f"  static constexpr std::span<const VLMHUDIndicator> kHUD = {'kHUDIndicatorRows' if hud else '{}'};")
    if "aax" not in d:
        w("};")
        return "\n".join(out) + "\n"
    w("")
    w("  // AAX registration.")
    w("  static constexpr std::uint32_t kAAXCategories[] = {"
      + ", ".join(f"0x{AAX_CATEGORIES[c]:x}u" for c in categories) + "};")
    if specials:
        w("  static constexpr VLMAAXSpecialValue kAAXSpecialValues[] = {" + ", ".join(specials) + "};")
    w("  static constexpr VLMAAXProductInfo kAAX = {")
    w(f"      .displayName = kPluginName,")
    w(f"      .identifier = {cstr(aax_identifier(p))},")
    w(f"      .categories = kAAXCategories,")
    for layout, field in AAX_LAYOUTS.items():
        w(f"      .{field} = {'true' if layout in layouts else 'false'},")
    w(f"      .parameterCount = kParameterCount,")
    w(f"      .transport = VLMAAXTransportUse::{AAX_TRANSPORT[transport]},")
    w(f"      .tempoSyncPid = {sync_pid if sync_pid is not None else -1},")
    w(f"      .tempoPid = {tempo_pid if tempo_pid is not None else -1},")
    w(f"      .tempoSyncParameterName = {cstr(params[sync_pid]['name']) if sync_pid is not None else 'nullptr'},")
    w(f"      .tempoParameterName = {cstr(params[tempo_pid]['name']) if tempo_pid is not None else 'nullptr'},")
    w(f"      .sideChain = {'true' if meta.get('canSidechain', False) else 'false'},")
    w(f"      .specialValues = {'kAAXSpecialValues' if specials else '{}'},")
    w("  };")
    w("};")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- Audio Unit effect

AU_UNITS = {"onOff": "Boolean", "indexed": "Indexed", "noteValue": "Indexed", "percent": "Percent",
            "hertz": "Hertz", "decibels": "Decibels", "milliseconds": "Milliseconds"}
AU_LAYOUTS = {"1-1": (1, 1), "1-2": (1, 2), "2-2": (2, 2)}


def generate_au(p, view_test=False):
    """The product's Audio Unit effect rows: VLMAUProduct() of VLMAU_Product.h.

    view_test: the rows of the test effect that the view bundle of a product
    without [audioUnit] binds to, with the channel layouts of its [aax] table."""
    d = p.data
    a = d.get("audioUnit")
    if view_test:
        if a is not None:
            p.fail("the product ships an Audio Unit effect: its view binds to that one, not to a test effect")
        a = {"layouts": d.get("aax", {}).get("layouts", list(AU_LAYOUTS))}
    if a is None:
        p.fail("no [audioUnit] table: the product ships no Audio Unit effect")
    for key in a:
        if key != "layouts":
            p.fail(f"audioUnit: unknown field '{key}' (one of layouts)")
    layouts = a.get("layouts", list(AU_LAYOUTS))
    for layout in layouts:
        if layout not in AU_LAYOUTS:
            p.fail(f"audioUnit.layouts: unknown layout '{layout}' (one of {', '.join(AU_LAYOUTS)})")
    params, clumps = d["parameter"], d["clump"]
    defaults = d.get("parameterDefaults", {})
    code, package = p.code, package_name(p)
    aax_identifier(p)  # the package name's last part is the component's subtype too
    meta = d["metadata"]
    out = []
    w = out.append
    w(f"// {code} as an Audio Unit effect: how the host sees its parameters. Generated by")
    w(f"// tools/product_tables/generate_tables.py from {p.path.name}; do not edit.")
    w('#include "framework/bindings/au/VLMAU_Product.h"')
    w(f'#include "{code}Description.h"')
    w("")
    w("namespace {")
    rows = []
    warp_index = 0
    for prm in params:
        values = dict(defaults)
        values.update(prm)
        pid, unit = prm["pid"], prm["unit"]
        au_unit = AU_UNITS.get(unit)
        # A host shows a Boolean as a switch between 0 and 1: an on/off
        # parameter with another range is published as a plain number.
        if au_unit == "Boolean" and (prm["min"], prm["max"]) != (0, 1):
            au_unit = None
        texts = values.get("stringValues", []) if au_unit in ("Boolean", "Indexed") else []
        if texts:
            w(f"constexpr const char* kValueStrings{pid}[] = {{{', '.join(cstr(t) for t in texts)}}};")
        symbol = values.get("unitSymbol")
        unit_name = "nullptr"
        if au_unit is None:
            au_unit = "CustomUnit" if symbol else "Generic"
            unit_name = cstr(symbol) if symbol else "nullptr"
        # A text that stands for the minimum ("-Inf", "Off") stands for it here too.
        floor_text = "nullptr"
        for key, text in values.get("substituteStringsForValues", {}).items():
            if float(key) == float(prm["min"]):
                floor_text = cstr(text)
        master = clumps[prm["cid"]].get("clumpType") == "master"
        if host_warp(p, prm) is not None:
            warp = f"&{code}Description::kAudioUnitWarpRows[{warp_index}]"
            warp_index += 1
        else:
            warp = "nullptr"
        fmt = "%1.0f" if unit == "hertz" else values.get("formatString", "%1.0f")
        rows.append(
            f"{{.name = {cstr(prm['name'])}, .codesafeName = {cstr(prm['codesafeName'])}, "
            f".unit = kAudioUnitParameterUnit_{au_unit}, .unitName = {unit_name}, "
            f".minValue = {flt(prm['min'])}, .maxValue = {flt(prm['max'])}, .displayDefault = {flt(prm['initial'])}, "
            # The master switch belongs to no clump: its id lies past the named ones.
            f".clumpID = {len(clumps) if master else prm['cid']}, .hasClump = {'false' if master else 'true'}, "
            f".warp = {warp}, .valueStrings = {f'kValueStrings{pid}' if texts else '{}'}, "
            f".textStep = {flt(0 if texts else prm['granularities'][1])}, "
            f".textFormat = {'nullptr' if texts else cstr(fmt)}, .floorText = {floor_text}}}")
    w("constexpr VLMAUParameterRow kParameters[] = {\n    " + ",\n    ".join(rows) + "};")
    w("constexpr AUChannelInfo kChannels[] = {"
      + ", ".join(f"{{{AU_LAYOUTS[l][0]}, {AU_LAYOUTS[l][1]}}}" for l in layouts) + "};")
    w("constexpr const char* kClumpNames[] = {" + ", ".join(cstr(c.get("auName", c["name"])) for c in clumps) + "};")
    w("}  // namespace")
    w("")
    w("const VLMAUProductInfo& VLMAUProduct() {")
    w("  static const VLMAUProductInfo info{")
    w(f"      .code = {cstr(code)},")
    w(f"      .bundleName = {cstr(package)},")
    w(f"      .bundleIdentifier = {cstr('com.VELM.audiounit.' + package)},")
    w(f"      .version = {int(meta.get('versionInteger', 0))}u,")
    w("      .channels = kChannels,")
    w("      .parameters = kParameters,")
    w("      .clumpNames = kClumpNames,")
    w("  };")
    w("  return info;")
    w("}")
    return "\n".join(out) + "\n"


class VLMColor:
    """The colour rule of the tables: optional '#', hex digits, byte / 255."""

    def __init__(self, text):
        t = text[1:] if text.startswith("#") else text
        digits = ""
        for ch in t:
            if ch in "0123456789abcdefABCDEF":
                digits += ch
            else:
                break
        n = min(int(digits, 16), 0xFFFFFFFF) if digits else 0
        # Fractions as float32 so the sketch rows hold what the model holds.
        self.r = ((n >> 16) & 255) / 255.0
        self.g = ((n >> 8) & 255) / 255.0
        self.b = (n & 255) / 255.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("description")
    ap.add_argument("--output")
    ap.add_argument("--header")
    ap.add_argument("--au-output")
    ap.add_argument("--au-view-test-output")
    ap.add_argument("--list-inputs", action="store_true")
    ap.add_argument("--query", choices=["package-name", "code", "formats"])
    args = ap.parse_args()
    try:
        product = Product(args.description)
        if args.query == "package-name":
            print(package_name(product))
            return 0
        if args.query == "code":
            print(product.code)
            return 0
        if args.query == "formats":
            print(";".join(formats(product)))
            return 0
        product.listing = args.list_inputs
        text = generate(product)
        header = generate_header(product)
        if args.list_inputs:
            print(";".join(str(p) for p in sorted(set(product.images))))
            return 0
        out = pathlib.Path(args.output)
        out.parent.mkdir(parents=True, exist_ok=True)
        if not out.exists() or out.read_text() != text:
            out.write_text(text)
        outputs = [(args.header, header)]
        if args.au_output:
            outputs.append((args.au_output, generate_au(product)))
        if args.au_view_test_output:
            outputs.append((args.au_view_test_output, generate_au(product, view_test=True)))
        for path, content in outputs:
            if not path:
                continue
            h = pathlib.Path(path)
            h.parent.mkdir(parents=True, exist_ok=True)
            if not h.exists() or h.read_text() != content:
                h.write_text(content)
    except (DescriptionError, tomllib.TOMLDecodeError, KeyError, TypeError, ValueError) as e:
        print(f"product tables: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
