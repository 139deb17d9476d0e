#!/usr/bin/env python3
"""Draws the glyphs of the icon font "VLM-Icons-Regular" as SVG files.

One SVG per code point, written to resources/iconfont/svg/uXXXX.svg; a glyph
with knocked-out parts also gets uXXXX-cut.svg (shapes removed from the glyph
by build_font.py). Standard library only.

Drawing space: a 1000 x 1000 view box, y down. build_font.py maps it onto the
em so that y = 800 is the baseline; icons sit on the band y = 120..820 around
the middle line y = 470, units glyphs are smaller and sit on the baseline.

    python3 tools/iconfont/draw_glyphs.py [output-dir]
"""
import math
import os
import sys

STROKE = 80      # the one line weight of the outline icons
THIN = 60        # letters inside icons and units
MID = 470        # middle line of the icons


# ---------------------------------------------------------------- path helpers

def fmt(v):
    return ("%.1f" % v).rstrip("0").rstrip(".")


class Path:
    """Absolute path commands, serialised to SVG path data."""

    def __init__(self):
        self.parts = []

    def M(self, x, y):
        self.parts.append("M%s %s" % (fmt(x), fmt(y)))
        return self

    def L(self, x, y):
        self.parts.append("L%s %s" % (fmt(x), fmt(y)))
        return self

    def C(self, x1, y1, x2, y2, x, y):
        self.parts.append("C%s %s %s %s %s %s" % tuple(fmt(v) for v in (x1, y1, x2, y2, x, y)))
        return self

    def Z(self):
        self.parts.append("Z")
        return self

    def arc(self, cx, cy, r, a0, a1, start=True, ry=None, rot=0.0):
        """Elliptic arc from angle a0 to a1 (degrees, counter-clockwise as seen)."""
        ry = r if ry is None else ry
        cr, sr = math.cos(math.radians(rot)), math.sin(math.radians(rot))

        def pt(a):
            x, y = r * math.cos(a), ry * math.sin(a)
            return cx + x * cr - y * sr, cy - (x * sr + y * cr)

        n = max(1, int(math.ceil(abs(a1 - a0) / 90.0)))
        step = math.radians(a1 - a0) / n
        k = 4.0 / 3.0 * math.tan(step / 4)
        a = math.radians(a0)
        if start:
            self.M(*pt(a))
        else:
            self.L(*pt(a))
        for _ in range(n):
            b = a + step
            c1 = _ctrl(cx, cy, r, ry, rot, a, k, +1)
            c2 = _ctrl(cx, cy, r, ry, rot, b, k, -1)
            e = pt(b)
            self.C(c1[0], c1[1], c2[0], c2[1], e[0], e[1])
            a = b
        return self

    def __str__(self):
        return " ".join(self.parts)


def _ctrl(cx, cy, rx, ry, rot, a, k, sign):
    x = rx * math.cos(a) - sign * k * rx * math.sin(a)
    y = ry * math.sin(a) + sign * k * ry * math.cos(a)
    cr, sr = math.cos(math.radians(rot)), math.sin(math.radians(rot))
    return cx + x * cr - y * sr, cy - (x * sr + y * cr)


def ellipse(cx, cy, rx, ry=None, rot=0.0):
    return Path().arc(cx, cy, rx, 0, 360, ry=ry, rot=rot).Z()


def rect(x, y, w, h, r=0.0):
    p = Path()
    if r <= 0:
        return p.M(x, y).L(x + w, y).L(x + w, y + h).L(x, y + h).Z()
    p.arc(x + w - r, y + r, r, 0, 90)
    p.arc(x + r, y + r, r, 90, 180, start=False)
    p.arc(x + r, y + h - r, r, 180, 270, start=False)
    p.arc(x + w - r, y + h - r, r, 270, 360, start=False)
    return p.Z()


def poly(points, close=True):
    p = Path().M(*points[0])
    for pt in points[1:]:
        p.L(*pt)
    return p.Z() if close else p


