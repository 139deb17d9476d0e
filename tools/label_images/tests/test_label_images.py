"""The label-image tool draws every letter of a text (Greek and other letters
the preferred face lacks come from a fallback font), refuses text it cannot
draw, never writes an image that shows nothing, and made the images the
products commit.

    test_label_images.py TOOL   (the built vlm_label_images)"""

import filecmp
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools/product_tables"))
from generate_tables import png_has_visible_ink  # noqa: E402

TOOL = None


def render(tmp, lines):
    listing = pathlib.Path(tmp) / "images.txt"
    listing.write_bytes(b"\n".join(lines) + b"\n")
    return subprocess.run([TOOL, str(listing)], capture_output=True, text=True, errors="replace")


class LabelImages(unittest.TestCase):
    def test_every_letter_is_drawn(self):
        # U+0621 is not in the oblique face of captions: it comes from a fallback.
        texts = ["τ", "Attack τ", "A→B", "Δ 5 µs", "10°", "\u0621"]
        kinds = [b"caption", b"clump", b"tag"]
        with tempfile.TemporaryDirectory() as tmp:
            lines = []
            for k, kind in enumerate(kinds):
                for i, text in enumerate(texts):
                    colour = b" | #333333" if kind == b"tag" else b""
                    lines.append(b"%s | %d-%d.png | 100 | 40 | %s%s" % (kind, k, i, text.encode(), colour))
            result = render(tmp, lines)
            self.assertEqual(result.returncode, 0, result.stderr)
            for k in range(len(kinds)):
                for i, text in enumerate(texts):
                    with self.subTest(kind=kinds[k], text=text):
                        self.assertTrue(png_has_visible_ink((pathlib.Path(tmp) / f"{k}-{i}.png").read_bytes()))

    def test_text_that_cannot_be_drawn_is_refused(self):
        cases = [  # (text bytes, words of the message)
            (b"Attack \xcf", "malformed UTF-8"),
            (b"\xe2\x86", "malformed UTF-8"),
            (b"ok \xff", "malformed UTF-8"),
            ("\u00a0".encode(), "no visible ink"),  # a no-break space has no ink
            ("\U000F0001".encode(), "no installed font has U+F0001"),
        ]
        for text, words in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as tmp:
                result = render(tmp, [b"caption | out.png | 100 | 40 | " + text])
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertFalse((pathlib.Path(tmp) / "out.png").exists())

    def test_committed_images_are_what_the_tool_renders(self):
        lists = sorted(ROOT.glob("plugins/*/commons/images/images.txt"))
        self.assertTrue(lists)
        for listing in lists:
            with self.subTest(product=listing.parts[-4]), tempfile.TemporaryDirectory() as tmp:
                shutil.copy(listing, tmp)
                result = subprocess.run([TOOL, str(pathlib.Path(tmp) / "images.txt")], capture_output=True,
                                        text=True, errors="replace")
                self.assertEqual(result.returncode, 0, result.stderr)
                names = sorted(p.name for p in pathlib.Path(tmp).glob("*.png"))
                self.assertTrue(names)
                _, mismatch, errors = filecmp.cmpfiles(tmp, listing.parent, names, shallow=False)
                self.assertEqual(mismatch + errors, [], f"render them again: vlm_label_images {listing}")


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
