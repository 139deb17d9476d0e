#!/usr/bin/python3
"""Builds resources/iconfont/VLM-Icons-Regular.otf from the glyph SVGs.

Needs FontForge's Python module, which Debian installs for its own Python:
run this with /usr/bin/python3, not another python3 earlier on the PATH.
The output is the same byte for byte on every run with the same inputs and
the same SOURCE_DATE_EPOCH (0 when unset).

    SOURCE_DATE_EPOCH=0 /usr/bin/python3 tools/iconfont/build_font.py [svg-dir] [out.otf]
"""
import os
import re
import sys
import tempfile

os.environ.setdefault("SOURCE_DATE_EPOCH", "0")
import fontforge  # noqa: E402  (reads SOURCE_DATE_EPOCH when imported)

SIDE_BEARING = 80


def shapes(font, svg_path, scratch_dir):
    """Each path of the SVG as its own set of clean contours, all turned the
    same way, so that combining them is a union whatever their nesting."""
    with open(svg_path) as f:
        text = f.read()
    head = text[:text.index(">") + 1]
    for i, element in enumerate(re.findall(r"<path [^>]*/>", text)):
        single = os.path.join(scratch_dir, "shape%d.svg" % i)
        with open(single, "w") as f:
            f.write("%s\n%s\n</svg>\n" % (head, element))
        scratch = font.createChar(-1, "scratch")
        scratch.clear()
        scratch.importOutlines(single)
        scratch.removeOverlap()
        scratch.correctDirection()
        contours = list(scratch.foreground)
        font.removeGlyph(scratch)
        yield contours


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    resources = os.path.join(here, "..", "..", "resources", "iconfont")
    svg_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(resources, "svg")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(resources, "VLM-Icons-Regular.otf")

    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.fontname = "VLM-Icons-Regular"
    font.familyname = "VLM-Icons"
    font.fullname = "VLM-Icons Regular"
    font.weight = "Regular"
    font.version = "2.0"
    font.copyright = "Icon glyphs of the VLM plug-in family"
    font.em = 1000
    font.ascent = 800
    font.descent = 200

    names = sorted(n for n in os.listdir(svg_dir) if re.fullmatch(r"u[0-9A-F]{4}\.svg", n))
    if not names:
        sys.exit("no glyph SVGs in %s" % svg_dir)
    scratch_dir = tempfile.mkdtemp(prefix="vlm-iconfont-")
    for name in names:
        cp = int(name[1:5], 16)
        glyph = font.createChar(cp, "uni%04X" % cp)
        layer = fontforge.layer()
        for contours in shapes(font, os.path.join(svg_dir, name), scratch_dir):
            for contour in contours:
                layer += contour
        glyph.foreground = layer
        glyph.removeOverlap()
        cut_path = os.path.join(svg_dir, "u%04X-cut.svg" % cp)
        if os.path.exists(cut_path):
            # Knock-outs: their union joins the glyph turned the other way, so
            # the overlap removal leaves it as holes.
            cut = font.createChar(-1, "cut")
            cut_layer = fontforge.layer()
            for contours in shapes(font, cut_path, scratch_dir):
                for contour in contours:
                    cut_layer += contour
            cut.foreground = cut_layer
            cut.removeOverlap()
            cut.correctDirection()
            layer = glyph.foreground
            for contour in cut.foreground:
                contour.reverseDirection()
                layer += contour
            font.removeGlyph(cut)
            glyph.foreground = layer
            glyph.removeOverlap()
        glyph.round()
        xmin, _, xmax, _ = glyph.boundingBox()
        glyph.left_side_bearing = SIDE_BEARING
        glyph.width = int(round(xmax - xmin)) + 2 * SIDE_BEARING

    # A blank space so that layout engines have a default advance.
    space = font.createChar(0x20, "space")
    space.width = 300

    font.generate(out, flags=("opentype", "no-FFTM-table", "omit-instructions"))
    for name in os.listdir(scratch_dir):
        os.remove(os.path.join(scratch_dir, name))
    os.rmdir(scratch_dir)
    print("%d glyphs -> %s" % (len(names), out))


if __name__ == "__main__":
    main()
