// Swayfield's editor: the level stage's mode held at "Stereo" with one
// input, presets offered by the editor's own channel layout, the stage
// switches' dims, the Tab order and the preset names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/editor/VLMKeyboardHandler.h"
#include "framework/testing/VLMProductEditorTestKit.h"
#include "framework/controls/VLMUITheme.h"
#include "platform/kit/Event.h"
#include "platform/kit/Image.h"
#include "platform/kit/Offscreen.h"

namespace {

using vlm::kit::Event;
using vlm::kit::EventType;
namespace Key = vlm::kit::KeyCode;

constexpr unsigned kLevelPanMode = 1;

std::vector<std::size_t> drawerSectionSizes(const VLMGenericUI& ui) {
    std::vector<std::size_t> sizes;
    for (const VLMPlist& section : ui.presetsDrawer()->sections())
        sizes.push_back(section.objectForKey("presets").count());
    return sizes;
}

// A click on the preset selector's left or right triangle.
float stepPreset(VLMGenericUI& ui, bool forward) {
    VLMPresetControl& selector = *ui.presetBar()->presetCycleControl();
    const vlm::kit::Point p{forward ? selector.bounds().size.width - 20 : 20, 15};
    selector.handleMouseDownEvent(VLMEvent{Event::mouse(EventType::LeftMouseDown, {}), p, false});
    return ui.presetControl()->floatValue();
}

std::string focusedName(const VLMGenericUI& ui) {
    auto* c = dynamic_cast<VLMParameterControl*>(ui.focusedControl());
    return c ? c->parameter().codesafeName : "(none)";
}

void tab(VLMGenericUI& ui, bool back = false) {
    ui.keyboard()->handleKeyDownEvent(
        Event::key(EventType::KeyDown, "\t", Key::Tab, back ? vlm::kit::Modifier::Shift : 0));
}

// What a control adds to its panel, pixel by pixel: the window drawn with the
// control minus the window drawn without it, over the control's rectangle
// (window points, one pixel a point), each colour channel a number.
std::vector<double> drawnOverPanel(vlm::kit::Window& window, VLMParameterControl& control) {
    const vlm::kit::Rect area = control.convertRectToView(control.bounds(), nullptr);
    const auto with = vlm::kit::renderWindow(window);
    control.setHidden(true);
    const auto without = vlm::kit::renderWindow(window);
    control.setHidden(false);
    std::vector<double> added;
    const int top = with->pixelHeight() - static_cast<int>(area.maxY());
    for (int y = top; y < top + static_cast<int>(area.height()); ++y)
        for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
            const auto p = with->pixel(x, y), q = without->pixel(x, y);
            for (auto [a, b] : {std::pair{p.r, q.r}, {p.g, q.g}, {p.b, q.b}})
                added.push_back(double(a) - double(b));
        }
    return added;
}

}  // namespace

TEST(SwayEditor, LevelPanModeIsHeldAtStereoByEachEditorsOwnLayout) {
    // Two editors open at once, the mono one first: each decides by its own
    // channel counts, whichever completed its setup last.
    VLMProductEditorRig mono(1, 2);
    VLMProductEditorRig stereo(2, 2);

    VLMParameterControl& held = mono.control("LevelPanMode");
    EXPECT_TRUE(held.isDimmed());
    EXPECT_TRUE(held.primaryControl()->isDisabled());
    EXPECT_FALSE(stereo.control("LevelPanMode").isDimmed());
    EXPECT_FALSE(stereo.control("LevelPanMode").primaryControl()->isDisabled());

    mono.set("LevelPanMode", 1);
    stereo.set("LevelPanMode", 1);
    EXPECT_EQ(mono.takeSets(), (std::vector<VLMRecordingEditorHost::Set>{{kLevelPanMode, 0}}));
    EXPECT_EQ(stereo.takeSets(), (std::vector<VLMRecordingEditorHost::Set>{{kLevelPanMode, 1}}));
    EXPECT_EQ(mono.value("LevelPanMode"), 0);
    EXPECT_EQ(stereo.value("LevelPanMode"), 1);

    // The level stage's switch releases its own dim only: the layout's hold stays.
    mono.effect[21] = 0;
    mono.frame();
    mono.effect[21] = 1;
    mono.frame();
    EXPECT_TRUE(held.isDimmed());
    EXPECT_FALSE(mono.control("LevelPanAmt").isDimmed());
}

