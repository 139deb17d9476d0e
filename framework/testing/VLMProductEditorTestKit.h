#pragma once
// A product's editor opened the way a host binding opens it, for the
// products' editor-hook tests: VLMMakeProductEditor at the normal frame in a
// window, seeded with the host's values, set up, with a delegate that records
// every value that reaches the host in order. The test moves controls as a
// user does (a typed or stepped value, or a drag to the end of a slider),
// taps the HUD's indicators, and hands the effect's values back one display
// frame at a time. Header-only; the test links the product's editor library.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/VLMSymbolButton.h"
#include "framework/editor/VLMProductEditor.h"
#include "framework/testing/VLMRecordingEditorHost.h"
#include "platform/kit/Event.h"
#include "platform/kit/RunLoop.h"
#include "platform/kit/Text.h"
#include "platform/kit/View.h"

class VLMProductEditorRig {
public:
    VLMRecordingEditorHost host;
    std::unique_ptr<vlm::kit::Window> window;
    std::shared_ptr<VLMGenericUI> ui;
    // What the effect holds: the values the next display frame brings back.
    std::vector<float> effect;
    int vizState = 0;

    // `seeds`: the host's values (by pid) the binding fills in before setup;
    // `sketches`: the editor's sketch views (none by default).
    explicit VLMProductEditorRig(unsigned chanIn = 2, unsigned chanOut = 2,
                                 const std::vector<std::pair<unsigned, float>>& seeds = {},
                                 std::shared_ptr<VLMEditorSketchFactory> sketches = nullptr) {
        VLMConfig config = VLMConfig::inlinedConfig();
        const vlm::kit::Size size = VLMEditorLayout::forConfig(config).sizeForAltFrame(0);
        const vlm::kit::Rect normal{0, 0, size.width, size.height};
        window = std::make_unique<vlm::kit::Window>(normal);
        ui = VLMMakeProductEditor(normal, std::move(config), chanIn, chanOut);
        for (auto [pid, value] : seeds)
            ui->setMemoizedPValueDirectly(pid, value);
        if (sketches)
            ui->setSketchFactory(std::move(sketches));
        ui->completeInterfaceSetup();
        ui->setDelegate(&host);
        host.vizRef = &vizState;
        window->contentView()->addSubview(ui);
        // The first display frame: the effect holds the host's values.
        effect = ui->memoizedPValues();
        frame();
    }

    // One display frame carrying the effect's values.
    void frame() {
        std::vector<VLMParameterState> states(effect.size());
        for (std::size_t i = 0; i < effect.size(); ++i)
            states[i].value = effect[i];
        ui->takeParameterStatesFromVizRef(&vizState, states.data());
    }
    // The effect takes the values the host was sent since the last time it
    // did, then one frame brings them back.
    void effectFollowsHost() {
        for (; followed_ < host.sets.size(); ++followed_) {
            const auto& s = host.sets[followed_];
            if (s.pid >= 0 && static_cast<std::size_t>(s.pid) < effect.size())
                effect[static_cast<std::size_t>(s.pid)] = s.value;
        }
        frame();
    }
    // The values sent since the last call.
    std::vector<VLMRecordingEditorHost::Set> takeSets() {
        std::vector<VLMRecordingEditorHost::Set> sent(host.sets.begin() + static_cast<std::ptrdiff_t>(taken_),
                                                      host.sets.end());
        taken_ = host.sets.size();
        return sent;
    }

