"""Captions and preset names read in both themes: at least 3:1 (contrast of
relative luminances) against the light and the dark panel.

Parameter captions are drawn as stored at opacity 0.8 in both themes, so one
image must read on both panels; clump captions and tagged captions are drawn
as stored in the light theme and colour-inverted in the dark one; the preset
name is drawn in the presets parameter's own colour in both. The panels are
the theme's background images (their median grey)."""

import pathlib
import sys
import tomllib
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools/product_tables"))
from generate_tables import VLMColor, png_rows  # noqa: E402

DESCRIPTIONS = sorted(ROOT.glob("plugins/*/commons/*.toml"))
PANELS = {"light": ROOT / "resources/images/noised-ottoman.png", "dark": ROOT / "resources/images/noise_dark.png"}
CAPTION_OPACITY = 0.8
MINIMUM = 3.0
# Share of an image's solid pixels (alpha >= 0.9) that must reach the
# minimum: enough of every letter, not one stray pixel.
SHARE = 0.1


def luminance(rgb):
    def linear(v):
        v /= 255.0
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def pixels(path):
    """Every pixel of an 8-bit PNG as (r, g, b, a)."""
    _, _, color_type, depth, _, rows = png_rows(path.read_bytes())
    if depth != 8 or color_type not in (2, 6):
        raise ValueError(f"{path}: expected 8-bit RGB or RGBA")
    n = 4 if color_type == 6 else 3
    for line in rows:
        for i in range(0, len(line), n):
            yield tuple(line[i:i + 3]) + ((line[i + 3],) if n == 4 else (255,))


def panel(path):
    greys = sorted(pixels(path), key=lambda p: luminance(p[:3]))
    return greys[len(greys) // 2][:3]


def share_reaching(path, background, opacity, invert):
    solid = [p for p in pixels(path) if p[3] >= 0.9 * 255]
    if not solid:
        return 0.0
    reaching = 0
    for r, g, b, a in solid:
        colour = (255 - r, 255 - g, 255 - b) if invert else (r, g, b)
        k = opacity * a / 255.0
        shown = tuple(k * c + (1 - k) * p for c, p in zip(colour, background))
        reaching += contrast(shown, background) >= MINIMUM
    return reaching / len(solid)


class Readability(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.panels = {theme: panel(path) for theme, path in PANELS.items()}

    def images(self):
        """(description, image path, what, drawn inverted in the dark theme, opacity)."""
        for description in DESCRIPTIONS:
            data = tomllib.loads(description.read_text())
            images = description.parent
            for clump in data.get("clump", []):
                label = clump.get("label")
                if isinstance(label, dict):
                    yield description, images / label["png"], "clump caption", True, 1.0
                for key, tag in clump.get("taggedLabels", {}).items():
                    image = tag.get("base64")
                    if isinstance(image, dict):
                        yield description, images / image["png"], f"tagged caption {key}", True, 1.0
            for prm in data.get("parameter", []):
                label = prm.get("label")
                if isinstance(label, dict) and not prm.get("hidden", False):
                    yield description, images / label["png"], "caption", False, CAPTION_OPACITY

    def test_captions_read_on_both_panels(self):
        seen = 0
        for description, image, what, inverted, opacity in self.images():
            seen += 1
            for theme, background in self.panels.items():
                with self.subTest(product=description.stem, image=image.name, theme=theme):
                    share = share_reaching(image, background, opacity, inverted and theme == "dark")
                    self.assertGreaterEqual(share, SHARE, f"{what} {image} on the {theme} panel {background}")
        self.assertGreater(seen, 100)

    def test_preset_names_read_on_both_panels(self):
        for description in DESCRIPTIONS:
            presets = tomllib.loads(description.read_text()).get("presetsParameter")
            if not presets:
                continue
            c = VLMColor(presets["color"])
            colour = (c.r * 255, c.g * 255, c.b * 255)
            for theme, background in self.panels.items():
                with self.subTest(product=description.stem, theme=theme):
                    self.assertGreaterEqual(contrast(colour, background), MINIMUM, presets["color"])


if __name__ == "__main__":
    unittest.main()