TEST(SwayEditor, PresetsAreOfferedByEachEditorsOwnLayout) {
    VLMProductEditorRig mono(1, 2);
    VLMProductEditorRig stereo(2, 2);
    EXPECT_EQ(drawerSectionSizes(*mono.ui), (std::vector<std::size_t>{29, 9}));
    EXPECT_EQ(drawerSectionSizes(*stereo.ui), (std::vector<std::size_t>{33, 10}));

    // The arrows pass over the Dual Mono presets (5 to 8 and 34) only where
    // they do not fit.
    struct Step {
        float from;
        bool forward;
        float mono, stereo;
    };
    for (const Step& s : {Step{4, true, 9, 5}, Step{35, false, 33, 34}, Step{42, true, 0, 0}}) {
        mono.ui->lastSavedPresetWasKeyed(static_cast<std::int64_t>(s.from));
        stereo.ui->lastSavedPresetWasKeyed(static_cast<std::int64_t>(s.from));
        EXPECT_EQ(stepPreset(*mono.ui, s.forward), s.mono) << "from " << s.from;
        EXPECT_EQ(stepPreset(*stereo.ui, s.forward), s.stereo) << "from " << s.from;
    }
    // A host's request for a Dual Mono preset is refused where it does not
    // fit: nothing changes, not even the level stage's mode.
    mono.takeSets();
    EXPECT_FALSE(mono.ui->requestPresetNamed("Dual Mono(X)"));
    EXPECT_TRUE(mono.takeSets().empty());
    EXPECT_TRUE(stereo.ui->requestPresetNamed("Dual Mono(X)"));
    EXPECT_EQ(stereo.value("LevelPanMode"), 1);
}

TEST(SwayEditor, EachStageSwitchDimsItsOwnControls) {
    struct Stage {
        const char* onOff;
        std::vector<std::string> dimmed;
    };
    const std::vector<Stage> stages{
        {"LevelPanOnOff", {"LevelPanAmt", "LevelPanFlip", "LevelPanMode"}},
        {"DelayPanOnOff", {"DelayPanAmt", "DelayPanFlip", "DelayPanMult"}},
        {"SpectralPanOnOff", {"SpectralPanAmt", "SpectralPanFlip"}},
        {"PhasePanOnOff", {"PhasePanAmt", "PhasePanFlip", "PhasePanMult"}},
    };
    VLMProductEditorRig rig;
    for (const Stage& stage : stages) {
        const unsigned pid = rig.control(stage.onOff).parameter().pid;
        rig.effect[pid] = 0;
        rig.frame();
        for (const auto& control : rig.ui->parameterControls()) {
            const std::string& name = control->parameter().codesafeName;
            const bool listed =
                std::find(stage.dimmed.begin(), stage.dimmed.end(), name) != stage.dimmed.end();
            EXPECT_EQ(control->isDimmed(), listed) << stage.onOff << " off: " << name;
        }
        rig.effect[pid] = 1;
        rig.frame();
        for (const std::string& name : stage.dimmed)
            EXPECT_FALSE(rig.control(name).isDimmed()) << stage.onOff << " on: " << name;
    }
}

TEST(SwayEditor, TabFollowsTheOrderAndPassesOverTheHeldMode) {
    VLMProductEditorRig stereo(2, 2), mono(1, 2);
    for (VLMProductEditorRig* rig : {&stereo, &mono}) {
        VLMGenericUI& ui = *rig->ui;
        // From the preset selector, either way: the first entry.
        ui.bringParameterControlIntoFocus(ui.presetControl());
        tab(ui, true);
        EXPECT_EQ(focusedName(ui), "MasterPan");
        tab(ui, true);  // wraps back to the last
        EXPECT_EQ(focusedName(ui), "PanGlideTime");
        tab(ui);
        EXPECT_EQ(focusedName(ui), "MasterPan");
        ui.bringParameterControlIntoFocus(&rig->control("LevelPanFlip"));
        tab(ui);
        EXPECT_EQ(focusedName(ui), rig == &mono ? "DelayPanOnOff" : "LevelPanMode");
        tab(ui, true);
        EXPECT_EQ(focusedName(ui), "LevelPanFlip");
    }
    // With the master switch off, Tab clears the focus.
    stereo.effect[0] = 0;
    stereo.frame();
    stereo.ui->bringParameterControlIntoFocus(&stereo.control("MasterPan"));
    tab(*stereo.ui);
    EXPECT_EQ(focusedName(*stereo.ui), "(none)");
}