class Glyph:
    def __init__(self):
        self.items = []   # (kind, data, width)
        self.cuts = []

    def stroke(self, d, width=STROKE):
        self.items.append(("stroke", str(d), width))
        return self

    def fill(self, d):
        self.items.append(("fill", str(d), 0))
        return self

    def cut(self, d, width=0):
        self.cuts.append(("stroke" if width else "fill", str(d), width))
        return self

    @staticmethod
    def svg(items):
        body = []
        for kind, d, width in items:
            if kind == "fill":
                body.append('  <path d="%s" fill="black"/>' % d)
            else:
                body.append('  <path d="%s" fill="none" stroke="black" stroke-width="%d" '
                            'stroke-linecap="round" stroke-linejoin="round"/>' % (d, width))
        return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">\n%s\n</svg>\n'
                % "\n".join(body))


# ---------------------------------------------------------------- letters

# Monoline letters on a cap height of 700 (y 0 at the cap line, 700 on the
# baseline); each entry is (advance, [path builders]).
def _letters():
    L = {}
    L["A"] = (440, [poly([(0, 700), (220, 0), (440, 700)], False), poly([(75, 460), (365, 460)], False)])
    L["C"] = (420, [Path().arc(250, 350, 250, 45, 315, ry=350)])
    L["D"] = (420, [Path().M(0, 0).L(120, 0).C(330, 0, 420, 150, 420, 350).C(420, 550, 330, 700, 120, 700)
                    .L(0, 700).Z()])
    L["H"] = (400, [poly([(0, 0), (0, 700)], False), poly([(0, 350), (400, 350)], False),
                    poly([(400, 0), (400, 700)], False)])
    L["Q"] = (480, [ellipse(240, 350, 240, 350), poly([(300, 520), (480, 720)], False)])
    L["L"] = (340, [poly([(0, 0), (0, 700), (340, 700)], False)])
    L["R"] = (400, [Path().M(0, 700).L(0, 0).L(200, 0).arc(200, 180, 180, 90, -90, start=False).L(0, 360),
                    poly([(200, 360), (400, 700)], False)])
    L["M"] = (520, [poly([(0, 700), (0, 0), (260, 460), (520, 0), (520, 700)], False)])
    L["S"] = (400, [Path().M(390, 110).C(330, 10, 230, 0, 200, 0).C(90, 0, 10, 60, 10, 170)
                    .C(10, 400, 390, 290, 390, 520).C(390, 640, 300, 700, 200, 700)
                    .C(120, 700, 40, 670, 0, 580)])
    L["B"] = (400, [Path().M(0, 700).L(0, 0).L(190, 0).arc(190, 170, 170, 90, -90, start=False).L(0, 340),
                    Path().M(190, 340).arc(210, 520, 180, 90, -90, start=False).L(0, 700)])
    L["d"] = (360, [ellipse(170, 475, 170, 225), poly([(340, 0), (340, 700)], False)])
    L["k"] = (330, [poly([(0, 0), (0, 700)], False), poly([(320, 250), (0, 520)], False),
                    poly([(120, 430), (330, 700)], False)])
    L["z"] = (320, [poly([(0, 250), (320, 250), (0, 700), (320, 700)], False)])
    L["o"] = (360, [ellipse(180, 475, 180, 225)])
    L["c"] = (320, [Path().arc(180, 475, 180, 40, 320, ry=225)])
    L["t"] = (260, [Path().M(90, 80).L(90, 600).C(90, 690, 160, 710, 250, 690),
                    poly([(0, 250), (240, 250)], False)])
    L["3"] = (380, [Path().M(20, 80).C(80, 10, 150, 0, 190, 0).arc(190, 170, 170, 90, -90, start=False)
                    .L(130, 340), Path().M(180, 340).arc(190, 520, 180, 90, -100, start=False)
                    .C(100, 700, 40, 680, 0, 620)])
    L["/"] = (300, [poly([(300, 0), (0, 700)], False)])
    L["%"] = (520, [ellipse(100, 130, 100, 130), ellipse(420, 570, 100, 130), poly([(480, 0), (40, 700)], False)])
    return L


LETTERS = _letters()


def scaled(path, s, dx, dy, mirror=False):
    """The path with every coordinate scaled by s and moved by (dx, dy), or mirrored left to right."""
    out = Path()
    for part in path.parts:
        op, nums = part[0], [float(v) for v in part[1:].split()] if len(part) > 1 else []
        pts = [((1000 - nums[i]) if mirror else nums[i] * s + dx, nums[i + 1] * s + dy)
               for i in range(0, len(nums), 2)]
        if op == "M":
            out.M(*pts[0])
        elif op == "L":
            out.L(*pts[0])
        elif op == "C":
            out.C(pts[0][0], pts[0][1], pts[1][0], pts[1][1], pts[2][0], pts[2][1])
        else:
            out.Z()
    return out


