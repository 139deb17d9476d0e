#pragma once
// What the fixture product's editor tests share: a host that records what
// the editor tells it, fake sketch views and keyboard handler, and the
// opening sequence of a binding, all on the virtual clock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/editor/VLMGenericUI.h"
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMRecordingEditorHost.h"
#include "platform/kit/Event.h"
#include "platform/kit/RunLoop.h"

namespace editor_test {

using namespace vlm;
using kit::Event;
using kit::Rect;

constexpr unsigned kMaster = 0, kHQ = 1, kGain = 2, kMode = 3, kMultiplier = 4, kWidth = 5, kCutoff = 6,
                   kLow = 9;

// The values factory preset `index` sends, by pid ("x" entries send
// nothing), restricted as the editor restricts them for `layout`.
inline std::map<unsigned, float> presetValues(std::int64_t index, VLMChannelLayout layout = {2, 2}) {
    std::map<unsigned, float> m;
    const VLMPlist values = PresetIndexToPresetValues(static_cast<std::int32_t>(index));
    std::size_t k = 0;
    for (unsigned pid = 0; const VLMParameter* p = GetParameter(pid); ++pid) {
        if (p->presetWildcard)
            continue;
        if (values[k].isNumber())
            m[pid] = p->restrictValue(values[k].floatValue(), layout);
        ++k;
    }
    return m;
}

inline void advance(double seconds) { kit::RunLoop::main().runFor(seconds); }

// Records what the editor tells its host.
using Host = VLMRecordingEditorHost;

// A host without gestures: it keeps the interface's empty gesture bodies.
class PlainHost : public Host {
public:
    void interfaceBeganInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t, const Event*) override {}
    void interfaceEndedInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t) override {}
    void interfaceDiscretelyInteractedWithParameterKeyed(VLMGenericUI&, std::int64_t) override {}
};

class FakeAuxiliarySketch : public VLMEditorAuxiliarySketch {
public:
    FakeAuxiliarySketch(const Rect& frame, QKSketch row, void* vizRef)
        : VLMEditorAuxiliarySketch(frame), row(row), vizRef(vizRef) {}
    void backgroundDrawWithContext(kit::Canvas&) override { ++backgrounds; }
    QKSketch row;
    void* vizRef;
    int backgrounds = 0;
};

// Stands for the GL views: its viz ref is its own state word.
class FakeSketch : public VLMEditorSketch {
public:
    FakeSketch(const Rect& frame, VLMEditorSketchSetup setup) : VLMEditorSketch(frame), setup(setup) {}
    void* getVizRef() const override { return const_cast<int*>(&state); }
    void setDelegate(VLMEditorSketchDelegate* d) override { delegate = d; }
    void setAuxiliarySketches(std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>> s) override {
        auxiliary = std::move(s);
    }
    void setNumericMeter(VLMMeterButton* m) override { meter = m; }
    void resetNumericMeter() override { ++meterResets; }
    void setFocusedPid(int pid) override { focusedPid = pid; }
    // The product's conversion: here it moves the gain to 5 dB.
    void performParameterConversionWithValues(unsigned conversion, float* values) override {
        conversions.push_back(conversion);
        values[kGain] = 5;
    }
    // One display frame with these values.
    void deliver(const std::vector<float>& values) {
        std::vector<VLMParameterState> states(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            states[i].value = values[i];
        if (delegate)
            delegate->sketchHasUpdatedParameterStates(*this, states.data());
    }
    VLMEditorSketchSetup setup;
    int state = 0;
    VLMEditorSketchDelegate* delegate = nullptr;
    std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>> auxiliary;
    VLMMeterButton* meter = nullptr;
    int meterResets = 0;
    int focusedPid = -2;
    std::vector<unsigned> conversions;
};

class FakeSketchFactory : public VLMEditorSketchFactory {
public:
    std::shared_ptr<VLMEditorSketch> makeSketch(const Rect& frame,
                                                const VLMEditorSketchSetup& setup) override {
        auto s = std::make_shared<FakeSketch>(frame, setup);
        made.push_back(s);
        return s;
    }
    std::shared_ptr<VLMEditorAuxiliarySketch> makeAuxiliarySketch(const Rect& frame, const QKSketch& row,
                                                                  void* vizRef,
                                                                  const VLMEditorSketchSetup&) override {
        return std::make_shared<FakeAuxiliarySketch>(frame, row, vizRef);
    }
    std::vector<std::shared_ptr<FakeSketch>> made;
};

// Stands for the keyboard handler: a settings "URL" is any text starting
// with the product page.
class FakeKeyboard : public VLMEditorKeyboard {
public:
    bool handleKeyDownEvent(const Event&) override { return false; }
    bool handlePerformKeyEquivalent(const Event&) override { return false; }
    void handleFlagsChangedWindow(const Event&, kit::Window*) override {}
    void clearNumberBuffer() override { ++clears; }
    std::string currentParametersURLEncoded() override { return url; }
    bool applyURLEncodedPreset(const std::string& text) override {
        applied.push_back(text);
        return true;
    }
    bool isSettingsURLForProduct(const std::string& text) override { return text.rfind(page, 0) == 0; }
    std::string page, url;
    std::vector<std::string> applied;
    int clears = 0;
};

// The opening sequence of a binding: create, seed, complete, set the delegate.
struct Editor {
    kit::Window window;
    std::shared_ptr<VLMGenericUI> ui;
    std::shared_ptr<FakeSketchFactory> sketches = std::make_shared<FakeSketchFactory>();
    int sharedState = 0;  // stands for the sketch's visualisation state

    explicit Editor(VLMGenericUIDelegate* host, unsigned chanIn = 2, unsigned chanOut = 2,
                    std::vector<std::pair<unsigned, float>> seeds = {},
                    VLMConfig config = VLMConfig::inlinedConfig(), double backingScale = 1)
        : window({0, 0, 800, 400}, backingScale) {
        ui = std::make_shared<VLMGenericUI>(Rect{0, 0, 300, 200}, config, chanIn, chanOut);
        for (auto [pid, v] : seeds)
            ui->setMemoizedPValueDirectly(pid, v);
        ui->setSketchFactory(sketches);
        ui->completeInterfaceSetup();
        ui->setDelegate(host);
        window.contentView()->addSubview(ui);
    }
    // One visualisation frame carrying `values` (indexed by pid).
    void frame(const std::vector<float>& values) {
        std::vector<VLMParameterState> states(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            states[i].value = values[i];
        ui->takeParameterStatesFromVizRef(&sharedState, states.data());
    }
    std::vector<float> current() const { return ui->memoizedPValues(); }
    // The user moves a control to a value.
    void set(unsigned pid, float v) {
        VLMFloatControl& c = *ui->parameterControlWithPid(pid)->primaryControl();
        c.setFloatValue(v);
        c.reportInterfaceInitiatedValueChange();
    }
};

}  // namespace editor_test
