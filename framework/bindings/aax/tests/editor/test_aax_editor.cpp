// The AAX editor on the fixture product, opened the way a host opens it:
// through the registered editor factory, with the instance's controller and
// effect parameters and a recording view container.
#include "framework/bindings/aax/VLMAAX_GUI.h"
#include "framework/bindings/aax/VLMAAX_Parameters.h"
#include "framework/bindings/aax/VLMAAX_ProductEditor.h"
#include "framework/controls/VLMUITheme.h"
#include "hosts/VLMAAXHost.h"
#include "platform/kit/Event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace vlm::aax;
using vlm::host::AAXInstance;
using vlm::host::AAXPlugin;

namespace {

// Plays the host's side of the view: it offers an offscreen view and accepts every size and click
// it is given, keeping them in order for the test to compare.
struct Container final : AAX_IViewContainer {
    AAX_SOffscreenView native;
    std::vector<std::pair<float, float>> sizes;  // (vert, horz)
    std::vector<std::pair<std::string, uint32_t>> clicks;
    AAX_EViewContainer_Type GetType() const override { return AAX_eViewContainer_Type_Offscreen; }
    // The interface wants a mutable pointer from a const method, and the editor's drawing does
    // change the view: a test reads its pixel width afterwards.
    void* GetPtr() const override { return const_cast<AAX_SOffscreenView*>(&native); }
    AAX_Result SetViewSize(const AAX_Point& size) override {
        sizes.emplace_back(size.vert, size.horz);
        return AAX_SUCCESS;
    }
    AAX_Result HandleParameterMouseDown(AAX_CParamID id, uint32_t modifiers) override {
        clicks.emplace_back(id, modifiers);
        return AAX_SUCCESS;
    }
};

std::shared_ptr<AAXPlugin> Plugin() {
    static const auto plugin = AAXPlugin::FromEntry(&GetEffectDescriptions);
    return plugin;
}

// One instance with its editor open in a container.
struct Open {
    // The editor is created from the instance and holds on to the container, so both are declared
    // before it and outlive it.
    AAXInstance instance;
    Container container;
    std::unique_ptr<AAX_IEffectGUI> gui;
    // The callback runs between the creation of the instance and that of the editor, so a test can
    // plant the state the editor is to find when it opens.
    explicit Open(int inputs = 2, int outputs = 2, const std::function<void(AAXInstance&)>& before = {})
        : instance(Plugin(), inputs, outputs, 44100) {
        if (before)
            before(instance);
        gui = instance.createEditor();
        gui->SetViewContainer(&container);
    }
    ~Open() { gui.reset(); }
    // The cast holds because the registered factory is VLMAAX_GUI::Create.
    VLMAAXViewController& controller() const { return *static_cast<VLMAAX_GUI&>(*gui).viewController(); }
    VLMGenericUI& ui() const { return *controller().ui(); }
    AAX_Point size() const {
        AAX_Point s;
        gui->GetViewSize(&s);
        return s;
    }
    float value(const char* id) const { return float(vlm::host::ParameterValue(instance.parameter(id))); }
};

const VLMEditorLayout& Layout() {
    static const VLMEditorLayout layout = VLMEditorLayout::forConfig(VLMConfig::inlinedConfig());
    return layout;
}

TEST(AAXEditor, TheDescriptionRegistersTheEditorFactory) {
    EXPECT_TRUE(Plugin()->effect().procs.count(kAAX_ProcPtrID_Create_EffectGUI));
}

TEST(AAXEditor, OpensInTheFrameOfTheStoredSizeStateAndNeverEmpty) {
    // With ADV at zero, states 0 and 1 would have the same width and the cases could not tell them
    // apart.
    ASSERT_GT(Layout().ADV, 0);
    const struct {
        int32_t stored;
        double width, height;
    } cases[] = {
        {0, Layout().W + 62, Layout().H + 30},
        {1, Layout().W + 62 + Layout().ADV, Layout().H + 30},
        {2, 200, 200},
        // A state from outside is the normal frame, never an empty one.
        {7, Layout().W + 62, Layout().H + 30},
        {-1, Layout().W + 62, Layout().H + 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Open open(2, 2, [&](AAXInstance& instance) {
            // A size state as a saved state may carry it, past the custom-data check.
            const std::string text = "2+NAH+" + std::to_string(c.stored);
            // The chunk is the header followed directly by the text, without a terminating zero.
            // fSize counts the text alone: 7 for "2+NAH+7", 8 for "2+NAH+-1".
            std::vector<char> chunk(AAX_ChunkHeaderSize + text.size());
            auto* header = reinterpret_cast<AAX_SPlugInChunk*>(chunk.data());
            header->fChunkID = kVLMAAXStateChunkID;
            header->fVersion = kVLMAAXStateChunkVersion;
            header->fSize = int32_t(text.size());
            std::memcpy(header->fData, text.data(), text.size());
            instance.parameters().SetChunk(kVLMAAXStateChunkID, header);
        });
        EXPECT_EQ(open.size().horz, c.width);
        EXPECT_EQ(open.size().vert, c.height);
        EXPECT_TRUE(open.container.sizes.empty());  // opening asks the host for nothing
    }
}

TEST(AAXEditor, TakesTheLayoutFromTheStemsAndTheHostsValuesCoerced) {
    Open open(1, 2, [](AAXInstance& instance) {
        // Outside the range (-24..12): the host parameter clamps it already,
        // so write the raw value the way a host's automation might not.
        instance.parameter("Gain").SetValueWithFloat(-30.0f);
        instance.parameter("Width").SetValueWithFloat(33.3f);
    });
    EXPECT_EQ(open.ui().config().chanIn, 1u);
    EXPECT_EQ(open.ui().config().chanOut, 2u);
    const VLMConfig& config = open.ui().config();
    // Dereferences the lookup without a check, so the name must be one of the fixture product's
    // parameters.
    const auto pidOf = [&](const char* name) { return config.parameterForName(name)->pid; };
    EXPECT_EQ(open.ui().getMemoizedPValueDirectly(pidOf("Gain")), -24.0f);
    EXPECT_EQ(open.ui().getMemoizedPValueDirectly(pidOf("Width")),
              CoerceValue(uint32_t(pidOf("Width")), 33.3f));
}

TEST(AAXEditor, ValuesAndGesturesBecomeHostCallsAndModifiedClicksGoToTheHost) {
    Open open;
    VLMGenericUI& ui = open.ui();
    const VLMParameter& gain = *ui.config().parameterForName("Gain");
    VLMAAXViewController& controller = open.controller();

    // The editor reports a change through the controller, and the test reads it back from the
    // host's parameter, which shows that it passed all the way through.
    controller.interfaceUpdatedParameterKeyedValue(ui, gain.pid, -6.0f);
    EXPECT_EQ(open.value("Gain"), -6.0f);
    controller.interfaceUpdatedParameterKeyedValue(ui, 999, 1.0f);  // unknown pid: ignored

    vlm::kit::Event plain;
    plain.type = vlm::kit::EventType::LeftMouseDown;
    plain.modifierFlags = vlm::kit::Modifier::Shift;  // Shift is not passed on
    // An unmodified press touches the parameter at the host, and the end of the gesture releases
    // it. Shift yields no modifier bit, so this press counts as unmodified.
    controller.interfaceBeganInteractionWithParameterKeyed(ui, gain.pid, &plain);
    EXPECT_TRUE(open.instance.touchedParameters().count("Gain"));
    controller.interfaceEndedInteractionWithParameterKeyed(ui, gain.pid);
    EXPECT_TRUE(open.instance.touchedParameters().empty());

    // Still a left press, but with Option in place of Shift. Such a click is handed to the
    // container and must leave the parameter untouched.
    vlm::kit::Event option = plain;
    option.modifierFlags = vlm::kit::Modifier::Option;
    controller.interfaceBeganInteractionWithParameterKeyed(ui, gain.pid, &option);
    EXPECT_TRUE(open.instance.touchedParameters().empty());
    vlm::kit::Event right;
    // The right button counts as a modifier by itself, so this event reaches the container with 16
    // although no key is held.
    right.type = vlm::kit::EventType::RightMouseDragged;
    controller.interfaceBeganInteractionWithParameterKeyed(ui, gain.pid, &right);
    EXPECT_EQ(open.container.clicks,
              (std::vector<std::pair<std::string, uint32_t>>{{"Gain", 4}, {"Gain", 16}}));

    // A discrete interaction has no matching end call, so no touch may remain once it returns.
    controller.interfaceDiscretelyInteractedWithParameterKeyed(ui, gain.pid);
    EXPECT_TRUE(open.instance.touchedParameters().empty());
}

TEST(AAXEditor, ModifierBits) {
    using vlm::kit::EventType;
    namespace M = vlm::kit::Modifier;
    // The bits add up: Control 2, Option 4, Command 8 and the right button 16, so all of them
    // together give 30. Shift adds nothing, alone or beside Command.
    const struct {
        EventType type;
        uint32_t flags, bits;
    } cases[] = {
        {EventType::LeftMouseDown, 0, 0},
        {EventType::LeftMouseDown, M::Shift, 0},
        {EventType::LeftMouseDown, M::Control, 2},
        {EventType::LeftMouseDragged, M::Option, 4},
        {EventType::LeftMouseDown, M::Command | M::Shift, 8},
        {EventType::RightMouseDown, 0, 16},
        {EventType::RightMouseUp, M::Control | M::Option | M::Command, 30},
    };
    for (const auto& c : cases) {
        vlm::kit::Event e;
        e.type = c.type;
        e.modifierFlags = c.flags;
        EXPECT_EQ(VLMAAXViewController::GetAAXModifiersFromEvent(&e), c.bits);
    }
    EXPECT_EQ(VLMAAXViewController::GetAAXModifiersFromEvent(nullptr), 0u);
}

// Index 1 is stored first, so that each refused index can be seen to leave it in place. The count
// itself is among them, being one past the last preset.
TEST(AAXEditor, StoresOnlyPresetIndicesOfTheList) {
    Open open;
    VLMGenericUI& ui = open.ui();
    const auto count = std::int64_t(VLMAAXPresetNames().size());
    ASSERT_GE(count, 2);
    open.controller().interfaceDidUpdateCurrentPresetToValueNamed(ui, "", 1);
    EXPECT_EQ(open.value("Preset"), 1.0f);
    for (const std::int64_t outside : {std::int64_t(-1), count, std::int64_t(1000)}) {
        open.controller().interfaceDidUpdateCurrentPresetToValueNamed(ui, "", outside);
        EXPECT_EQ(open.value("Preset"), 1.0f) << outside;
    }
}

TEST(AAXEditor, RestoresAStoredABStateOnly) {
    {
        Open open;  // nothing stored: state 2
        EXPECT_EQ(open.ui().abState(), 0);
    }
    Open open(2, 2, [](AAXInstance& instance) {
        // The record holds its settings as shared text. Its state 0 appears as 1 in the interface,
        // whose own 0 is what it reports when nothing is stored; the third field of "1;0;-6"
        // becomes the value at index 2.
        const VLMAAX_ABRecord record{0, std::make_shared<const std::string>("1;0;-6")};
        instance.parameters().SetCustomData(kVLMAAXSelectorABState, sizeof record, &record);
    });
    EXPECT_EQ(open.ui().abState(), 1);
    EXPECT_EQ(open.ui().abValues(0)[2], -6.0f);
}

TEST(AAXEditor, StateRequestsBecomeCustomData) {
    Open open;
    VLMGenericUI& ui = open.ui();
    VLMAAXViewController& controller = open.controller();
    // The parameters belong to the instance, not to the editor, so this reference can still be
    // used after the editor is closed below.
    auto& parameters = static_cast<VLMAAX_Parameters&>(open.instance.parameters());

    controller.interfaceWantsToSaveAlternateState(ui, 1, "0;1;2");
    EXPECT_EQ(parameters.abState(), 1);
    EXPECT_EQ(*parameters.abSettings(), "0;1;2");
    controller.interfaceWantsToSaveUIState(ui, 2);
    EXPECT_EQ(parameters.sizeState(), 2);
    controller.interfaceWantsToResetMetering(ui);
    EXPECT_TRUE(parameters.takeMeterResetRequest());

    EXPECT_EQ(controller.interfaceWantsVizRef(ui), nullptr);
    // Only the address of this int matters: it stands for a sketch and is compared, not read, by
    // the test.
    int sketch = 0;
    controller.interfaceHasReadiedVizRef(ui, &sketch);
    EXPECT_EQ(controller.interfaceWantsVizRef(ui), &sketch);
    double rate = 0;
    std::uint32_t frames = 0;
    controller.interfaceWantsSampleRateMaxFrames(ui, &rate, &frames);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(frames, 1024u);

    // Closing the editor takes the viz ref back before the sketch goes.
    open.gui.reset();
    EXPECT_EQ(parameters.vizRef(), nullptr);
    EXPECT_FALSE(VLMAAXIsRegisteredVizRef(&sketch));
}

TEST(AAXEditor, AssumingAFrameAsksTheHostForItsUnscaledSize) {
    Open open;
    open.controller().interfaceWantsToAssumeFrame(open.ui(), 1);
    ASSERT_EQ(open.container.sizes.size(), 1u);
    // Sizes are recorded as (vert, horz), so the height comes first. The editor's own reported
    // size has to follow the request as well.
    EXPECT_EQ(open.container.sizes[0].first, float(Layout().H + 30));
    EXPECT_EQ(open.container.sizes[0].second, float(Layout().W + 62 + Layout().ADV));
    EXPECT_EQ(open.size().horz, float(Layout().W + 62 + Layout().ADV));
    open.controller().interfaceWantsToAssumeFrame(open.ui(), 9);  // outside: the normal frame
    EXPECT_EQ(open.container.sizes.back().second, float(Layout().W + 62));
}

TEST(AAXEditor, OpensInTheAppearanceOfTheHostsWindow) {
    for (const AAX_EAppearance appearance : {AAX_EAppearance::Dark, AAX_EAppearance::Light}) {
        // Open is not used here because its callback receives the instance only, while the
        // appearance has to be set on the container before the editor is given it.
        AAXInstance instance(Plugin(), 2, 2, 48000);
        Container container;
        container.native.appearance = appearance;
        auto gui = instance.createEditor();
        gui->SetViewContainer(&container);
        // Themes are compared by address, and both sides must agree: the current theme is the dark
        // one for Dark and another one for Light.
        EXPECT_EQ(&VLMUITheme::theme() == &VLMUITheme::dark(), appearance == AAX_EAppearance::Dark);
        // Drawing has to succeed before the pixel width says anything; a width above zero then
        // shows that the editor rendered into the container's view.
        ASSERT_EQ(gui->Draw(), AAX_SUCCESS);
        EXPECT_GT(container.native.pixelWidth, 0);
    }
}

}  // namespace