def text(g, word, x, baseline, cap, width=THIN, gap=110):
    """Draws `word` with its cap line `cap` units above the baseline; returns the end x."""
    s = cap / 700.0
    for ch in word:
        if ch == " ":
            x += 250 * s
            continue
        advance, paths = LETTERS[ch]
        for p in paths:
            g.stroke(scaled(p, s, x, baseline - cap), width)
        x += (advance + gap) * s
    return x


def text_width(word, cap, gap=110):
    s = cap / 700.0
    return sum(250 * s if ch == " " else (LETTERS[ch][0] + gap) * s for ch in word) - gap * s


def centred_text(g, word, cx, baseline, cap, width=THIN):
    text(g, word, cx - text_width(word, cap) / 2, baseline, cap, width)


# ---------------------------------------------------------------- shapes

def wave(g, periods, amplitude, x0=130, x1=870):
    """A sine wave across the icon band."""
    p = Path()
    n = periods * 8
    pts = [(x0 + (x1 - x0) * i / n, MID - amplitude * math.sin(2 * math.pi * periods * i / n)) for i in range(n + 1)]
    p.M(*pts[0])
    h = (x1 - x0) / n
    for i in range(n):
        (xa, ya), (xb, yb) = pts[i], pts[i + 1]
        sa = -amplitude * 2 * math.pi * periods / (x1 - x0) * math.cos(2 * math.pi * periods * i / n)
        sb = -amplitude * 2 * math.pi * periods / (x1 - x0) * math.cos(2 * math.pi * periods * (i + 1) / n)
        p.C(xa + h / 3, ya + sa * h / 3, xb - h / 3, yb - sb * h / 3, xb, yb)
    g.stroke(p)


def arrow(g, x0, x1, y, head=130):
    """A line with an arrow head at x1."""
    d = 1 if x1 > x0 else -1
    g.stroke(poly([(x0, y), (x1, y)], False))
    g.stroke(poly([(x1 - d * head, y - head), (x1, y), (x1 - d * head, y + head)], False))


def triangle(g, direction):
    c, r = (500, MID), 300
    pts = {"up": [(c[0] - r, c[1] + r * 0.75), (c[0] + r, c[1] + r * 0.75), (c[0], c[1] - r * 0.85)],
           "down": [(c[0] - r, c[1] - r * 0.75), (c[0] + r, c[1] - r * 0.75), (c[0], c[1] + r * 0.85)],
           "right": [(c[0] - r * 0.75, c[1] - r), (c[0] - r * 0.75, c[1] + r), (c[0] + r * 0.85, c[1])],
           "left": [(c[0] + r * 0.75, c[1] - r), (c[0] + r * 0.75, c[1] + r), (c[0] - r * 0.85, c[1])]}[direction]
    g.fill(poly(pts))


def note(g, flags=0, hollow=False, stem=True, dotted=False, triplet=False):
    """A note: tilted head on the baseline, stem up on the right, flags, dot, triplet 3."""
    hx, hy, rx, ry, rot = 400, 690, 135, 95, 20
    if not stem:  # a whole note: a wider head, nearly upright
        hx, hy, rx, ry, rot = 500, 640, 190, 130, 10
    if hollow:
        g.fill(ellipse(hx, hy, rx, ry, rot))
        g.cut(ellipse(hx, hy, rx * 0.55, ry * 0.45, rot + 15))
    else:
        g.fill(ellipse(hx, hy, rx, ry, rot))
    sx, top = hx + 122, 130
    if stem:
        g.fill(rect(sx - 30, top, 60, hy - 30 - top))
    for i in range(flags):
        y = top + i * 120
        g.fill(Path().M(sx, y).C(sx + 40, y + 120, sx + 250, y + 150, sx + 160, y + 330)
               .C(sx + 210, y + 190, sx + 60, y + 150, sx, y + 110).Z())
    if dotted:
        g.fill(ellipse(sx + 150 + (60 if flags else 0), hy - 10, 55))
    if triplet:
        text(g, "3", 110, 300, 190, THIN)