TEST(SwayEditor, PresetNamesAndIndices) {
    VLMProductEditorRig rig;
    VLMGenericUI& ui = *rig.ui;
    // "Default" selects preset 0 like every other name; a name of no preset
    // leaves the selector as it is.
    VLMExpectPresetsShownForNames(ui, 12,
                                  {{"Dual Mono(X)", 34},
                                   {"Default", 0},
                                   {"Phase Only, Wide (X)", 42},
                                   {"Dual Mono (X)", 12},
                                   {"dual mono(x)", 12},
                                   {"N/A", 12}});

    VLMExpectPresetsAnnounced(ui, rig.host, {42.9f, 43.0f, -1.0f},
                              {{"Phase Only, Wide (X)", 42}, {"N/A", 43}, {"N/A", 4294967295}});

    // "Standard (X)" keeps the master pan and leaves the preset bar clean.
    rig.set("MasterPan", -37);
    rig.effectFollowsHost();
    ASSERT_TRUE(ui.requestPresetNamed("Standard (X)"));
    rig.effectFollowsHost();
    EXPECT_EQ(rig.value("MasterPan"), -37);
    ui.checkPresetDirtyState();
    EXPECT_FALSE(ui.presetDirty());
    EXPECT_EQ(rig.host.presets.back(), (std::pair<std::string, std::int64_t>{"Standard (X)", 33}));
}

// The level stage's mode held at "Stereo" with one input still shows its glyph
// in both themes: what the held control adds to its panel is what the free one
// (two inputs) adds, faded by the dim, not a glyph of another colour.
TEST(SwayEditor, TheHeldModeStillShowsTheStereoGlyphInBothThemes) {
    const std::filesystem::path dir = std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "swayfield-editor";
    std::filesystem::create_directories(dir);
    for (const char* theme : {"light", "dark"}) {
        if ((&VLMUITheme::theme() == &VLMUITheme::dark()) != (std::string(theme) == "dark"))
            VLMUITheme::toggleThemeForWindow(nullptr);
        std::vector<double> added[2];
        for (unsigned in : {1u, 2u}) {
            VLMProductEditorRig rig(in, 2);
            VLMParameterControl& mode = rig.control("LevelPanMode");
            ASSERT_EQ(mode.primaryControl()->floatValue(), 0.0f);
            ASSERT_EQ(mode.isDimmed(), in == 1);
            vlm::kit::Clock::shared().advance(1);  // the dim's fade ends
            const std::string path =
                (dir / (std::string("level-mode-") + theme + "-" + std::to_string(in) + "in.png")).string();
            ASSERT_TRUE(vlm::kit::writeWindowPNG(*rig.window, path)) << path;
            added[in - 1] = drawnOverPanel(*rig.window, mode);
        }
        const std::vector<double>&held = added[0], &free = added[1];
        ASSERT_EQ(held.size(), free.size());
        // The fade that fits best (least squares) and what it leaves over.
        double fh = 0, ff = 0;
        for (std::size_t i = 0; i < free.size(); ++i) {
            fh += free[i] * held[i];
            ff += free[i] * free[i];
        }
        ASSERT_GT(ff, 0) << theme << ": the free control draws nothing";
        const double fade = fh / ff;
        double worst = 0;
        for (std::size_t i = 0; i < free.size(); ++i)
            worst = std::max(worst, std::abs(held[i] - fade * free[i]));
        EXPECT_GT(fade, 0.1) << theme;
        EXPECT_LT(fade, 0.6) << theme << ": the held control is not dimmed";
        EXPECT_LT(worst, 12) << theme << ": the held glyph is drawn in another colour";
    }
    if (&VLMUITheme::theme() != &VLMUITheme::light())
        VLMUITheme::toggleThemeForWindow(nullptr);
}

// A host naming a preset the product does not know (another version's, say)
// selects nothing and keeps the user's values.
TEST(SwayEditor, AnUnknownRequestedPresetChangesNothing) {
    VLMProductEditorRig rig;
    rig.ui->requestPresetNamed("Standard (50%)");
    rig.set("MasterPan", -37);
    rig.set("DelayPanAmt", 60);
    rig.effectFollowsHost();
    rig.takeSets();
    rig.host.presets.clear();
    EXPECT_FALSE(rig.ui->requestPresetNamed("Standard (60%)"));
    EXPECT_EQ(rig.ui->presetControl()->floatValue(), 3);
    EXPECT_TRUE(rig.takeSets().empty());
    EXPECT_TRUE(rig.host.presets.empty());
    EXPECT_EQ(rig.value("MasterPan"), -37);
    EXPECT_EQ(rig.value("DelayPanAmt"), 60);
}
