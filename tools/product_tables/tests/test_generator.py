"""The generator refuses descriptions that contradict themselves, naming the
entry, and accepts the fixture product's description."""

import pathlib
import subprocess
import sys
import tempfile
import tomllib
import unittest

HERE = pathlib.Path(__file__).resolve().parent
GENERATOR = HERE.parent / "generate_tables.py"
FIXTURE = HERE.parents[2] / "framework/testing/fixture/commons/VLMFixture.toml"


def dump(value):
    """Minimal TOML writer for the fixture's shapes (tables, arrays of tables)."""
    def scalar(v):
        if isinstance(v, bool):
            return "true" if v else "false"
        if isinstance(v, (int, float)):
            return repr(v)
        if isinstance(v, str):
            return '"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"'
        if isinstance(v, list):
            return "[" + ", ".join(scalar(x) for x in v) + "]"
        if isinstance(v, dict):
            return "{ " + ", ".join(f'"{k}" = {scalar(x)}' for k, x in v.items()) + " }"
        raise TypeError(v)

    lines = []
    for key, table in value.items():
        rows = table if isinstance(table, list) else [table]
        for row in rows:
            lines.append(f"[[{key}]]" if isinstance(table, list) else f"[{key}]")
            lines.extend(f'"{k}" = {scalar(v)}' for k, v in row.items())
    return "\n".join(lines) + "\n"


class Generator(unittest.TestCase):
    def run_generator(self, description, text=None):
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            path.write_text(dump(description))
            out = pathlib.Path(tmp) / "out.cpp"
            result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output", str(out)],
                                    capture_output=True, text=True)
            if text is not None and result.returncode == 0:
                text.append(out.read_text())
            return result

    def fixture(self):
        with open(FIXTURE, "rb") as f:
            return tomllib.load(f)

    def test_fixture_is_accepted(self):
        result = self.run_generator(self.fixture())
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_faults_are_named(self):
        def drop_pid(d):
            d["parameter"][3]["pid"] = 9

        def initial_outside(d):
            d["parameter"][2]["initial"] = 40

        def two_clumps(d):
            d["clump"][2]["parameters"].append(2)

        def short_preset(d):
            d["presetSection"][0]["presets"][0]["values"].pop()

        def preset_outside(d):
            d["presetSection"][0]["presets"][1]["values"][1] = 99

        def duplicate_name(d):
            d["parameter"][4]["name"] = "Gain"

        def unknown_field(d):
            d["parameter"][1]["colour"] = "#000000"

        def unknown_unit(d):
            d["parameter"][1]["unit"] = "volts"

        def no_master(d):
            d["clump"][0]["clumpType"] = "main"

        def duplicate_preset(d):
            d["presetSection"][0]["presets"][1]["name"] = "Init"

        def sketch_without_place(d):
            d["clump"][1]["sketches"] = [{"id": "Field", "color": "#336699"}]

        def unknown_warp(d):
            d["parameter"][2]["auHostWarp"] = "cubic"

        def unknown_aax_field(d):
            d["aax"] = {"presetStep": 3}

        cases = {
            "pids must run 0..N-1": drop_pid,
            "initial 40 outside": initial_outside,
            "listed by clumps 1 and 2": two_clumps,
            "5 values for 6 parameters": short_preset,
            "value 99 of parameter 2 outside": preset_outside,
            "share the name 'Gain'": duplicate_name,
            "unknown field 'colour'": unknown_field,
            "unknown unit 'volts'": unknown_unit,
            "clump 0 must be the master clump": no_master,
            "preset names must be distinct": duplicate_preset,
            "a sketch without 'parameter': missing 'rect'": sketch_without_place,
            "auHostWarp: only": unknown_warp,
            "aax: unknown field 'presetStep'": unknown_aax_field,
        }
        for message, fault in cases.items():
            with self.subTest(message):
                description = self.fixture()
                fault(description)
                result = self.run_generator(description)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)

    def test_sketch_rect_preset_steps_and_host_warp(self):
        description = self.fixture()
        description["clump"][1]["sketches"].append(
            {"id": "Field", "layoutKey": "z", "color": "#1B5086", "rect": [144, 66, 240, 304]})
        description["aax"] = {"presetSteps": 3}
        gain = next(i for i, prm in enumerate(description["parameter"]) if prm.get("curve") == "log")
        description["parameter"][gain]["auHostWarp"] = "log"
        text = []
        result = self.run_generator(description, text)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = text[0]
        # The stated rectangle makes a row of no parameter and stays out of the clump's entry.
        self.assertIn("{2u, -1, {144.0f, 66.0f, 240.0f, 304.0f}, false", out)
        self.assertNotIn('VLMPlist("rect")', out)
        self.assertIn('VLMAAXPresetRow GetAAXPresetRow() { return {"Preset", kPresetCount, 3u}; }', out)
        self.assertEqual(out.count("{true, "), 1)


if __name__ == "__main__":
    unittest.main()