def rings(g, filled_left=False, filled_right=False, lens=None, gap=240):
    """Two circles side by side; lens 'fill' fills their overlap, 'cut' removes it."""
    r = 230
    cl, cr = 500 - gap / 2, 500 + gap / 2
    for c, filled in ((cl, filled_left), (cr, filled_right)):
        if filled:
            g.fill(ellipse(c, MID, r))
        else:
            g.stroke(ellipse(c, MID, r - STROKE / 2), STROKE * 0.75)
    if lens and gap < 2 * r:
        h = math.degrees(math.acos(gap / 2 / r))
        shape = Path().arc(cl, MID, r, -h, h).arc(cr, MID, r, 180 - h, 180 + h, start=False).Z()
        (g.fill if lens == "fill" else g.cut)(shape)


def headphones(g):
    g.stroke(Path().arc(500, 520, 300, 180, 0), STROKE)
    g.fill(rect(170, 470, 130, 280, 50))
    g.fill(rect(700, 470, 130, 280, 50))


def speaker(g, waves):
    g.fill(poly([(150, 380), (300, 380), (470, 200), (470, 740), (300, 560), (150, 560)]))
    for i, w in enumerate(waves):
        g.stroke(Path().arc(470, MID, 150 + 130 * i, -w, w), THIN)


def chain(g, linked):
    if linked:
        g.stroke(rect(130, 330, 420, 230, 115), STROKE * 0.9)
        g.stroke(rect(450, 390, 420, 230, 115), STROKE * 0.9)
    else:
        g.stroke(Path().M(400, 340).L(245, 340).arc(245, 455, 115, 90, 270, start=False).L(400, 570), STROKE * 0.9)
        g.stroke(Path().M(600, 340).L(755, 340).arc(755, 455, 115, 90, -90, start=False).L(600, 570), STROKE * 0.9)
        for dx, dy in ((-1, -1), (1, 1)):
            g.stroke(poly([(500 + dx * 40, MID + dy * 150), (500 + dx * 90, MID + dy * 250)], False), THIN)


def gear(g):
    teeth, ro, ri = 8, 360, 270
    pts = []
    for i in range(teeth):
        a = 2 * math.pi * i / teeth
        for da, r in ((-0.17, ri), (-0.11, ro), (0.11, ro), (0.17, ri)):
            pts.append((500 + r * math.cos(a + da), MID - r * math.sin(a + da)))
    g.fill(poly(pts))
    g.cut(ellipse(500, MID, 120))


def power(g):
    g.stroke(Path().arc(500, 500, 280, 120, 420))
    g.stroke(poly([(500, 140), (500, 480)], False))


def undo(g, mirrored):
    """A curved arrow over the top, its head at the left (mirrored: at the right)."""
    cx, cy, r, a0, a1 = 500, 560, 250, -40, 200
    flip = (lambda p: (1000 - p[0], p[1])) if mirrored else (lambda p: p)
    arc = Path().arc(cx, cy, r, a0, a1)
    if mirrored:
        arc = scaled_x_mirror(arc)
    g.stroke(arc)
    a = math.radians(a1)
    end = (cx + r * math.cos(a), cy - r * math.sin(a))
    direction = (-math.sin(a), -math.cos(a))
    normal = (-direction[1], direction[0])
    tip = (end[0] + direction[0] * 190, end[1] + direction[1] * 190)
    base = [(end[0] + normal[0] * k * 150 - direction[0] * 30, end[1] + normal[1] * k * 150 - direction[1] * 30)
            for k in (1, -1)]
    g.fill(poly([flip(tip), flip(base[0]), flip(base[1])]))


def scaled_x_mirror(path):
    """The path mirrored about the vertical middle line."""
    return scaled(path, 1, 0, 0, mirror=True)


def sidechain(g, external):
    g.stroke(rect(440, 230, 420, 480, 50), THIN)
    if external:
        arrow(g, 110, 680, MID, 110)
    else:
        g.stroke(Path().M(540, 360).L(700, 360).arc(700, 470, 110, 90, -90, start=False).L(600, 580), THIN)
        g.stroke(poly([(660, 520), (600, 580), (660, 640)], False), THIN)


