#pragma once
// The whole editor of a plug-in: the one view a host binding creates, seeds
// with the host's values, finishes (completeInterfaceSetup) and embeds. It
// builds its panels and parameter controls from the product's description,
// sends every value it produces to its delegate, and takes the effect's
// values back from the visualisation state once per display frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls/VLMPowerBox.h"
#include "framework/editor/VLMClumpsView.h"
#include "framework/editor/VLMGenericUIDelegate.h"
#include "framework/editor/VLMParameterControl.h"
#include "framework/editor/VLMUndoRedoStack.h"
#include "framework/model/VLMConfig.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "platform/kit/View.h"

// The editor's frame sizes for a product: normal (W + 62) x (H + 30),
// advanced (W + 62 + ADV) x (H + 30), small 200 x 200.
struct VLMEditorLayout {
    double W = 0, H = 0, ADV = 0;
    static VLMEditorLayout forConfig(const VLMConfig& config);
    vlm::kit::Size sizeForAltFrame(int altFrame) const;
};

// A slot's values and preset index as the host stores them: decimal texts
// of at most 7 significant digits, no trailing zeros, never an exponent,
// joined by ";" ("1;0.5;-96;3").
std::string VLMABSettingsText(const std::vector<float>& values);
// One number of the settings text (with "." as the decimal separator); text
// that is not a number reads as 0.
float VLMABSettingsNumber(const std::string& text);

class VLMGenericUI : public vlm::kit::View, public VLMParameterControlDelegate {
public:
    VLMGenericUI(const vlm::kit::Rect& frame, VLMConfig config, unsigned chanIn, unsigned chanOut);
    ~VLMGenericUI() override;

    // Seeding before completeInterfaceSetup: stores the value and nothing else.
    // A pid outside the parameters is ignored (and reads as 0).
    void setMemoizedPValueDirectly(std::int64_t pid, float value);
    float getMemoizedPValueDirectly(std::int64_t pid) const;
    // Builds every view; the host calls it once, after seeding.
    void completeInterfaceSetup();

    // Not owned; the binding clears it before it goes away.
    VLMGenericUIDelegate* delegate() const { return delegate_; }
    void setDelegate(VLMGenericUIDelegate* d) { delegate_ = d; }

    const VLMConfig& config() const { return config_; }
    const VLMEditorLayout& layout() const { return layout_; }
    int altFrame() const { return altFrame_; }
    float currentScale() const { return currentScale_; }
    bool isProcessing() const;

    const std::vector<std::shared_ptr<VLMParameterControl>>& parameterControls() const { return controls_; }
    VLMParameterControl* parameterControlWithCodename(const std::string& name) const;
    VLMParameterControl* parameterControlWithPid(unsigned pid) const;
    VLMClumpView* clumpViewWithCodename(const std::string& name) const;
    const std::shared_ptr<VLMPowerBox>& powerBox() const { return powerBox_; }
    const std::shared_ptr<VLMClumpsView>& clumpsView() const { return clumpsView_; }
    const std::shared_ptr<VLMClumpsView>& advClumpsView() const { return advClumpsView_; }
    const std::shared_ptr<VLMClumpView>& masterClump() const { return masterClump_; }

    // Value flow. notifyParameterUpdatedTo is the single exit of every value
    // the editor produces: restricted, sent to the delegate, then memoized.
    void notifyParameterUpdatedTo(const VLMParameter& p, float value);
    void updateMemoizedValueForParameter(float value, const VLMParameter& p);
    // The action of every parameter control.
    virtual void handleParameterControlUpdated(VLMParameterControl& control);
    // The visualisation frame intake: `vizRef` is the sketch's own state and
    // `states` its N parameter states.
    void sketchHasUpdatedParameterStates(void* vizRef, const VLMParameterState* states);
    void updateParameterFromSketchState(unsigned pid, const VLMParameterState& state);
    void handleSideEffectsOfUpdatedControl(VLMParameterControl& control, float value, float was);
    // Products with links replace this; the framework's own does nothing.
    virtual void propagateLinkForPid(unsigned pid, bool notify);
    void setParameterValuePairs(const std::vector<std::pair<std::string, float>>& pairs);
    void resetInitialValues();

    const std::vector<float>& memoizedPValues() const { return memoized_; }
    const std::vector<bool>& memoizedPValuesChanged() const { return changed_; }
    const std::vector<int>& interactionStates() const { return interactionStates_; }
    std::uint32_t receivedParamUpdateCount() const { return receivedUpdates_; }
    int abState() const { return abState_; }
    // Slot 0 (A) or 1 (B): N values then the slot's preset index.
    const std::vector<float>& abValues(int slot) const { return abValues_[slot == 1 ? 1 : 0]; }

    // Undo/redo. A burst of changes gives one snapshot 0.5 s after the last.
    void potentiallySaveToUndoRedoStack();
    void saveParametersToUndoRedoStack();
    // Step back or forward and apply the snapshot (what the undo and redo
    // buttons and shortcuts do); false when there is none.
    bool undo();
    bool redo();
    void undoRedoABState(int slot);
    const VLMUndoRedoStack& undoRedoStack() const { return undoStack_; }

    // A/B. The host stores the slot not in use as settings text and gives it
    // back here when the editor opens; slot 2 means none is stored.
    void restoreABStateSettings(int slot, const std::string& settings);
    // Copies the N values and writes the preset index at position N.
    void copyValuesToPreset(const std::vector<float>& from, std::vector<float>& to, float preset) const;

    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect& dirty) override;

private:
    void setConfig();
    void addPowerBox();
    void addClumpsView();
    void addAndRegisterParameterControls();
    void addParameterControlsForClump(const VLMClump& clump, VLMClumpView& clumpView);
    void applyChannelLayoutRules();
    void applySnapshot(const VLMUndoSnapshot& s);
    // For a list indexed by value: every control named in entry i, with (value == i).
    void forEachNamedControl(const VLMPlist& byValue, float value,
                             const std::function<void(VLMParameterControl&, bool)>& apply) const;

    void parameterControlDidChangeInteractionState(VLMParameterControl&, int state,
                                                   const vlm::kit::Event* e) override;
    void parameterControlHasRequestedDocumentation(VLMParameterControl&) override {}
    void parameterControlDidTapMeaninglessly(VLMParameterControl&) override {}
    void parameterControlWantsToPerformStaticConversion(VLMParameterControl&, unsigned) override {}

    VLMConfig config_;
    VLMEditorLayout layout_;
    unsigned chanIn_, chanOut_;
    std::size_t n_;
    std::vector<float> received_, scratch_, memoized_;
    std::vector<bool> changed_;
    std::vector<int> interactionStates_;
    std::uint32_t receivedUpdates_ = 0;
    int abState_ = 0;
    std::vector<float> abValues_[2];
    int altFrame_ = 0;
    float currentScale_ = 1.0f;
    VLMGenericUIDelegate* delegate_ = nullptr;
    VLMUndoRedoStack undoStack_{100, VLMUndoSnapshotsEqual};

    std::shared_ptr<VLMPowerBox> powerBox_;
    std::shared_ptr<VLMClumpsView> clumpsView_, advClumpsView_;
    std::shared_ptr<VLMClumpView> masterClump_;
    std::vector<std::shared_ptr<VLMParameterControl>> controls_;
};