    const VLMParameter& parameter(const std::string& codename) const { return control(codename).parameter(); }
    VLMParameterControl& control(const std::string& codename) const {
        VLMParameterControl* c = ui->parameterControlWithCodename(codename);
        if (!c)
            throw std::runtime_error("no control " + codename);
        return *c;
    }
    float value(const std::string& codename) const {
        return ui->getMemoizedPValueDirectly(control(codename).parameter().pid);
    }
    // The user gives a control a value (typed, stepped, clicked): no slider
    // limit applies.
    void set(const std::string& codename, float v) {
        VLMFloatControl& c = *control(codename).primaryControl();
        c.setFloatValue(v);
        c.reportInterfaceInitiatedValueChange();
    }
    // The user presses a slider's handle and drags it far past its upper end
    // (or lower end): right and up, or left and down.
    void dragToEnd(const std::string& codename, bool upper) {
        VLMFloatControl& c = *control(codename).primaryControl();
        const vlm::kit::Rect r = c.convertRectToView(c.bounds(), nullptr);
        const vlm::kit::Point centre{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
        const double far = upper ? 10000 : -10000;
        using vlm::kit::Event, vlm::kit::EventType;
        c.mouseDown(Event::mouse(EventType::LeftMouseDown, centre));
        c.mouseDragged(Event::mouse(EventType::LeftMouseDragged, {centre.x + far, centre.y + far}));
        c.mouseUp(Event::mouse(EventType::LeftMouseUp, {centre.x + far, centre.y + far}));
    }
    // A click on the HUD indicator of the parameter; false without one.
    bool tapHUD(unsigned pid) {
        if (!ui->hud())
            return false;
        for (const auto& button : ui->hud()->indicators())
            if (button->nid() == pid) {
                const vlm::kit::Rect r = button->convertRectToView(button->bounds(), nullptr);
                button->mouseDown(
                    vlm::kit::Event::mouse(vlm::kit::EventType::LeftMouseDown,
                                           {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}));
                return true;
            }
        return false;
    }

private:
    std::size_t followed_ = 0, taken_ = 0;
};

// Preset names from the host: with preset `keyed` shown, the host names each
// preset in turn; the selector then shows `shown`.
struct VLMPresetNamed {
    const char* name;
    float shown;
};
inline void VLMExpectPresetsShownForNames(VLMGenericUI& ui, std::int64_t keyed,
                                          std::initializer_list<VLMPresetNamed> names) {
    for (const VLMPresetNamed& n : names) {
        ui.lastSavedPresetWasKeyed(keyed);
        ui.lastSavedPresetWasNamed(n.name);
        EXPECT_EQ(ui.presetControl()->floatValue(), n.shown) << n.name;
    }
}

// Preset names towards the host: the editor announces each value in turn;
// the host is told these names and indices, in order.
inline void VLMExpectPresetsAnnounced(VLMGenericUI& ui, VLMRecordingEditorHost& host,
                                      std::initializer_list<float> values,
                                      const std::vector<std::pair<std::string, std::int64_t>>& announced) {
    host.presets.clear();
    for (float value : values)
        ui.notifyPresetChange(value);
    EXPECT_EQ(host.presets, announced);
}

// A control the user moves (VLMProductEditorRig::set) in an editor opened on
// the host's values `seeds`, and the values the host is then sent, in order.
struct VLMMoveCase {
    std::vector<std::pair<unsigned, float>> seeds;
    const char* moved;
    float to;
    std::vector<VLMRecordingEditorHost::Set> sent;
};
inline void VLMExpectSentForMoves(std::initializer_list<VLMMoveCase> cases) {
    for (const VLMMoveCase& c : cases) {
        VLMProductEditorRig rig(2, 2, c.seeds);
        rig.set(c.moved, c.to);
        EXPECT_EQ(rig.takeSets(), c.sent) << c.moved << " " << c.to;
    }
}

// A HUD indicator `button` for the parameter `name` (pid `pid`), its glyph
// `glyph`: with the parameter at `before` it shows the glyph at `alpha` with
// the tool tip `tooltip`, and a tap sends `after` to the host and the editor.
// `rig` is any product editor rig with set, value, ui and a recording host.
struct VLMHUDTapCase {
    float before;
    float alpha;
    const char* tooltip;
    float after;
};
template <class Rig>
void VLMExpectHUDTaps(Rig& rig, VLMSymbolButton& button, const char* name, unsigned pid, char32_t glyph,
                      std::initializer_list<VLMHUDTapCase> cases) {
    for (const VLMHUDTapCase& k : cases) {
        SCOPED_TRACE(k.before);
        rig.set(name, k.before);
        const vlm::kit::AttributedString shown = button.glyph()->string();
        ASSERT_FALSE(shown.runs().empty());
        EXPECT_EQ(shown.string(), vlm::kit::utf8(glyph));
        EXPECT_FLOAT_EQ(shown.runs()[0].attributes.foreground.a, k.alpha);
        EXPECT_EQ(button.toolTip(), k.tooltip);
        const std::size_t sent = rig.host.sets.size();
        rig.ui->hud()->indicatorTapped(button);
        ASSERT_EQ(rig.host.sets.size(), sent + 1);
        EXPECT_EQ(rig.host.sets.back().pid, pid);
        EXPECT_EQ(rig.host.sets.back().value, k.after);
        EXPECT_EQ(rig.value(name), k.after);
    }
}
