// Presets in the fixture product's editor: the preset bar and its selector,
// preset requests, the dirty state, and the presets drawer. The fixture has
// "Init", "Loud", "Wide" (stereo only) and "Keep Mode" (keeps Mode: "x").
#include <gtest/gtest.h>

#include <map>

#include "framework/editor/VLMDrawerView.h"
#include "framework/editor/VLMGenericUI.h"
#include "framework/editor/VLMPresetBar.h"
#include "framework/model/VLMProductTables.h"
#include "platform/kit/Event.h"
#include "platform/kit/RecordingCanvas.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;
using kit::Rect;

namespace {

constexpr unsigned kGain = 2, kMode = 3, kMultiplier = 4, kWidth = 5, kCutoff = 6;
constexpr unsigned kInit = 0, kLoud = 1, kWide = 2, kKeepMode = 3;

class Host : public VLMGenericUIDelegate {
public:
    std::vector<std::pair<unsigned, float>> sent;
    std::vector<std::pair<std::string, std::int64_t>> announced;
    std::map<unsigned, float> sentByPid() const {
        std::map<unsigned, float> m;
        for (auto [pid, v] : sent)
            m[pid] = v;
        return m;
    }
    void interfaceUpdatedParameterKeyedValue(VLMGenericUI&, std::int64_t pid, float v) override {
        sent.emplace_back(static_cast<unsigned>(pid), v);
    }
    void interfaceDidUpdateInterfacePreference(VLMGenericUI&, const std::string&, double) override {}
    void interfaceDidUpdateCurrentPresetToValueNamed(VLMGenericUI&, const std::string& name,
                                                     std::int64_t index) override {
        announced.emplace_back(name, index);
    }
    void interfaceWantsToResetMetering(VLMGenericUI&) override {}
    void interfaceHasReadiedVizRef(VLMGenericUI&, void*) override {}
    void* interfaceWantsVizRef(VLMGenericUI&) override { return nullptr; }
    void interfaceWantsToSaveAlternateState(VLMGenericUI&, int, const std::string&) override {}
    void interfaceWantsToSaveUIState(VLMGenericUI&, int) override {}
    void interfaceWantsSampleRateMaxFrames(VLMGenericUI&, double*, std::uint32_t*) override {}
    void interfaceWantsToUploadBufferAtURL(VLMGenericUI&, const std::string&) override {}
    void interfaceWantsToAssumeFrame(VLMGenericUI&, int) override {}
};

struct Editor {
    Host host;
    std::shared_ptr<VLMGenericUI> ui;
    explicit Editor(unsigned chanIn = 2, unsigned chanOut = 2) {
        kit::Clock::shared().setMode(kit::Clock::Mode::Virtual);
        ui =
            std::make_shared<VLMGenericUI>(Rect{0, 0, 300, 200}, VLMConfig::inlinedConfig(), chanIn, chanOut);
        ui->completeInterfaceSetup();
        ui->setDelegate(&host);
    }
    ~Editor() { kit::RunLoop::main().cancelPreviousPerformRequests(ui.get()); }
    float selected() const { return ui->presetControl()->floatValue(); }
};

// The values preset `index` sends: its numbers by pid ("x" entries send nothing).
std::map<unsigned, float> presetValues(unsigned index) {
    std::map<unsigned, float> m;
    const VLMPlist values = PresetIndexToPresetValues(static_cast<std::int32_t>(index));
    std::size_t k = 0;
    for (unsigned pid = 0; const VLMParameter* p = GetParameter(pid); ++pid) {
        if (p->presetWildcard)
            continue;
        if (values[k].isNumber())
            m[pid] = values[k].floatValue();
        ++k;
    }
    return m;
}

}  // namespace

// ---- preset requests

TEST(PresetRequest, AppliesThePresetThroughTheValueFlowAndAnnouncesIt) {
    Editor e;
    EXPECT_TRUE(e.ui->requestPresetNamed("Loud"));
    EXPECT_EQ(e.selected(), kLoud);
    EXPECT_EQ(e.host.sentByPid(), presetValues(kLoud));
    EXPECT_EQ(e.host.announced, (std::vector<std::pair<std::string, std::int64_t>>{{"Loud", kLoud}}));
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kGain), 6);

    // "x" keeps Mode at Loud's 1; the rest follows Keep Mode.
    e.host.sent.clear();
    EXPECT_TRUE(e.ui->requestPresetKeyed(kKeepMode));
    EXPECT_EQ(e.host.sentByPid(), presetValues(kKeepMode));
    EXPECT_EQ(e.host.sentByPid().count(kMode), 0u);
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kMode), 1);
    EXPECT_EQ(e.ui->getMemoizedPValueDirectly(kCutoff), 500);
    // Right after it the settings match the preset; a change makes them dirty.
    e.ui->checkPresetDirtyState();
    EXPECT_FALSE(e.ui->presetDirty());
    e.ui->notifyParameterUpdatedTo(*GetParameter(kGain), 1);
    e.ui->checkPresetDirtyState();
    EXPECT_TRUE(e.ui->presetDirty());
    EXPECT_TRUE(e.ui->presetBar()->presetCycleControl()->inaccurate());
}

