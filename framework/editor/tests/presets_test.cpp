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