def swing(g, offset):
    g.stroke(poly([(140, 720), (860, 720)], False), THIN)
    g.stroke(poly([(500, 660), (500, 720)], False), THIN)
    for x in (220, 500 + offset):
        g.fill(rect(x - 45, 230, 90, 400, 45))


def width_arrows(g, outward):
    g.fill(rect(470, 230, 60, 480))
    if outward:
        arrow(g, 400, 120, MID, 110)
        arrow(g, 600, 880, MID, 110)
    else:
        arrow(g, 110, 380, MID, 110)
        arrow(g, 890, 620, MID, 110)


def noise(g):
    # A fixed jagged line: the same glyph on every build.
    ys = [0, -210, 120, -60, 240, -250, 60, 190, -150, 90, -40, 220, -190, 20, 0]
    n = len(ys) - 1
    g.stroke(poly([(130 + 740 * i / n, MID + y) for i, y in enumerate(ys)], False), THIN)


def tilt(g, rising):
    pts = [(120, 610), (320, 610), (680, 330), (880, 330)]
    if not rising:
        pts = [(x, 2 * MID - y) for x, y in pts]
    g.stroke(poly(pts, False))


def cut_filter(g, low_cut):
    p = Path().M(130, 730).C(300, 730, 330, 340, 480, 340).L(870, 340)
    if not low_cut:
        p = Path().M(870, 730).C(700, 730, 670, 340, 520, 340).L(130, 340)
    g.stroke(p)


def badge(g, word, filled):
    box = rect(130, 250, 740, 440, 90)
    if filled:
        g.fill(box)
        s = Glyph()
        centred_text(s, word, 500, 600, 260, THIN)
        for kind, d, w in s.items:
            g.cut(d, w)
    else:
        g.stroke(box, THIN)
        centred_text(g, word, 500, 600, 260, THIN)


def pair_label(g, a, b):
    centred_text(g, a, 280, 700, 460, STROKE * 0.9)
    centred_text(g, b, 720, 700, 460, STROKE * 0.9)
    g.stroke(poly([(500, 170), (500, 770)], False), THIN * 0.7)


def letter(g, ch):
    """A capital on its own (a cue mark such as the pan positions L, C, R),
    as large as the letters of the paired labels, centred on the icon band."""
    centred_text(g, ch, 500, MID + 280, 560, STROKE * 0.9)


def mode_badge(g, ch):
    """A mode of a cycle: its letter in a rounded square."""
    g.stroke(rect(170, 140, 660, 660, 110), THIN)
    centred_text(g, ch, 500, MID + 165, 330, THIN)


def unit(g, word, cap=330):
    text(g, word, 0, 800, cap, THIN)


def unit_per_octave(g):
    text(g, "dB", 0, 470, 300, THIN)
    g.stroke(poly([(0, 560), (text_width("oct", 230) + 10, 560)], False), THIN * 0.7)
    text(g, "oct", 0, 830, 230, THIN)


# ---------------------------------------------------------------- the glyphs