TEST(PresetRequest, UnknownNamesAndIndicesOutsideThePresetsStayInTheList) {
    struct Case {
        std::string name;  // empty: by index
        std::int64_t index;
        unsigned applied;
    };
    for (const Case& c : {Case{"No Such", 0, kInit}, Case{"loud", 0, kInit}, Case{"", -1, kInit},
                          Case{"", -5000000000LL, kInit}, Case{"", 4, kKeepMode}, Case{"", 99, kKeepMode},
                          Case{"", std::numeric_limits<std::int64_t>::max(), kKeepMode}}) {
        Editor e;
        e.ui->requestPresetNamed("Loud");
        e.host.sent.clear();
        e.host.announced.clear();
        EXPECT_TRUE(c.name.empty() ? e.ui->requestPresetKeyed(c.index) : e.ui->requestPresetNamed(c.name));
        EXPECT_EQ(e.selected(), c.applied) << c.name << c.index;
        EXPECT_EQ(e.host.sentByPid(), presetValues(c.applied)) << c.name << c.index;
        const std::string name = GetPresets()->stringValues[c.applied];
        EXPECT_EQ(e.host.announced, (std::vector<std::pair<std::string, std::int64_t>>{{name, c.applied}}));
    }
}

TEST(PresetRequest, HonoursThePresetsChannelRestrictions) {
    Editor mono(1, 1);
    EXPECT_FALSE(mono.ui->requestPresetNamed("Wide"));
    EXPECT_FALSE(mono.ui->requestPresetKeyed(kWide));
    EXPECT_TRUE(mono.host.sent.empty());
    EXPECT_TRUE(mono.host.announced.empty());
    EXPECT_EQ(mono.selected(), kInit);

    Editor stereo(2, 2);
    EXPECT_TRUE(stereo.ui->requestPresetNamed("Wide"));
    EXPECT_EQ(stereo.host.sentByPid(), presetValues(kWide));

    // Width is immutable (0) in mono: Loud's 50 is restricted on the way out.
    EXPECT_TRUE(mono.ui->requestPresetKeyed(kLoud));
    EXPECT_EQ(mono.ui->getMemoizedPValueDirectly(kWidth), GetParameter(kWidth)->restrictValue(50, {1, 1}));
    EXPECT_EQ(mono.ui->getMemoizedPValueDirectly(kMultiplier), 2);
}

// ---- the preset bar and its selector

TEST(PresetBar, LaysOutItsChildrenForTheClumpAreaWidth) {
    struct Case {
        double w, selectorX;
    };
    // Drift (W = 504) and Sumgrid (W = 391) widths; (391 - 240) / 2 = 75.5 rounds up.
    for (Case c : {Case{504, 132}, Case{391, 76}}) {
        VLMPresetBar bar({0, 0, c.w, 30}, GetPresets(), {2, 2});
        EXPECT_EQ(bar.presetControl()->frame(), (Rect{c.selectorX, 0, 240, 30})) << c.w;
        EXPECT_EQ(bar.ab()->frame(), (Rect{c.w - 59, 0, 62, 30})) << c.w;
        EXPECT_EQ(bar.undo()->frame(), (Rect{0, 0, 27, 30}));
        EXPECT_EQ(bar.redo()->frame(), (Rect{27, 0, 27, 30}));
        EXPECT_EQ(bar.undo()->text(), kit::utf8(0xE110));
        EXPECT_EQ(bar.redo()->text(), kit::utf8(0xE111));
        const std::vector<std::shared_ptr<kit::View>> order{bar.presetControl(), bar.ab(), bar.undo(), bar.redo()};
        EXPECT_EQ(bar.subviews(), order);
    }
    // Without presets: no selector, the rest as before.
    VLMPresetBar plain({0, 0, 504, 30}, nullptr, {2, 2});
    EXPECT_EQ(plain.presetControl(), nullptr);
    EXPECT_EQ(plain.presetCycleControl(), nullptr);
    EXPECT_EQ(plain.subviews().size(), 3u);
    plain.setDirty(true);
    EXPECT_TRUE(plain.dirty());

    // A dashed grey line along the top edge.
    kit::RecordingCanvas canvas;
    plain.draw(canvas, plain.bounds());
    ASSERT_EQ(canvas.ops(kit::RecordingCanvas::Kind::Stroke).size(), 1u);
    const auto& stroke = canvas.ops(kit::RecordingCanvas::Kind::Stroke)[0];
    EXPECT_EQ(stroke.state.dash, (std::vector<double>{4, 1}));
    EXPECT_EQ(stroke.rect, (Rect{0, 30, 504, 0}));
}

