"""The generator refuses descriptions that contradict themselves, naming the
entry, and accepts the fixture product's description."""

import pathlib
import struct
import subprocess
import sys
import tempfile
import tomllib
import unittest
import zlib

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


def png_file(alphas, sub_filter=False):
    """A PNG of one row of black pixels with these alpha values, its row
    stored plain or with the "sub" filter (each byte less the pixel before)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    pixels = b"".join(bytes([0, 0, 0, a]) for a in alphas)
    if sub_filter:
        row = b"\x01" + bytes((pixels[i] - (pixels[i - 4] if i >= 4 else 0)) & 255 for i in range(len(pixels)))
    else:
        row = b"\x00" + pixels
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(alphas), 1, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row)) + chunk(b"IEND", b""))


class Generator(unittest.TestCase):
    def run_generator(self, description, text=None):
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            path.write_text(dump(description))
            out = pathlib.Path(tmp) / "out.cpp"
            result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output", str(out), "--header",
                                     str(pathlib.Path(tmp) / "ProductDescription.h"), "--au-output",
                                     str(pathlib.Path(tmp) / "au.cpp")], capture_output=True, text=True)
            if text is not None and result.returncode == 0:
                text.append(out.read_text())
            return result

    def fixture(self):
        with open(FIXTURE, "rb") as f:
            return tomllib.load(f)

    def test_fixture_is_accepted(self):
        result = self.run_generator(self.fixture())
        self.assertEqual(result.returncode, 0, result.stderr)

    def generated(self, description):
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            path.write_text(dump(description))
            out = pathlib.Path(tmp) / "out.cpp"
            result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output", str(out)],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            return out.read_text()

    def test_area_by_rect_and_preset_steps(self):
        # A sketch area placed by its own rectangle belongs to no parameter
        # (pid -1) and sits at the clump's origin plus the rectangle; the
        # rectangle stays out of the stored dictionary. The host's preset
        # step count may differ from the preset count.
        description = self.fixture()
        clump = description["clump"][1]
        clump["sketches"].append({"id": "Scope", "color": "#FFFFFF", "rect": [5, 6, 70, 80]})
        description.setdefault("aax", {})["presetSteps"] = 3
        text = self.generated(description)
        x, y = clump["frame"][0] + 5, clump["frame"][1] + 6
        self.assertIn(f"{{2u, -1, {{{float(x)!r}f, {float(y)!r}f, 70.0f, 80.0f}}", text)
        self.assertIn('VLMPlist("id"), VLMPlist("Scope")', text)
        self.assertNotIn('VLMPlist("rect")', text)
        count = sum(len(s["presets"]) for s in description["presetSection"])
        self.assertIn(f'return {{"Preset", 3u, kPresetCount}}', text)
        self.assertIn(f"constexpr unsigned kPresetCount = {count};", text)

    def test_first_version_url_rule(self):
        # The rule is a typed row of the metadata; without one the field keeps
        # its empty default.
        description = self.fixture()
        self.assertNotIn("firstVersionURL", self.generated(description))
        description["metadata"]["firstVersionURL"] = {"levelKey": "cg", "switchKey": "auto", "switchOn": -20,
                                                      "missing": {"lsg": 0, "xo": 1.5}}
        self.assertIn('.firstVersionURL = VLMFirstVersionURL{"cg", "auto", -20.0f, {{"lsg", 0.0f}, {"xo", 1.5f}}},',
                      self.generated(description))

    def test_hud_indicators(self):
        # Each indicator names its parameter; its states become constant rows
        # of the header, and a description without any has an empty HUD.
        description = self.fixture()
        with tempfile.TemporaryDirectory() as tmp:
            def header(d):
                path = pathlib.Path(tmp) / "product.toml"
                path.write_text(dump(d))
                h = pathlib.Path(tmp) / "D.h"
                result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output",
                                         str(pathlib.Path(tmp) / "out.cpp"), "--header", str(h)],
                                        capture_output=True, text=True)
                return result, (h.read_text() if result.returncode == 0 else "")
            result, text = header(description)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("std::span<const VLMHUDIndicator> kHUD = {};", text)
            name = description["parameter"][1]["codesafeName"]
            description["hudIndicator"] = [{"parameter": name, "frame": [4, 0, 42, 29], "glyphSize": 14, "states": [
                {"value": 0, "glyph": "\ue218", "alpha": 0.7, "tooltip": "Off"},
                {"value": 1, "glyph": "\ue217", "alpha": 1.0, "tooltip": "On"}]}]
            result, text = header(description)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn('kHUDStates0[] = {{0, "\\356\\210\\230", 0.7f, "Off"}, {1, "\\356\\210\\227", 1.0f, "On"}};', text)
            self.assertIn("kHUDIndicatorRows[] = {{1, {4.0f, 0.0f, 42.0f, 29.0f}, 14.0f, kHUDStates0}};", text)
            description["hudIndicator"][0]["parameter"] = "Nothing"
            result, _ = header(description)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("hudIndicator 0.parameter", result.stderr)
            description["hudIndicator"][0]["parameter"] = name
            description["hudIndicator"][0]["states"][1]["value"] = 0
            result, _ = header(description)
            self.assertIn("hudIndicator 0.states[1].value", result.stderr)
            # An otherwise state and tap values.
            states = description["hudIndicator"][0]["states"]
            states[0]["tap"] = -6
            states[1] = {"otherwise": True, "glyph": "x", "alpha": 1.0, "tooltip": "On", "tap": -96}
            result, text = header(description)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn('kHUDStates0[] = {{0, "\\356\\210\\230", 0.7f, "Off", false, -6.0f}, '
                          '{0, "x", 1.0f, "On", true, -96.0f}};', text)
            for bad, where in (({"otherwise": True, "value": 1}, "states[1]"),
                               ({"otherwise": False}, "states[1].otherwise"),
                               ({"tap": "up"}, "states[1].tap"),
                               ({"tap": float("nan")}, "states[1].tap")):
                states[1] = {"otherwise": True, "glyph": "x", "alpha": 1.0, "tooltip": "On"} | bad
                result, _ = header(description)
                self.assertNotEqual(result.returncode, 0, bad)
                self.assertIn(f"hudIndicator 0.{where}", result.stderr)
            description["hudIndicator"][0]["states"] = [states[1] | {"otherwise": True, "tap": 0}]
            result, _ = header(description)
            self.assertIn("at least one state with a value", result.stderr)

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

        def taper_range(d):
            d["parameter"][2]["curve"] = "decibelPowerTaper"

        def unknown_aax(d):
            d["aax"] = {"presetStep": 3}

        def no_preset_steps(d):
            d["aax"] = {"presetSteps": 0}

        def numeric_note(d):
            d["presetSection"][0]["presets"][0]["note"] = 7

        def selected_by_name_text(d):
            d["presetSection"][0]["presets"][0]["selectedByName"] = "no"

        def area_with_both(d):
            d["clump"][1]["sketches"][0]["rect"] = [0, 0, 10, 10]

        def short_grid(d):
            d["parameter"][8]["gridEntries"].pop()

        def grid_entry_with_number(d):
            d["parameter"][8]["gridEntries"][0]["color"] = 255

        def unknown_category(d):
            d["aax"]["categories"] = ["effect", "loudness"]

        def tempo_sync_without_pids(d):
            d["aax"]["transport"] = "tempoSync"

        def tempo_pid_unknown(d):
            d["aax"].update(transport="tempoSync", tempoSyncParameter="Mode", tempoParameter="Tempo")

        def bad_identifier(d):
            d["metadata"]["pluginPackageName"] = "vlm2-Fixture-FX2"

        def unknown_warp(d):
            d["parameter"][2]["auHostWarp"] = "cubic"

        def short_sketch_frame(d):
            d["parameter"][1]["sketchFrame"] = [1, 2, 3]

        def cast_of_a_gain(d):
            d["parameter"][2]["coercion"] = "unsignedIndex"

        def override_twice(d):
            d["parameter"][5]["monoInputOverride"] = [{"value": 0, "outputs": [1]}, {"value": 1, "outputs": [2, 1]}]

        def override_outside(d):
            d["parameter"][5]["monoInputOverride"] = {"value": 200, "outputs": [1]}

        def no_format(d):
            del d["aax"]
            del d["audioUnit"]

        def unknown_au_layout(d):
            d["audioUnit"]["layouts"] = ["2-1"]

        def url_level_without_switch(d):
            d["metadata"]["firstVersionURL"] = {"levelKey": "lt"}

        def url_missing_text(d):
            d["metadata"]["firstVersionURL"] = {"missing": {"lsg": "zero"}}

        def url_unknown_field(d):
            d["metadata"]["firstVersionURL"] = {"levelKey": "lt", "switchKey": "auto", "switchOn": 1, "on": 2}

        cases = {
            "parameter 2.coercion: only an indexed parameter": cast_of_a_gain,
            "needs an [aax] or an [audioUnit] table": no_format,
            "audioUnit.layouts: unknown layout '2-1'": unknown_au_layout,
            "metadata.firstVersionURL: a levelKey needs the switchKey and switchOn": url_level_without_switch,
            "metadata.firstVersionURL.missing.lsg: expected a number": url_missing_text,
            "metadata.firstVersionURL: unknown field 'on'": url_unknown_field,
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
            "the decibel power taper spans -96..12 dB": taper_range,
            "aax: unknown field 'presetStep'": unknown_aax,
            "aax.presetSteps: expected a whole number": no_preset_steps,
            "note: expected a text": numeric_note,
            "selectedByName: expected true or false": selected_by_name_text,
            "give either 'parameter' or 'rect'": area_with_both,
            "parameter 8: gridEntries needs one entry per stringValues text": short_grid,
            "parameter 8: gridEntries[0] holds only": grid_entry_with_number,
            "unknown category 'loudness'": unknown_category,
            "aax.tempoSyncParameter: a tempo-synced product names the parameter": tempo_sync_without_pids,
            "aax.tempoParameter names unknown parameter 'Tempo'": tempo_pid_unknown,
            "the four-character AAX identifier": bad_identifier,
            "auHostWarp: only": unknown_warp,
            "monoInputOverride: output count 1 given twice": override_twice,
            "monoInputOverride: value 200 outside": override_outside,
            "parameter 1.sketchFrame: a rectangle is": short_sketch_frame,
        }
        for message, fault in cases.items():
            with self.subTest(message):
                description = self.fixture()
                fault(description)
                result = self.run_generator(description)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)

    def test_audio_unit_only(self):
        """A product without [aax] registers nothing with an AAX host; its
        header says which formats it ships in and lists its warped pids."""
        description = self.fixture()
        del description["aax"]
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            path.write_text(dump(description))
            out, header, au = (pathlib.Path(tmp) / n for n in ("out.cpp", "D.h", "au.cpp"))
            result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output", str(out), "--header",
                                     str(header), "--au-output", str(au)], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertNotIn("GetAAXParameterRows", out.read_text())
            text = header.read_text()
            self.assertIn("kHasAAX = false", text)
            self.assertIn("kHasAudioUnitEffect = true", text)
            self.assertNotIn("kAAX =", text)
            self.assertIn("{.pid = 6, .factor = 2892.40", text)
            rows = au.read_text()
            self.assertIn('.warp = &VLMFixtureDescription::kAudioUnitWarpRows[0]', rows)
            self.assertIn('.floorText = "Off"', rows)
            self.assertIn('kClumpNames[] = {"Master", "Main", "Extra", "Gallery"}', rows)

    def test_audio_unit_booleans_are_switches_between_0_and_1(self):
        """An on/off parameter is a Boolean to an Audio Unit host only with the
        range 0..1; with another range it is published as a plain number,
        without the switch's texts."""
        description = self.fixture()
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            out, header, au = (pathlib.Path(tmp) / n for n in ("out.cpp", "D.h", "au.cpp"))
            command = [sys.executable, str(GENERATOR), str(path), "--output", str(out), "--header", str(header),
                       "--au-output", str(au)]
            rows = {}
            for top in (1, 2):
                description["parameter"][0]["max"] = top
                path.write_text(dump(description))
                result = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                rows[top] = au.read_text()
            self.assertIn('{.name = "Master On/Off", .codesafeName = "MasterOnOff", '
                          '.unit = kAudioUnitParameterUnit_Boolean', rows[1])
            self.assertIn("kValueStrings0[]", rows[1])
            self.assertIn('{.name = "Master On/Off", .codesafeName = "MasterOnOff", '
                          '.unit = kAudioUnitParameterUnit_Generic', rows[2])
            self.assertNotIn("kValueStrings0[]", rows[2])

    def test_view_test_effect_rows(self):
        """The test effect of a product without [audioUnit] takes the channel
        layouts of its [aax] table; a product with an effect of its own gets
        none (its view binds to that effect)."""
        description = self.fixture()
        del description["audioUnit"]
        description["aax"]["layouts"] = ["2-2"]
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            path.write_text(dump(description))
            out, rows = pathlib.Path(tmp) / "out.cpp", pathlib.Path(tmp) / "rows.cpp"
            command = [sys.executable, str(GENERATOR), str(path), "--output", str(out),
                       "--au-view-test-output", str(rows)]
            result = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            text = rows.read_text()
            self.assertIn("constexpr AUChannelInfo kChannels[] = {{2, 2}};", text)
            self.assertIn(".warp = &VLMFixtureDescription::kAudioUnitWarpRows[0]", text)
            path.write_text(dump(self.fixture()))
            result = subprocess.run(command, capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("its view binds to that one", result.stderr)

    def test_notes_clump_sketches_and_preset_steps(self):
        """Preset notes reach the drawer data, a sketch without a parameter
        covers its clump with pid -1, and the host's preset steps may differ
        from the preset count."""
        description = self.fixture()
        description["presetSection"][0]["presets"][0]["note"] = "A first note"
        clump = description["clump"][1]
        clump["sketches"] = [{"id": "Scope", "color": "#102030"}] + clump.get("sketches", [])
        description["aax"] = {"presetSteps": 3}
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            path.write_text(dump(description))
            out = pathlib.Path(tmp) / "out.cpp"
            result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output", str(out)],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            text = out.read_text()
        self.assertIn('case 0: return "A first note";', text)
        frame = ", ".join(repr(float(x)) + "f" for x in clump["frame"])
        self.assertIn(f"{{1u, -1, {{{frame}}}", text)
        count = sum(len(s["presets"]) for s in description["presetSection"])
        self.assertIn(f'return {{"Preset", 3u, kPresetCount}};', text)
        self.assertIn(f"constexpr unsigned kPresetCount = {count};", text)

    def test_sketch_rect_and_host_warp(self):
        """A sketch with a rect of its own is placed in its clump's
        coordinates as a row of no parameter, and the rect stays out of the
        clump's entry; a log host warp is generated once."""
        description = self.fixture()
        clump = description["clump"][1]
        clump["sketches"].append({"id": "Field", "layoutKey": "z", "color": "#1B5086", "rect": [0, 66, 240, 304]})
        gain = next(i for i, prm in enumerate(description["parameter"]) if prm.get("curve") == "log")
        description["parameter"][gain]["auHostWarp"] = "log"
        text = []
        result = self.run_generator(description, text)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = text[0]
        x, y = clump["frame"][0], clump["frame"][1] + 66
        self.assertIn(f"-1, {{{float(x)!r}f, {float(y)!r}f, 240.0f, 304.0f}}, false", out)
        self.assertNotIn('VLMPlist("rect")', out)
        self.assertEqual(out.count("{true, "), 1)

    def test_unsigned_index_cast_and_parameter_sketch_rows(self):
        """coercion = "unsignedIndex" reaches the DSP's rule, the host coercion and
        castValue of that parameter alone; a clump's sketch over a parameter
        may be a parameter sketch."""
        description = self.fixture()
        mode = next(p for p in description["parameter"] if p["unit"] == "indexed")
        mode["coercion"] = "unsignedIndex"
        clump = next(c for c in description["clump"] if any("parameter" in s for s in c.get("sketches", [])))
        sketch = next(s for s in clump["sketches"] if "parameter" in s)
        sketch["parameterSketch"] = True
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            path.write_text(dump(description))
            out, header = pathlib.Path(tmp) / "out.cpp", pathlib.Path(tmp) / "Description.h"
            result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output", str(out), "--header",
                                     str(header)], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            text, head = out.read_text(), header.read_text()
        self.assertEqual(head.count("VLMCoerceCast::unsignedIndex"), 1)
        self.assertEqual(text.count("VLMCoerceCast::unsignedIndex, "), 1)
        pid = next(p["pid"] for p in description["parameter"] if p["codesafeName"] == sketch["parameter"])
        self.assertRegex(text, r"\{\d+u, %d, \{[^}]*\}, true," % pid)

    def test_coercion_host_type_and_zero_url(self):
        """`coercion` overrides the cast of both coercions, `aax.type` the
        host's parameter type, and a preset's zeroURL reaches the drawer data."""
        description = self.fixture()
        prm = next(x for x in description["parameter"] if x["unit"] not in ("indexed", "onOff"))
        prm["coercion"] = "wholeNumber"
        listed = next(x for x in description["parameter"] if x.get("stringValues"))
        listed["aax"]["type"] = "continuous"
        description["presetSection"][0]["presets"][0]["zeroURL"] = "vlm://settings/a:0"
        text = []
        result = self.run_generator(description, text)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = text[0]
        self.assertIn('case 0: return "vlm://settings/a:0";', out)
        self.assertIn(f"{{VLMUnit::", out)
        self.assertIn("VLMCoerceCast::wholeNumber, " + repr(float(prm["min"])) + "f", out)
        self.assertIn(f'{{{listed["pid"]}u, "{listed["name"]}", true, ', out)
        row = next(line for line in out.splitlines() if f'{{{listed["pid"]}u, "{listed["name"]}", true, ' in line)
        self.assertIn(", false, {}}", row)
        for field, value, message in (("coercion", "round", "coercion: one of"),
                                      ("aax", {"steps": 2, "type": "list"}, "aax.type")):
            with self.subTest(message):
                bad = self.fixture()
                bad["parameter"][1][field] = value
                result = self.run_generator(bad)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)

    def test_parameter_sketch_host_texts_and_default_outside_range(self):
        """A rect sketch may be a parameter sketch; a switch may give the host
        its own text per value; a default outside the range is refused unless
        the parameter says it keeps one, and then presets may hold it too."""
        description = self.fixture()
        clump = description["clump"][1]
        clump["sketches"].append({"id": "Curve", "color": "#FFFFFF", "rect": [1, 2, 30, 40],
                                  "parameterSketch": True})
        switch = description["parameter"][0]
        switch.setdefault("aax", {})["hostTexts"] = ["Off", "SOLO"]
        text = []
        result = self.run_generator(description, text)
        self.assertEqual(result.returncode, 0, result.stderr)
        x, y = clump["frame"][0] + 1, clump["frame"][1] + 2
        self.assertIn(f"-1, {{{float(x)!r}f, {float(y)!r}f, 30.0f, 40.0f}}, true", text[0])
        self.assertIn('{"Off", "SOLO"}}', text[0])
        self.assertIn("GetPidsWithDefaultOutsideRange() {\n  static const std::vector<unsigned> pids = {};", text[0])

        switch["aax"]["hostTexts"] = ["Off"]
        result = self.run_generator(description)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("hostTexts: one text per value", result.stderr)

        description = self.fixture()
        prm = description["parameter"][2]
        prm["initial"] = prm["min"] - 1
        entry = [q["pid"] for q in description["parameter"] if not q.get("presetWildcard")].index(2)
        for preset in description["presetSection"][0]["presets"]:
            if preset["values"][entry] != "x":
                preset["values"][entry] = prm["initial"]
        result = self.run_generator(description)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("outside", result.stderr)
        prm["defaultOutsideRange"] = True
        text = []
        result = self.run_generator(description, text)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("static const std::vector<unsigned> pids = {2u};", text[0])

    def test_mono_input_overrides_per_output_count(self):
        """A list of overrides forces one value with one output and another
        with two: one engine row per value, each with its output mask."""
        description = self.fixture()
        description["parameter"][5]["monoInputOverride"] = [
            {"value": 0, "outputs": [1]}, {"value": 100, "outputs": [2]}]
        text = self.generated(description)
        self.assertIn("kMonoInputOverrides[] = {{5u, 0.0f, 0x2u}, {5u, 100.0f, 0x4u}}", text)
        self.assertIn(".monoInputOverrideCount = 2,", text)

    def test_image_inside_a_property_list(self):
        """A {png = "file"} inside a property list (a clump's tagged label)
        becomes "base64," and the image's Base64 text; a missing image is
        named."""
        import base64
        png = png_file([0, 255])
        with tempfile.TemporaryDirectory() as tmp:
            (pathlib.Path(tmp) / "dry.png").write_bytes(png)
            for image, ok in (("dry.png", True), ("missing.png", False)):
                with self.subTest(image):
                    description = self.fixture()
                    description["clump"][1]["taggedLabels"] = {
                        "y": {"base64": {"png": image}, "text": "DRY", "frame": [0, 0, 83, 54]}}
                    path = pathlib.Path(tmp) / "product.toml"
                    path.write_text(dump(description))
                    out = pathlib.Path(tmp) / "out.cpp"
                    result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output", str(out)],
                                            capture_output=True, text=True)
                    if ok:
                        self.assertEqual(result.returncode, 0, result.stderr)
                        encoded = "base64," + base64.b64encode(png).decode("ascii")
                        self.assertIn(f'VLMPlist("base64"), VLMPlist("{encoded}")', out.read_text())
                    else:
                        self.assertNotEqual(result.returncode, 0)
                        self.assertIn("taggedLabels.y.base64", result.stderr)

    def test_images_without_visible_ink_stop_the_build(self):
        """Every embedded image (captions, tags, clumps, banner, logo) must
        show something: a pixel at least half opaque."""
        cases = [  # (image bytes, accepted, words of the message)
            (png_file([0, 0, 0]), False, "shows nothing"),
            (png_file([10, 127, 60]), False, "shows nothing"),
            (png_file([0, 128, 0]), True, ""),
            (png_file([0, 0, 200], sub_filter=True), True, ""),
            (png_file([0, 0, 0], sub_filter=True), False, "shows nothing"),
            (b"\x89PNG\r\n\x1a\nslant", False, "unreadable PNG"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for i, (png, ok, words) in enumerate(cases):
                with self.subTest(case=i):
                    (pathlib.Path(tmp) / "caption.png").write_bytes(png)
                    description = self.fixture()
                    description["parameter"][0]["label"] = {"png": "caption.png"}
                    path = pathlib.Path(tmp) / "product.toml"
                    path.write_text(dump(description))
                    result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output",
                                             str(pathlib.Path(tmp) / "out.cpp")], capture_output=True, text=True)
                    if ok:
                        self.assertEqual(result.returncode, 0, result.stderr)
                    else:
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertIn("parameter", result.stderr)
                        self.assertIn(words, result.stderr)

    def test_stated_sketch_frame_and_tagged_label_images(self):
        """A parameter's sketch row may state its frame as it stands (and the
        tables say so); a tagged label's image is embedded from its PNG file."""
        description = self.fixture()
        description["parameter"][1]["sketchFrame"] = [40, 247, 281, 36.5]
        description["clump"][1]["taggedLabels"] = {
            "z": {"base64": {"png": "gain.png"}, "text": "GAIN", "frame": [0, 70, 40, 65]}}
        png = png_file([255, 0, 0])
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "product.toml"
            path.write_text(dump(description))
            (pathlib.Path(tmp) / "gain.png").write_bytes(png)
            out = pathlib.Path(tmp) / "out.cpp"
            result = subprocess.run([sys.executable, str(GENERATOR), str(path), "--output", str(out)],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            text = out.read_text()
        self.assertIn("40.0f, 247.0f, 281.0f, 36.5f", text)
        self.assertIn("QK_ParameterFrameStated[] = {false, true, false", text)
        import base64
        self.assertIn('VLMPlist("base64,' + base64.b64encode(png).decode() + '")', text)
        self.assertIn('VLMPlist("text"), VLMPlist("GAIN")', text)


if __name__ == "__main__":
    unittest.main()
