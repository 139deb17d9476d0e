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
#include "framework/controls/VLMSpeedLim.h"
#include "framework/controls/VLMSymbolButton.h"
#include "framework/editor/VLMClumpsView.h"
#include "framework/editor/VLMDrawerView.h"
#include "framework/editor/VLMEditorKeyboard.h"
#include "framework/editor/VLMEditorSketch.h"
#include "framework/editor/VLMGenericUIDelegate.h"
#include "framework/editor/VLMParameterControl.h"
#include "framework/editor/VLMPresetBar.h"
#include "framework/editor/VLMUndoRedoStack.h"
#include "framework/model/VLMConfig.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "platform/kit/Menu.h"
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

class VLMGenericUI : public vlm::kit::View,
                     public VLMParameterControlDelegate,
                     public VLMABControlDelegate,
                     public VLMHUDDisplayDelegate,
                     public VLMEditorSketchDelegate,
                     public VLMDrawerViewDelegate,
                     public VLMDrawerMiniatureDelegate {
public:
    VLMGenericUI(const vlm::kit::Rect& frame, VLMConfig config, unsigned chanIn, unsigned chanOut);
    ~VLMGenericUI() override;

    // Seeding before completeInterfaceSetup: stores the value and nothing else.
    // A pid outside the parameters is ignored (and reads as 0).
    void setMemoizedPValueDirectly(std::int64_t pid, float value);
    float getMemoizedPValueDirectly(std::int64_t pid) const;
    // Builds every view; the host calls it once, after seeding. The backing
    // scale pass follows 0.35 s later, the sketch and the first undo
    // snapshot 0.5 s later.
    void completeInterfaceSetup();

    // Not owned; the binding clears it before it goes away.
    VLMGenericUIDelegate* delegate() const { return delegate_; }
    void setDelegate(VLMGenericUIDelegate* d) { delegate_ = d; }
    // The sketch views' maker; without one the editor shows no sketch.
    void setSketchFactory(std::shared_ptr<VLMEditorSketchFactory> f) { sketchFactory_ = std::move(f); }
    // The keyboard handler: keys, the typed-number buffer, the settings URL.
    VLMEditorKeyboard* keyboard() const { return keyboard_.get(); }
    void setKeyboard(std::shared_ptr<VLMEditorKeyboard> k) { keyboard_ = std::move(k); }

    const VLMConfig& config() const { return config_; }
    const VLMEditorLayout& layout() const { return layout_; }
    unsigned chanIn() const { return chanIn_; }
    unsigned chanOut() const { return chanOut_; }
    int altFrame() const { return altFrame_; }
    float currentScale() const { return currentScale_; }
    bool isProcessing() const;
    bool hasFocus() const { return hasFocus_; }

    const std::vector<std::shared_ptr<VLMParameterControl>>& parameterControls() const { return controls_; }
    VLMParameterControl* parameterControlWithCodename(const std::string& name) const;
    VLMParameterControl* parameterControlWithPid(unsigned pid) const;
    VLMClumpView* clumpViewWithCodename(const std::string& name) const;
    const std::shared_ptr<VLMPowerBox>& powerBox() const { return powerBox_; }
    const std::shared_ptr<VLMClumpsView>& clumpsView() const { return clumpsView_; }
    const std::shared_ptr<VLMClumpsView>& advClumpsView() const { return advClumpsView_; }
    const std::shared_ptr<VLMClumpView>& masterClump() const { return masterClump_; }
    const std::shared_ptr<VLMEditorSketch>& sketch() const { return sketch_; }
    const std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>>& auxiliarySketches() const { return aux_; }
    const std::shared_ptr<VLMMeterButton>& numericMeter() const { return numericMeter_; }
    const std::shared_ptr<VLMHUDDisplay>& hud() const { return hud_; }

    // The preset bar: preset selector (a parameter control of the presets
    // parameter; absent without presets), A/B control, undo and redo.
    const std::shared_ptr<VLMPresetBar>& presetBar() const { return presetBar_; }
    VLMParameterControl* presetControl() const { return presetControl_.get(); }
    const std::shared_ptr<VLMABControl>& abControl() const { return abControl_; }
    const std::shared_ptr<VLMSymbolButton>& undoButton() const { return undoButton_; }
    const std::shared_ptr<VLMSymbolButton>& redoButton() const { return redoButton_; }
    // The presets drawer over the main panel (products with presets).
    const std::shared_ptr<VLMPresetsDrawer>& presetsDrawer() const { return presetsDrawer_; }
    // Opens or closes the presets drawer; false without a preset bar.
    bool togglePresetsDrawer();
    // A visible drawer closes (the main panel shows again); a hidden one
    // opens, closing any other.
    void toggleDrawerForce(VLMDrawerView& drawer, bool force);
    // Closes the visible presets drawer unless it is `drawer`, then opens
    // `drawer` (if given and hidden); true when a drawer was closed.
    bool hideVisibleDrawersPresenting(VLMDrawerView* drawer);
    void hideAllDrawers() { hideVisibleDrawersPresenting(nullptr); }
    bool hideDrawerIfVisible(VLMDrawerView& drawer);
    // The presets drawer's transition is the editor's: the main panel
    // shrinks aside while the drawer fades in, and back (answers false).
    bool canDrawerViewToggleVisibilityToVisibility(VLMDrawerView& drawer, bool visible) override;
    // A click on the drawer beside its list closes the drawers.
    void drawerDidTapMiniature(VLMDrawerView& drawer, bool miniature) override;
    // Whether the values differ from the selected preset.
    bool presetDirty() const;

    // ---- value flow
    // notifyParameterUpdatedTo is the single exit of every value the editor
    // produces: restricted, sent to the delegate, then memoized.
    void notifyParameterUpdatedTo(const VLMParameter& p, float value);
    void updateMemoizedValueForParameter(float value, const VLMParameter& p);
    // The action of every parameter control: sends the control's value,
    // then keeps its range pair coupled (coupleRangePartner). Products that
    // couple more parameters replace it (and still send every value through
    // notifyParameterUpdatedTo).
    virtual void handleParameterControlUpdated(VLMParameterControl& control);
    // A range pair whose `range` maps carry "func" ("max" at the low end,
    // "min" at the high end) and "factor": after the user moves one end, the
    // other end of the pair becomes func(its value, factor x the moved value),
    // kept within its parameter's range, and is sent only when that differs
    // from its remembered value (a NaN always differs). Values from the host,
    // presets or the settings URL are not coupled.
    void coupleRangePartner(VLMParameterControl& control);
    // The visualisation frame intake: the main sketch's N parameter states.
    void sketchHasUpdatedParameterStates(VLMEditorSketch& sketch, const VLMParameterState* states) override;
    // The same for a visualisation state given by its address.
    void takeParameterStatesFromVizRef(void* vizRef, const VLMParameterState* states);
    void updateParameterFromSketchState(unsigned pid, const VLMParameterState& state);
    void handleSideEffectsOfUpdatedControl(VLMParameterControl& control, float value, float was);
    // Products with links replace this; the framework's own does nothing.
    virtual void propagateLinkForPid(unsigned pid, bool notify);
    void setParameterValuePairs(const std::vector<std::pair<std::string, float>>& pairs);
    void resetInitialValues();
    // Applies the preset the preset selector shows and announces it.
    void presetUpdated();
    void checkPresetDirtyState();
    // Static conversions: the sketch rewrites a copy of all values; the
    // changed ones of enabled controls are sent.
    void applyScratchValues();
    // A HUD indicator tap: sends the value its shown state taps to (the
    // description's rows); a product with other rules replaces this.
    void hudWantsToUpdatePid(VLMHUDDisplay& hud, unsigned pid) override;

    // ---- host-facing operations
    // Moves the preset selector to the index (kept within the presets'
    // range) and applies nothing.
    void lastSavedPresetWasKeyed(std::int64_t index);
    // Moves the preset selector to the preset of that name (exact,
    // case-sensitive) and applies nothing. A name of no preset, and a name
    // the product reads as "keep the preset shown" (PresetIsSelectedByName),
    // leave the selector as it is.
    virtual void lastSavedPresetWasNamed(const std::string& name);
    // Tells the host the preset now selected: its name ("N/A" outside the
    // presets) and index.
    virtual void notifyPresetChange(float value);
    // A preset chosen for the user by the host (or `vlmhost render --preset`),
    // the way the user chooses one: the selector moves to it (any index
    // outside the presets reads as the nearest end of the list, so -1 gives
    // the first), its values go out through the value
    // flow ("x" entries keep the parameter as it is; each value restricted
    // for this editor's channel layout) and the host hears the preset's name
    // and index. False, with nothing changed, for a preset whose channel
    // restrictions exclude this editor's layout.
    bool requestPresetKeyed(std::int64_t index);
    // lastSavedPresetWasNamed, then presetUpdated: the preset the selector
    // then shows is applied as requestPresetKeyed applies one. False, with
    // nothing changed, for a name of no preset: the selector and every
    // parameter keep their values.
    bool requestPresetNamed(const std::string& name);
    void restoreUIState(int altFrame);

    const std::vector<float>& memoizedPValues() const { return memoized_; }
    const std::vector<bool>& memoizedPValuesChanged() const { return changed_; }
    const std::vector<int>& interactionStates() const { return interactionStates_; }
    std::uint32_t receivedParamUpdateCount() const { return receivedUpdates_; }
    int abState() const { return abState_; }
    // Slot 0 (A) or 1 (B): N values then the slot's preset index.
    const std::vector<float>& abValues(int slot) const { return abValues_[slot == 1 ? 1 : 0]; }

    // ---- undo/redo
    // A burst of changes gives one snapshot 0.5 s after the last.
    void potentiallySaveToUndoRedoStack();
    void saveParametersToUndoRedoStack();
    void syncUndoRedoButtonsToStackState();
    // Step back or forward and apply the snapshot (what the undo and redo
    // buttons and shortcuts do); false when there is none.
    bool undo();
    bool redo();
    void undoRedoABState(int slot);
    const VLMUndoRedoStack& undoRedoStack() const { return undoStack_; }

    // ---- A/B
    // 0: the A button (and every keyboard action), 1: B, 2: the copy arrow.
    void abControlChangeTriggeredByButton(VLMABControl& control, int button) override;
    // The host stores the slot not in use as settings text and gives it
    // back here when the editor opens; slot 2 means none is stored.
    void restoreABStateSettings(int slot, const std::string& settings);
    // Copies the N values and writes the preset index at position N.
    void copyValuesToPreset(const std::vector<float>& from, std::vector<float>& to, float preset) const;

    // ---- interaction shell
    bool acceptsFirstResponder() const override { return true; }
    bool acceptsFirstMouse(const vlm::kit::Event*) const override { return true; }
    void keyDown(const vlm::kit::Event& e) override;
    bool performKeyEquivalent(const vlm::kit::Event& e) override;
    void flagsChanged(const vlm::kit::Event& e) override;
    void mouseDown(const vlm::kit::Event& e) override;
    void rightMouseDown(const vlm::kit::Event& e) override;
    void mouseUp(const vlm::kit::Event& e) override;
    std::shared_ptr<vlm::kit::Menu> menuForEvent(const vlm::kit::Event& e) override;
    VLMParameterControl* lastRightClickedControl() const { return lastRightClicked_; }

    void setHasFocus(bool focus);
    // A parameter control, the A/B control or the preset selector; null
    // clears the focus. Controls of the master clump are never focused.
    void bringParameterControlIntoFocus(vlm::kit::Control* control);
    vlm::kit::Control* focusedControl() const { return focused_; }
    void ensureFirstResponder();

    // Context menu actions (on the right-clicked control where they name one).
    void contextMenuResetInitialValue();
    void contextMenuRequestedDocumentation();
    void contextMenuDoStaticConversion();
    void contextMenuHandleCopy();
    bool contextMenuHandlePaste();
    void contextMenuDoFullReset();
    void contextMenuReadMore();
    void openManualWithExtension(const std::string& extension);

    // Power box buttons.
    void logoTapped();
    void presetSaveTapped();
    void gearTapped();
    void meterTapped();
    void bookTapped() { openManualWithExtension({}); }
    void toggleUITheme();

    // Alternate frames: 0 normal, 1 advanced panel open, 2 small.
    void requestFrame(int altFrame);
    void toggleFrame();
    void assumeAltFrameScaleChanged(int altFrame, bool scaleChanged);
    // A random value for the parameter (returned, not applied).
    float generateRandomValueForParameter(const VLMParameter& p) const;

    // ---- views and window
    void viewDidMoveToWindow() override;
    void viewDidChangeBackingProperties() override;
    void addSketch();
    void addSketchWithFrameAppendViewScaleChanged(const vlm::kit::Rect& frame, bool append,
                                                  bool scaleChanged);
    // The power box's 62 x 62 square around the main sketch.
    vlm::kit::Rect sketchCell() const;
    void draw(vlm::kit::Canvas& c, const vlm::kit::Rect& dirty) override;

protected:
    // The HUD's frame in the power box (products with one).
    virtual vlm::kit::Rect hudFrame() const;
    // The numeric meter's frame in the power box (products with one).
    virtual vlm::kit::Rect numericMeterFrame() const;

private:
    void setConfig();
    void addPowerBox();
    void addClumpsView();
    void addPresetBar();
    void addPresetsDrawer();
    // The end of the presets drawer's fade-out.
    void presetsDrawerDidFadeOut();
    void addAndRegisterParameterControls();
    void addParameterControlsForClump(const VLMClump& clump, VLMClumpView& clumpView);
    void registerRangeControls(const std::vector<VLMParameterControl*>& added, VLMClumpView& clumpView);
    void addHudAndNumericMeter();
    void applyChannelLayoutRules();
    void applySnapshot(const VLMUndoSnapshot& s);
    void setPresetControlValue(float value);
    float presetControlValue() const;
    void setPresetDirty(bool dirty);
    // Whether the preset (kept within the presets' range) may be chosen in
    // this editor's channel layout.
    bool presetFitsLayout(std::int64_t index) const;
    // The index of the preset of that name, -1 for none.
    std::int64_t presetIndexForName(const std::string& name) const;
    void toggleFrameNow();
    void setBackingScaleOnViewRecursively(vlm::kit::View& view, double scale);
    VLMParameterControl* parameterControlAtWindowPoint(vlm::kit::Point p) const;
    void containingWindowDidResignKey();
    void containingWindowDidBecomeKey();
    // For a list indexed by value: every control named in entry i, with (value == i).
    void forEachNamedControl(const VLMPlist& byValue, float value,
                             const std::function<void(VLMParameterControl&, bool)>& apply) const;

    void parameterControlDidChangeInteractionState(VLMParameterControl&, int state,
                                                   const vlm::kit::Event* e) override;
    void parameterControlHasRequestedDocumentation(VLMParameterControl& control) override;
    // The preset selector's middle: the presets drawer opens or closes.
    void parameterControlDidTapMeaninglessly(VLMParameterControl& control) override;
    void parameterControlWantsToPerformStaticConversion(VLMParameterControl& control,
                                                        unsigned conversion) override;
    // The pop-up goes 10 right of and 20 above the control's origin (in the
    // main panel's coordinates, as the editor's), under the main panel so that
    // only the menu it opens is seen, and is clicked.
    void parameterControlWantsToDisplayModal(VLMParameterControl& control,
                                             std::shared_ptr<vlm::kit::PopUpButton> popUp) override;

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
    bool hasFocus_ = false;
    bool sketchCanBeAdded_ = false;
    VLMGenericUIDelegate* delegate_ = nullptr;
    VLMUndoRedoStack undoStack_{100, VLMUndoSnapshotsEqual};
    VLMSpeedLim advFlashLim_;
    std::shared_ptr<VLMEditorSketchFactory> sketchFactory_;
    std::shared_ptr<VLMEditorKeyboard> keyboard_;
    std::vector<std::uint64_t> windowObservers_;

    std::shared_ptr<VLMPowerBox> powerBox_;
    std::shared_ptr<VLMClumpsView> clumpsView_, advClumpsView_;
    std::shared_ptr<VLMClumpView> masterClump_;
    std::vector<std::shared_ptr<VLMParameterControl>> controls_;
    std::shared_ptr<VLMPresetBar> presetBar_;
    std::shared_ptr<VLMPresetsDrawer> presetsDrawer_;
    std::shared_ptr<VLMParameterControl> presetControl_;
    std::shared_ptr<VLMABControl> abControl_;
    std::shared_ptr<VLMSymbolButton> undoButton_, redoButton_;
    std::shared_ptr<VLMEditorSketch> sketch_;
    std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>> aux_;
    std::shared_ptr<VLMMeterButton> numericMeter_;
    std::shared_ptr<VLMHUDDisplay> hud_;
    vlm::kit::Control* focused_ = nullptr;
    vlm::kit::Control* wasFocused_ = nullptr;
    VLMParameterControl* lastRightClicked_ = nullptr;
};