TEST(PresetBar, DirtyShowsTheSelectorInaccurateOnlyOnAChange) {
    VLMPresetBar bar({0, 0, 504, 30}, GetPresets(), {2, 2});
    VLMPresetControl& selector = *bar.presetCycleControl();
    EXPECT_FALSE(bar.dirty());
    bar.setDirty(true);
    EXPECT_TRUE(selector.inaccurate());
    // An unchanged value leaves the selector's look alone.
    selector.setInaccurate(false);
    bar.setDirty(true);
    EXPECT_FALSE(selector.inaccurate());
    bar.setDirty(false);
    EXPECT_FALSE(bar.dirty());
}

TEST(PresetControl, ShowsTheNameBetweenTwoTrianglesThatStep) {
    struct Tapper : VLMParameterControlDelegate {
        int taps = 0;
        void parameterControlDidChangeInteractionState(VLMParameterControl&, int, const kit::Event*) override {}
        void parameterControlHasRequestedDocumentation(VLMParameterControl&) override {}
        void parameterControlDidTapMeaninglessly(VLMParameterControl&) override { ++taps; }
        void parameterControlWantsToPerformStaticConversion(VLMParameterControl&, unsigned) override {}
    } tapper;
    for (VLMChannelLayout layout : {VLMChannelLayout{2, 2}, VLMChannelLayout{1, 1}}) {
        VLMPresetBar bar({0, 0, 504, 30}, GetPresets(), layout);
        VLMParameterControl& selector = *bar.presetControl();
        VLMPresetControl& control = *bar.presetCycleControl();
        selector.setDelegate(&tapper);
        int actions = 0;
        selector.setAction([&](kit::Control&) { ++actions; });

        EXPECT_EQ(control.decrementer()->frame(), (Rect{0, 9, 44, 12}));
        EXPECT_EQ(control.incrementer()->frame(), (Rect{196, 9, 44, 12}));
        EXPECT_EQ(control.leftDivider()->frame(), (Rect{44, 6, 0.5, 18}));
        EXPECT_EQ(control.rightDivider()->frame(), (Rect{196, 6, 0.5, 18}));
        EXPECT_EQ(control.rectAvailableForTextDisplay(), (Rect{48, 0, 144, 30}));
        EXPECT_EQ(control.attributedStringForFloatValue(kLoud).string(), "Loud");
        EXPECT_EQ(control.attributedStringForFloatValue(99).string(), "");
        EXPECT_EQ(control.attributedStringForFloatValue(-1).string(), "");

        auto click = [&](kit::Point p) {
            control.handleMouseDownEvent(VLMEvent{kit::Event::mouse(kit::EventType::LeftMouseDown, {}), p, false});
        };
        click({220, 15 + 6 + 15});  // 15 points above the right triangle: forward
        EXPECT_EQ(selector.floatValue(), kLoud);
        EXPECT_NE(control.incrementer()->animationForKey("pulse"), nullptr);
        click({220, 15});  // "Wide" only where the layout is stereo
        const float third = layout.chanIn == 2 ? kWide : kKeepMode;
        EXPECT_EQ(selector.floatValue(), third);
        click({20, 15});  // left: back
        EXPECT_EQ(selector.floatValue(), kLoud);
        click({20, 15});
        click({20, 15});  // wraps to the last
        EXPECT_EQ(selector.floatValue(), kKeepMode);
        EXPECT_EQ(actions, 5);
        click({120, 15});  // between the triangles: a tap for the drawer
        EXPECT_EQ(actions, 5);
        click({220, 15 + 6 + 25});  // beyond the 20-point margin: the same
    }
    EXPECT_EQ(tapper.taps, 4);
}
