"""The committed icon font holds every glyph the products and controls draw,
the check refuses a description that names a glyph the font lacks, and the
committed drawings and font are what the tools make from scratch."""

import filecmp
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
TOOLS = HERE.parent
ROOT = TOOLS.parents[1]
FONT = ROOT / "resources/iconfont/VLM-Icons-Regular.otf"
SVG_DIR = ROOT / "resources/iconfont/svg"
sys.path.insert(0, str(TOOLS))
import check_font  # noqa: E402

DESCRIPTIONS = sorted(ROOT.glob("plugins/*/commons/*.toml")) + [
    ROOT / "framework/testing/fixture/commons/VLMFixture.toml"]
SOURCES = sorted(p for p in ROOT.glob("framework/**/*") if p.suffix in (".cpp", ".h") and "tests" not in p.parts)
# Debian's own interpreter: FontForge's module is installed for it only.
FONTFORGE_PYTHON = "/usr/bin/python3"


def run_check(font, descriptions):
    return subprocess.run([sys.executable, str(TOOLS / "check_font.py"), "--font", str(font), "--descriptions",
                           *map(str, descriptions)], capture_output=True, text=True)


class IconFont(unittest.TestCase):
    def test_font_covers_every_description_and_control(self):
        self.assertTrue(DESCRIPTIONS and SOURCES)
        gaps = check_font.missing(FONT, DESCRIPTIONS, SOURCES)
        self.assertEqual([f"U+{cp:04X} at {where}" for cp, where in gaps], [])
        # The glyphs products and controls name, by the places they use them.
        have = check_font.cmap_code_points(FONT)
        for cp in (ord("L"), ord("C"), ord("R"), 0xE010, 0xE011, 0xE012, 0xE013, 0xE110, 0xE905):
            self.assertIn(cp, have, f"U+{cp:04X}")

    def test_check_names_every_missing_glyph_and_fails(self):
        cases = [
            ('cueSymbols = ["L", "_", "\\uE0FF"]', ["U+E0FF", "parameter Pan cueSymbols[2]"]),
            ('stringValues = ["Off", "\\u2014"]', ["U+2014", "stringValues[1]"]),
            ('hierarchy = { a = [{ vector = "\\uE0FE" }] }', ["U+E0FE", "hierarchy.a[0].vector"]),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for field, expected in cases:
                with self.subTest(field=field):
                    path = pathlib.Path(tmp) / "product.toml"
                    path.write_text(f'[[parameter]]\npid = 0\ncodesafeName = "Pan"\n{field}\n')
                    result = run_check(FONT, [path])
                    self.assertEqual(result.returncode, 1, result.stderr)
                    for text in expected:
                        self.assertIn(text, result.stderr)
            hud = pathlib.Path(tmp) / "hud.toml"
            hud.write_text('[[hudIndicator]]\nparameter = "Mode"\nstates = [{ value = 0, glyph = "\\uE0FD" }]\n')
            result = run_check(FONT, [hud])
            self.assertEqual(result.returncode, 1)
            self.assertIn("U+E0FD", result.stderr)
            # "_" and plain ASCII value texts need no glyph; a stamp marks success.
            ok = pathlib.Path(tmp) / "ok.toml"
            ok.write_text('[[parameter]]\npid = 0\ncueSymbols = ["_", "\\uE101"]\nstringValues = ["Off", "On"]\n')
            stamp = pathlib.Path(tmp) / "stamp"
            result = subprocess.run([sys.executable, str(TOOLS / "check_font.py"), "--font", str(FONT), "--stamp",
                                     str(stamp), "--descriptions", str(ok)], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(stamp.exists())
            # A file that is no font is an error, not an empty character map.
            bogus = pathlib.Path(tmp) / "bogus.otf"
            bogus.write_bytes(b"\0\1\0\0\0\5")
            self.assertEqual(run_check(bogus, [ok]).returncode, 1)

    def test_committed_drawings_and_font_are_rebuilt_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as tmp:
            svg = pathlib.Path(tmp) / "svg"
            subprocess.run([sys.executable, str(TOOLS / "draw_glyphs.py"), str(svg)], check=True, capture_output=True)
            names = sorted(os.listdir(svg))
            self.assertEqual(names, sorted(os.listdir(SVG_DIR)))
            _, mismatch, errors = filecmp.cmpfiles(svg, SVG_DIR, names, shallow=False)
            self.assertEqual(mismatch + errors, [])
            otf = pathlib.Path(tmp) / "font.otf"
            env = dict(os.environ, SOURCE_DATE_EPOCH="0")
            result = subprocess.run([FONTFORGE_PYTHON, str(TOOLS / "build_font.py"), str(svg), str(otf)], env=env,
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(filecmp.cmp(otf, FONT, shallow=False), "rebuild the font: tools/iconfont/build_font.py")


if __name__ == "__main__":
    unittest.main()