GLYPHS = {
    ord("C"): lambda g: letter(g, "C"),                # pan: centre
    ord("L"): lambda g: letter(g, "L"),                # pan: left
    ord("R"): lambda g: letter(g, "R"),                # pan: right
    0xE002: lambda g: wave(g, 1, 230),                 # sine: slow rate, smooth wave
    0xE003: lambda g: wave(g, 3, 200),                 # fast rate
    0xE005: lambda g: tilt(g, rising=False),           # tilt towards the lows
    0xE006: lambda g: cut_filter(g, low_cut=True),
    0xE007: lambda g: tilt(g, rising=True),            # tilt towards the highs
    0xE008: lambda g: cut_filter(g, low_cut=False),
    0xE009: lambda g: g.stroke(poly([(130, 560), (260, 300), (500, 640), (740, 300), (870, 560)], False)),
    0xE00A: lambda g: g.stroke(poly([(130, 640), (130, 300), (500, 300), (500, 640), (870, 640), (870, 300)], False)),
    0xE010: lambda g: mode_badge(g, "A"),              # the modes of a four-way cycle
    0xE011: lambda g: mode_badge(g, "B"),
    0xE012: lambda g: mode_badge(g, "C"),
    0xE013: lambda g: mode_badge(g, "D"),
    0xE101: power,
    0xE10D: lambda g: (g.stroke(ellipse(500, MID, 330), STROKE * 0.8), wave(g, 1, 130, 250, 750)),
    0xE110: lambda g: undo(g, mirrored=False),
    0xE111: lambda g: undo(g, mirrored=True),
    0xE112: lambda g: triangle(g, "up"),
    0xE113: lambda g: triangle(g, "down"),
    0xE114: lambda g: triangle(g, "right"),
    0xE115: lambda g: triangle(g, "left"),
    0xE118: gear,
    0xE11A: lambda g: g.stroke(poly([(230, 350), (500, 610), (770, 350)], False), STROKE * 1.2),
    0xE205: lambda g: badge(g, "HQ", filled=False),
    0xE206: lambda g: badge(g, "HQ", filled=True),
    0xE207: lambda g: arrow(g, 150, 850, MID, 170),
    0xE208: lambda g: arrow(g, 850, 150, MID, 170),
    0xE20A: headphones,
    0xE20B: lambda g: speaker(g, [40, 40, 40]),
    0xE20C: lambda g: chain(g, linked=True),
    0xE20D: lambda g: chain(g, linked=False),
    0xE210: lambda g: pair_label(g, "L", "R"),
    0xE212: lambda g: pair_label(g, "M", "S"),
    0xE213: noise,
    0xE217: lambda g: sidechain(g, external=True),
    0xE218: lambda g: sidechain(g, external=False),
    0xE219: lambda g: speaker(g, [55]),
    0xE220: lambda g: rings(g),
    0xE221: lambda g: rings(g, filled_left=True),
    0xE222: lambda g: rings(g, filled_right=True),
    0xE223: lambda g: rings(g, lens="fill"),
    0xE224: lambda g: rings(g, filled_left=True, filled_right=True, lens="cut"),
    0xE300: lambda g: note(g, hollow=True, stem=False),
    0xE301: lambda g: note(g, hollow=True),
    0xE302: lambda g: note(g),
    0xE303: lambda g: note(g, flags=1),
    0xE304: lambda g: note(g, flags=2),
    0xE305: lambda g: note(g, flags=3),
    0xE400: lambda g: note(g, hollow=True, stem=False, triplet=True),
    0xE401: lambda g: note(g, hollow=True, triplet=True),
    0xE402: lambda g: note(g, triplet=True),
    0xE403: lambda g: note(g, flags=1, triplet=True),
    0xE404: lambda g: note(g, flags=2, triplet=True),
    0xE501: lambda g: note(g, hollow=True, dotted=True),
    0xE502: lambda g: note(g, dotted=True),
    0xE503: lambda g: note(g, flags=1, dotted=True),
    0xE504: lambda g: note(g, flags=2, dotted=True),
    0xE505: lambda g: note(g, flags=3, dotted=True),
    0xE701: lambda g: swing(g, -200),
    0xE702: lambda g: swing(g, -100),
    0xE703: lambda g: swing(g, 100),
    0xE704: lambda g: swing(g, 200),
    0xE800: unit_per_octave,
    0xE801: lambda g: unit(g, "kHz"),
    0xE802: lambda g: unit(g, "Hz"),
    0xE803: lambda g: unit(g, "dB"),
    0xE804: lambda g: unit(g, "%"),
    0xE901: lambda g: width_arrows(g, outward=False),  # narrow: towards mono
    0xE902: lambda g: width_arrows(g, outward=True),   # wide
    0xE904: lambda g: rings(g, gap=520),               # dual mono: two apart
    0xE905: lambda g: rings(g),                        # stereo: two overlapping
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "resources", "iconfont", "svg")
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.endswith(".svg"):
            os.remove(os.path.join(out, name))
    for cp, draw in sorted(GLYPHS.items()):
        g = Glyph()
        draw(g)
        with open(os.path.join(out, "u%04X.svg" % cp), "w") as f:
            f.write(Glyph.svg(g.items))
        if g.cuts:
            with open(os.path.join(out, "u%04X-cut.svg" % cp), "w") as f:
                f.write(Glyph.svg(g.cuts))
    print("%d glyphs in %s" % (len(GLYPHS), out))


if __name__ == "__main__":
    main()
