/*
 * Builds the plug-in editor and keeps its values in step with the host and the effect. Edits,
 * presets, A/B switches, conversions and undo all pass through notifyParameterUpdatedTo, which
 * restricts a value, tells the delegate and stores it in memoized_. Values from the effect arrive
 * once per frame through the viz ref and are compared with received_, the last ones taken. A
 * change of memoized_ schedules an undo snapshot. completeInterfaceSetup builds the views in a
 * fixed order and adds the sketch later by a delayed call. Delayed calls and observers capture the
 * editor, so the destructor must cancel them.
 */
#include "framework/editor/VLMGenericUI.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "framework/controls/VLMUITheme.h"
#include "framework/editor/VLMEditorSite.h"
#include "framework/editor/VLMKeyboardHandler.h"
#include "framework/editor/VLMPresetBar.h"
#include "framework/model/QKSketchTables.h"
#include "framework/model/VLMCLocale.h"
#include "framework/model/VLMProductTables.h"
#include "platform/kit/Canvas.h"
#include "platform/kit/Menu.h"
#include "platform/kit/Pasteboard.h"
#include "platform/kit/RunLoop.h"

namespace kit = vlm::kit;
using vlm::kit::Point;
using vlm::kit::Rect;
using vlm::kit::Size;

namespace {

// Power box width and preset bar height around the main panel.
constexpr double kPowerBoxWidth = 62, kPresetBarHeight = 30;

Rect toRect(const VLMRect& r) { return {r.x, r.y, r.width, r.height}; }
Rect toRect(const QKRect& r) { return {r.x, r.y, r.w, r.h}; }

// The preset selector's width in the preset bar.

bool inClumpOfType(const VLMParameterControl& c, VLMClumpType type) {
    return c.parameter().clump && c.parameter().clump->clumpType == type;
}

// Values differ unless their bit patterns agree, so a NaN that stays NaN is
// no change while a NaN against a number is.
bool differs(float a, float b) { return std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b); }

// Anything but an array counts as an empty list, so a value without an entry in a dims table dims
// nothing.
bool listContains(const VLMPlist& list, const std::string& name) {
    if (!list.isArray())
        return false;
    for (const VLMPlist& entry : list.arrayValue())
        if (entry.isString() && entry.stringValue() == name)
            return true;
    return false;
}

}  // namespace

// A description of 862 by 430 gives a main panel of 800 by 400, since the power box takes 62 of
// the width and the preset bar 30 of the height. For the advanced width the right edge of each
// clump counts: clumps ending at 210 and 370 need at least 370.
VLMEditorLayout VLMEditorLayout::forConfig(const VLMConfig& config) {
    VLMEditorLayout l;
    if (config.metadata) {
        // The description's size is the normal frame.
        l.W = config.metadata->width - kPowerBoxWidth;
        l.H = config.metadata->height - kPresetBarHeight;
    }
    // The advanced panel is as wide as its clumps reach.
    for (const VLMClump* c : config.clumpsOfType(VLMClumpType::Advanced))
        l.ADV = std::max(l.ADV, c->frame.x + c->frame.width);
    return l;
}

// With a main panel of 800 by 400 and an advanced width of 370, frame 1 is 1232 by 430 and the
// normal frame 862 by 430. Frame 2 has a fixed size, and any other number gets the normal one.
Size VLMEditorLayout::sizeForAltFrame(int altFrame) const {
    switch (altFrame) {
    case 1:
        return {W + kPowerBoxWidth + ADV, H + kPresetBarHeight};
    case 2:
        return {200, 200};
    default:
        return {W + kPowerBoxWidth, H + kPresetBarHeight};
    }
}

// layout_ and n_ are computed from config_, and the vectors are sized by n_, so the members must
// stay declared in that order. received_ starts at the largest float so that the first frame's
// values count as changed and reach their controls. An interaction state of 2 means not held; 0
// would freeze the value in snapshots.
VLMGenericUI::VLMGenericUI(const Rect& frame, VLMConfig config, unsigned chanIn, unsigned chanOut)
    : View(frame),
      config_(std::move(config)),
      layout_(VLMEditorLayout::forConfig(config_)),
      chanIn_(chanIn),
      chanOut_(chanOut),
      n_(static_cast<std::size_t>(std::max<std::int64_t>(config_.numParameters, 0))),
      received_(n_, std::numeric_limits<float>::max()),
      scratch_(n_, 0.0f),
      memoized_(n_, 0.0f),
      changed_(n_, false),
      interactionStates_(n_, 2) {
    // The frames move panels beyond the editor's edges (the advanced panel in
    // the normal frame, the main panel in the small one): nothing of them shows.
    layer()->setMasksToBounds(true);
    advFlashLim_.setTrailing(false);
    config_.enumerateParametersWithBlock([this](const VLMParameter* p, const VLMClump*) {
        if (p->pid < n_) {
            memoized_[p->pid] = p->initialValue;
            changed_[p->pid] = true;
        }
    });
    // This editor's own host layout: every layout-dependent value operation
    // of its controls, its presets and its configuration uses it, so editors
    // of instances with different layouts never decide for each other.
    config_.chanIn = chanIn_;
    config_.chanOut = chanOut_;
    // The handler receives this editor, so it is made only after the configuration has its channel
    // layout.
    keyboard_ = std::make_shared<VLMKeyboardHandler>(*this);
}

VLMGenericUI::~VLMGenericUI() {
    // Delayed calls are cancelled by target. Those of the flash limiter and of the gear run under
    // other targets than this editor and need their own cancelling.
    vlm::kit::RunLoop::main().cancelPreviousPerformRequests(this);
    vlm::kit::RunLoop::main().cancelPreviousPerformRequests(&advFlashLim_);
    // A gear flash still pending would reach a button that goes with the editor.
    if (powerBox_ && powerBox_->gear())
        vlm::kit::RunLoop::main().cancelPreviousPerformRequests(powerBox_->gear().get());
    // The observer blocks capture this editor and would be called after its end if they stayed
    // registered.
    auto& center = kit::NotificationCenter::defaultCenter();
    for (std::uint64_t id : windowObservers_)
        center.removeObserver(id);
    for (const auto& control : controls_)
        control->removeFromSuperview();
    // The sketch is shared and may outlive the editor in another owner's hands, so it must not
    // keep a pointer to it.
    if (sketch_)
        sketch_->setDelegate(nullptr);
}

// Writes the stored value only: neither the host, the undo stack nor the HUD hears of it. A pid
// out of range is ignored here and reads as 0 in the getter below.
void VLMGenericUI::setMemoizedPValueDirectly(std::int64_t pid, float value) {
    if (pid >= 0 && static_cast<std::size_t>(pid) < n_)
        memoized_[pid] = value;
}

float VLMGenericUI::getMemoizedPValueDirectly(std::int64_t pid) const {
    return pid >= 0 && static_cast<std::size_t>(pid) < n_ ? memoized_[pid] : 0.0f;
}

// Parameter 0 decides, cut to a whole number: 0.9 counts as off and 1 as on. Without parameters
// the answer is false.
bool VLMGenericUI::isProcessing() const { return n_ > 0 && static_cast<int>(memoized_[0]) != 0; }

void VLMGenericUI::completeInterfaceSetup() {
    setConfig();
    // The opening state becomes the first snapshot, which undo never goes
    // behind; until then undo and redo are off.
    potentiallySaveToUndoRedoStack();
    syncUndoRedoButtonsToStackState();
    applyChannelLayoutRules();
    // Blocks the sketch until addSketch runs at 0.5 s. The backing scale call below comes earlier,
    // at 0.35 s, and so only sets the layers' scales and builds no sketch.
    sketchCanBeAdded_ = false;
    addHudAndNumericMeter();
    auto& loop = kit::RunLoop::main();
    loop.performAfterDelay(this, "addSketch", 0.5, [this] { addSketch(); });
    loop.performAfterDelay(this, "viewDidChangeBackingProperties", 0.35,
                           [this] { viewDidChangeBackingProperties(); });
}

// The order matters: displaced controls are put straight into the clumps view, and the range pairs
// need the controls. The panels must therefore exist before the parameter controls are made.
void VLMGenericUI::setConfig() {
    addPowerBox();
    addClumpsView();
    addPresetBar();
    addAndRegisterParameterControls();
    addPresetsDrawer();
    // Both slots start as the current values plus preset 0. From here on each has n_ + 1 entries,
    // which restoreABStateSettings and the A/B switch index without a check.
    abState_ = 0;
    for (auto& slot : abValues_)
        copyValuesToPreset(memoized_, slot, 0);
}

void VLMGenericUI::addPowerBox() {
    if (powerBox_)
        return;
    // The box stands to the right of the main panel and spans the heights of the panel and the
    // preset bar together.
    powerBox_ = std::make_shared<VLMPowerBox>(
        Rect{layout_.W, 0, kPowerBoxWidth, layout_.H + kPresetBarHeight}, config_.hasAdvancedControls());
    powerBox_->create();
    powerBox_->setMetadata(config_.metadata);
    if (powerBox_->logo())
        powerBox_->logo()->setAction([this](kit::Control&) { logoTapped(); });
    if (powerBox_->gear())
        powerBox_->gear()->setAction([this](kit::Control&) { gearTapped(); });
    addSubview(powerBox_);
}

void VLMGenericUI::addClumpsView() {
    if (clumpsView_)
        return;
    // The y axis points up (hudFrame counts down from the top), so the preset bar at y 0 is at the
    // bottom and the panel starts 30 points above it.
    clumpsView_ = std::make_shared<VLMClumpsView>(Rect{0, kPresetBarHeight, layout_.W, layout_.H}, &config_);
    addSubview(clumpsView_);
}

void VLMGenericUI::addPresetBar() {
    if (presetBar_)
        return;
    presetBar_ = std::make_shared<VLMPresetBar>(Rect{0, 0, layout_.W, kPresetBarHeight}, config_.presets,
                                                config_.channelLayout());
    presetControl_ = presetBar_->presetControl();
    // A bar may come without a preset selector, and users of presetControl_ check for that. The
    // A/B control and the undo and redo buttons are used unchecked below, so the bar must have
    // made them.
    if (presetControl_) {
        presetControl_->setDelegate(this);
        presetControl_->setAction([this](kit::Control&) { presetUpdated(); });
    }
    abControl_ = presetBar_->ab();
    abControl_->setDelegate(this);
    undoButton_ = presetBar_->undo();
    redoButton_ = presetBar_->redo();
    undoButton_->setAction([this](kit::Control&) { undo(); });
    redoButton_->setAction([this](kit::Control&) { redo(); });
    addSubview(presetBar_);
}

void VLMGenericUI::addAndRegisterParameterControls() {
    if (!controls_.empty())
        return;
    controls_.reserve(n_);
    // Clump frames are relative to their panel, and control frames to their clump. Each clump view
    // is filled first and then added.
    for (const VLMClump* clump : config_.clumpsOfType(VLMClumpType::Main)) {
        auto view = std::make_shared<VLMClumpView>(toRect(clump->frame), clump);
        addParameterControlsForClump(*clump, *view);
        clumpsView_->addSubview(view);
    }
    if (config_.hasAdvancedControls()) {
        // Made before its clumps are filled, because displaced controls of an advanced clump go
        // into this panel directly.
        advClumpsView_ = std::make_shared<VLMClumpsView>(
            Rect{layout_.W + kPowerBoxWidth, 0, layout_.ADV, layout_.H + kPresetBarHeight}, &config_);
        advClumpsView_->setAdvanced(true);
        // The panel shows only within its frame: none of it in the small
        // frame, where its frame is empty.
        advClumpsView_->layer()->setMasksToBounds(true);
        for (const VLMClump* clump : config_.clumpsOfType(VLMClumpType::Advanced)) {
            auto view = std::make_shared<VLMClumpView>(toRect(clump->frame), clump);
            addParameterControlsForClump(*clump, *view);
            advClumpsView_->addSubview(view);
        }
        addSubview(advClumpsView_);
    }
    // Only the first master clump is used. Its view belongs to the editor and not to a panel, so
    // clumpViewWithCodename does not find it and a scope 1 switch, which dims the clumps of both
    // panels, leaves it bright.
    std::vector<const VLMClump*> masters = config_.clumpsOfType(VLMClumpType::Master);
    if (!masters.empty()) {
        masterClump_ = std::make_shared<VLMClumpView>(
            Rect{layout_.W, 0, kPowerBoxWidth, layout_.H + kPresetBarHeight}, masters.front());
        addParameterControlsForClump(*masters.front(), *masterClump_);
        addSubview(masterClump_);
    }
}

void VLMGenericUI::addParameterControlsForClump(const VLMClump& clump, VLMClumpView& clumpView) {
    std::vector<VLMParameterControl*> added;
    for (const VLMParameter* p : clump.parameters) {
        // A hidden parameter, one with an empty frame or one outside the value arrays gets no
        // control. A hidden one keeps its value through updateParameterFromSketchState.
        if (p->hidden || toRect(p->frame).isEmpty() || p->pid >= n_)
            continue;
        auto control = std::make_shared<VLMParameterControl>(toRect(p->frame), p, memoized_[p->pid],
                                                             config_.channelLayout());
        // Set for displaced controls too, whose superview is the panel: scope 2 dimming finds the
        // clump through this pointer.
        control->setClumpView(&clumpView);
        control->setDelegate(this);
        VLMParameterControl* raw = control.get();
        // The action holds a plain pointer. A shared one would make the control own itself and
        // never be freed; controls_ keeps it alive.
        control->setAction([this, raw](vlm::kit::Control&) { handleParameterControlUpdated(*raw); });
        if (!p->isDisplaced)
            clumpView.addSubview(control);
        else if (clump.clumpType == VLMClumpType::Advanced && advClumpsView_)
            advClumpsView_->addSubview(control);
        else
            clumpsView_->addSubview(control);
        added.push_back(raw);
        controls_.push_back(std::move(control));
    }
    // Runs once all controls of the clump exist, since a control may name a partner that comes
    // after it in the list.
    registerRangeControls(added, clumpView);
}

void VLMGenericUI::registerRangeControls(const std::vector<VLMParameterControl*>& added,
                                         VLMClumpView& clumpView) {
    for (VLMParameterControl* control : added) {
        const std::string& partnerName = control->parameter().rangeWith;
        VLMParameterControl* partner =
            partnerName.empty() ? nullptr : parameterControlWithCodename(partnerName);
        // One pair per two partners: when both name each other, the pair is
        // made from the high end (the low one is marked so in its range).
        if (!partner || partner->range() || control->range())
            continue;
        const VLMPlist& lowFlag = control->parameter().range.objectForKey("low");
        if (partner->parameter().rangeWith == control->parameter().codesafeName && !lowFlag.isNull() &&
            lowFlag.boolValue())
            continue;
        // The bar spans both controls and is centred in their height, one point up. Frames {10,
        // 50, 40, 20} and {60, 50, 40, 20} unite to {10, 50, 90, 20}, which gives {10, 54, 90,
        // 14}. Both frames must use the same coordinates, those of this clump view.
        Rect u = partner->frame().unionWith(control->frame());
        double t = std::min(14.0, u.size.height);
        Rect frame{u.origin.x, u.origin.y + (u.size.height - t) / 2 + 1, u.size.width, t};
        auto top = std::make_shared<VLMRangeControl>(
            frame, &control->parameter(), memoized_[control->parameter().pid], config_.channelLayout());
        auto under = std::make_shared<VLMRangeControl>(
            frame, &control->parameter(), memoized_[control->parameter().pid], config_.channelLayout());
        for (const auto& r : {top, under}) {
            r->setDelegate(this);
            r->setLow(partner);
            r->setHigh(control);
        }
        // Two views share the frame: the interactive one lies in front of the controls, the other
        // behind them. Only the front one is stored in the controls, so later updates through
        // range() address that one.
        top->setInteractive(true);
        under->setInteractive(false);
        control->setRange(top);
        partner->setRange(top);
        clumpView.addSubview(top);
        const auto& subs = clumpView.subviews();
        // Placed below the first subview, which puts it behind everything the clump view holds so
        // far.
        clumpView.addSubview(under, kit::View::Order::Below, subs.empty() ? nullptr : subs.front().get());
        top->updateRangeAnimated(false);
    }
}

void VLMGenericUI::addHudAndNumericMeter() {
    const VLMMetadata* m = config_.metadata;
    const kit::Color productColour =
        m ? kit::Color::rgb(m->color.red, m->color.green, m->color.blue, m->color.alpha)
          : kit::Color::white(0.5, 1);
    // The check for an existing meter keeps a second call from adding another one; the HUD below
    // has the same guard.
    if (m && m->numericMeter.isDictionary() && !numericMeter_) {
        Rect frame = numericMeterFrame();
        numericMeter_ =
            VLMSymbolButton::make<VLMMeterButton>(frame, std::string(), 12, kit::Color::white(1, 0.7));
        numericMeter_->setAction([this](kit::Control&) { meterTapped(); });
        const VLMPlist& tip = m->numericMeter.objectForKey("tooltip");
        if (tip.isString())
            numericMeter_->setToolTip(tip.stringValue());
        numericMeter_->setSuffixSize(10);
        Rect boxFrame = frame;
        boxFrame.origin.y += 2;
        // The shadow box is added first so that the meter lies over it.
        powerBox_->addSubview(std::make_shared<VLMInsetShadowBox>(boxFrame, productColour));
        powerBox_->addSubview(numericMeter_);
    }
    if (!config_.hud.empty() && !hud_) {
        // The HUD starts from the values in memoized_ and is told of later changes by
        // updateMemoizedValueForParameter.
        hud_ = std::make_shared<VLMHUDDisplay>(hudFrame(), config_.hud, memoized_);
        hud_->setDelegate(this);
        powerBox_->addSubview(std::make_shared<VLMInsetShadowBox>(hudFrame(), productColour));
        powerBox_->addSubview(hud_);
    }
}

Rect VLMGenericUI::numericMeterFrame() const { return {3, layout_.H + kPresetBarHeight - 158, 56, 23}; }

// With a main panel 400 high the HUD starts at y 270, or at 240 beside a meter. Its top is then at
// 269, just under the meter, which starts at 272.
Rect VLMGenericUI::hudFrame() const {
    // 160 points below the top; 30 lower where the numeric meter takes that place.
    double y = layout_.H + kPresetBarHeight - 160;
    if (config_.metadata && config_.metadata->numericMeter.isDictionary())
        y -= 30;
    return {6, y, 50, 29};
}

// A rule applies when its "map" pair equals the instance's inputs and outputs: [1, 2] fits 1 in
// and 2 out. Rules without two numbers in "map" or without "disabled" are skipped. The controls
// must exist already, so this follows setConfig.
void VLMGenericUI::applyChannelLayoutRules() {
    for (const auto& control : controls_) {
        const VLMPlist& rules = control->parameter().channelLayoutRules;
        if (!rules.isArray())
            continue;
        for (const VLMPlist& rule : rules.arrayValue()) {
            if (!rule.isDictionary())
                continue;
            const VLMPlist& map = rule.objectForKey("map");
            if (!map.isArray() || map.count() != 2 || !map[0].isNumber() || !map[1].isNumber())
                continue;
            if (map[0].doubleValue() != chanIn_ || map[1].doubleValue() != chanOut_)
                continue;
            if (rule.objectForKey("disabled").isNull())
                continue;
            // Its own key and a priority of 1000, against 10 for dims rules and 0 or 5 for clump
            // dimming, keep this apart from the dimmings that come and go with parameter values.
            control->setDimmedPriorityKey(true, 1000, "Absolute");
            control->setPreventInteraction(true);
            const VLMPlist& immutable = rule.objectForKey("immutable");
            if (immutable.isNumber()) {
                // A matching rule can also pin the control to a fixed value, which is then shown
                // at once.
                control->setImmutableFloatValue(immutable.floatValue());
                control->setFloatValue(immutable.floatValue());
            }
        }
    }
}

// Null is a normal answer here: hidden parameters have no control. The returned pointer stays
// owned by controls_.
VLMParameterControl* VLMGenericUI::parameterControlWithCodename(const std::string& name) const {
    for (const auto& c : controls_)
        if (c->parameter().codesafeName == name)
            return c.get();
    return nullptr;
}

VLMParameterControl* VLMGenericUI::parameterControlWithPid(unsigned pid) const {
    for (const auto& c : controls_)
        if (c->parameter().pid == pid)
            return c.get();
    return nullptr;
}

VLMClumpView* VLMGenericUI::clumpViewWithCodename(const std::string& name) const {
    // The advanced panel may be missing. The panels also hold displaced controls, range views and
    // sketch areas, so the cast picks out the clump views.
    for (const auto* panel : {clumpsView_.get(), advClumpsView_.get()}) {
        if (!panel)
            continue;
        for (const auto& sub : panel->subviews())
            if (auto* view = dynamic_cast<VLMClumpView*>(sub.get());
                view && view->clump().codesafeName == name)
                return view;
    }
    return nullptr;
}

// ---- value flow

void VLMGenericUI::notifyParameterUpdatedTo(const VLMParameter& p, float value) {
    // Restricting comes first so that the host and memoized_ get the same value, the host in its
    // own domain. The host hears a repeated value too; only updateMemoizedValueForParameter drops
    // repeats.
    float r = p.restrictValue(value, config_.channelLayout());
    // The host's domain: an Audio Unit view build warps the pids its host
    // holds warped (castValue maps them back on the way in); every other
    // build sends the value as it is.
    if (delegate_)
        delegate_->interfaceUpdatedParameterKeyedValue(*this, p.pid, p.reverseCastValue(r));
    updateMemoizedValueForParameter(r, p);
}

void VLMGenericUI::updateMemoizedValueForParameter(float value, const VLMParameter& p) {
    // A repeated value stops here, so it neither schedules a snapshot nor flashes the gear.
    if (p.pid >= n_ || value == memoized_[p.pid])
        return;
    memoized_[p.pid] = value;
    changed_[p.pid] = true;
    potentiallySaveToUndoRedoStack();
    if (hud_)
        hud_->updateWithParamsChanges(memoized_, changed_);
    // A change the user cannot see: flash the gear, at most five times a second.
    if (p.clump && p.clump->clumpType == VLMClumpType::Advanced && altFrame_ == 0 && powerBox_ &&
        powerBox_->gear()) {
        // The gear itself is the target of the delayed flash, which is why the destructor cancels
        // calls by that target. In frame 1 the advanced panel is in view, so only the normal frame
        // flashes.
        VLMSymbolButton* gear = powerBox_->gear().get();
        advFlashLim_.fireWithLimitTargetSelector(0.2, gear, "flash", [gear] { gear->flash(); });
    }
}

void VLMGenericUI::handleParameterControlUpdated(VLMParameterControl& control) {
    notifyParameterUpdatedTo(control.parameter(), control.floatValue());
    coupleRangePartner(control);
}

// Keeps the two ends of a range in order by pushing the other end along. With "max" and factor 1,
// a low end raised to 500 lifts a high end of 300 to 500. With "min" and factor 1, a high end
// lowered to 200 pulls a low end of 300 down to 200. A factor of 2 with "max" keeps the partner at
// least twice as large.
void VLMGenericUI::coupleRangePartner(VLMParameterControl& control) {
    const VLMPlist& range = control.parameter().range;
    VLMRangeControl* pair = control.range();
    if (!pair || !range.isDictionary())
        return;
    const VLMPlist& func = range.objectForKey("func");
    const VLMPlist& factor = range.objectForKey("factor");
    VLMParameterControl* other = pair->low() == &control ? pair->high() : pair->low();
    if (!other || other == &control || !func.isString() || !factor.isNumber())
        return;
    const VLMParameter& partner = other->parameter();
    const float was = getMemoizedPValueDirectly(partner.pid);
    const float pushed = factor.floatValue() * control.floatValue();
    // fmax and fmin return the number when the other operand is NaN, so a NaN on one side does not
    // spread to the partner.
    float now;
    if (func.stringValue() == "max")
        now = std::fmax(was, pushed);
    else if (func.stringValue() == "min")
        now = std::fmin(was, pushed);
    else
        return;
    // Typed values and arrow steps pass the sliders' limits: the pushed end
    // still stays a value its parameter can hold.
    now = std::clamp(now, partner.minValue, partner.maxValue);
    // Calls notifyParameterUpdatedTo and not handleParameterControlUpdated, so the push does not
    // couple back. The partner's control is not moved here; updateParameterFromSketchState sets it
    // when the value comes in with the states.
    if (differs(now, was))
        notifyParameterUpdatedTo(partner, now);
}

void VLMGenericUI::sketchHasUpdatedParameterStates(VLMEditorSketch& sketch, const VLMParameterState* states) {
    takeParameterStatesFromVizRef(sketch.getVizRef(), states);
}

void VLMGenericUI::takeParameterStatesFromVizRef(void* vizRef, const VLMParameterState* states) {
    // States are taken only once the delegate holds this very viz ref. Until then it is handed the
    // ref and the frame is skipped, as its values need not come from the effect. Without a
    // delegate nothing is taken.
    void* hostRef = delegate_ ? delegate_->interfaceWantsVizRef(*this) : nullptr;
    if (hostRef != vizRef) {
        if (delegate_)
            delegate_->interfaceHasReadiedVizRef(*this, vizRef);
        return;
    }
    // The comparison is with received_, not memoized_. After a drag from 0.5 to 0.7, a frame still
    // reporting 0.5 equals the last received value and is ignored, so the control does not jump
    // back.
    for (unsigned pid = 0; pid < n_; ++pid)
        if (differs(states[pid].value, received_[pid]))
            updateParameterFromSketchState(pid, states[pid]);
    // Counted after the loop, so the whole first frame runs with a count of 0 and is recognised as
    // the opening one.
    ++receivedUpdates_;
}

void VLMGenericUI::updateParameterFromSketchState(unsigned pid, const VLMParameterState& state) {
    if (pid >= n_)
        return;
    // The old value is saved before it is overwritten, because the side effects need to know what
    // the parameter changed from.
    float was = received_[pid];
    received_[pid] = state.value;
    VLMParameterControl* control = parameterControlWithPid(pid);
    if (!control) {
        // A parameter without a control (hidden) still keeps the editor's
        // value current, so undo and A/B never write a stale value back.
        if (const VLMParameter* p = config_.parameterForPid(pid))
            updateMemoizedValueForParameter(state.value, *p);
        return;
    }
    // The control is set before the side effects run, since those redraw the range bar between the
    // two controls.
    control->setFloatValue(state.value);
    updateMemoizedValueForParameter(state.value, control->parameter());
    handleSideEffectsOfUpdatedControl(*control, state.value, was);
}

void VLMGenericUI::handleSideEffectsOfUpdatedControl(VLMParameterControl& control, float value, float was) {
    const VLMParameter& p = control.parameter();
    // Cut to a whole number, so 0.4 counts as off.
    bool off = static_cast<int>(value) == 0;
    // A scope 1 parameter switches the clumps of both panels, at priority 0. A scope 2 parameter
    // switches only the clump its control belongs to, at priority 5.
    if (p.scope == 1) {
        for (const auto* panel : {clumpsView_.get(), advClumpsView_.get()})
            if (panel)
                for (const auto& sub : panel->subviews())
                    if (auto* view = dynamic_cast<VLMClumpView*>(sub.get()))
                        view->setDimmedPriority(off, 0);
    } else if (p.scope == 2) {
        if (auto* view = dynamic_cast<VLMClumpView*>(control.clumpView()))
            view->setDimmedPriority(off, 5);
    }
    if (p.dims.isDictionary()) {
        // The table is keyed by the value as a number. Every control is visited and told on or off
        // under this parameter's key: when the value goes from 1 to 2, controls listed only under
        // 1 are released.
        const VLMPlist& dimmed = p.dims.objectForKey(VLMPlist(value));
        for (const auto& c : controls_)
            c->setDimmedPriorityKey(listContains(dimmed, c->parameter().codesafeName), 10, p.codesafeName);
    }
    // Disables and hides touch only the controls they name; a name listed
    // under several values ends with the decision of its last entry.
    forEachNamedControl(p.disables, value, [](VLMParameterControl& c, bool on) {
        c.setPreventInteraction(on);
        if (c.range())
            c.range()->setPreventInteraction(on);
    });
    forEachNamedControl(p.hides, value, [](VLMParameterControl& c, bool on) { c.setHidden(on); });
    auto& loop = kit::RunLoop::main();
    // Restarting the delay makes the many changes of one preset end in a single check, half a
    // second after the last.
    loop.cancelPreviousPerformRequests(this, "checkPresetDirtyState");
    loop.performAfterDelay(this, "checkPresetDirtyState", 0.5, [this] { checkPresetDirtyState(); });
    if (control.range())
        control.range()->updateRangeAnimated(true);
    // Links follow a switch back to 0 after the opening frame.
    if (receivedUpdates_ > 0 && value == 0 && differs(value, was) && p.links.isArray())
        for (const VLMPlist& link : p.links.arrayValue())
            if (link.isArray() && link.count() > 0 && link[0].isString())
                if (VLMParameterControl* linked = parameterControlWithCodename(link[0].stringValue()))
                    propagateLinkForPid(linked->parameter().pid, true);
}

// Entry i holds the names for the value i. With [["A"], ["B"]] and the value 1, A is told off and
// B on. With [["A"], ["A"]] and the value 0, A ends off because its second entry comes later. A
// value between whole numbers, such as 0.5, turns all of them off.
void VLMGenericUI::forEachNamedControl(const VLMPlist& byValue, float value,
                                       const std::function<void(VLMParameterControl&, bool)>& apply) const {
    if (!byValue.isArray())
        return;
    for (std::size_t i = 0; i < byValue.count(); ++i) {
        const VLMPlist& names = byValue[i];
        if (!names.isArray())
            continue;
        for (const VLMPlist& name : names.arrayValue())
            if (name.isString())
                if (VLMParameterControl* c = parameterControlWithCodename(name.stringValue()))
                    apply(*c, value == static_cast<float>(i));
    }
}

void VLMGenericUI::propagateLinkForPid(unsigned, bool) {}

void VLMGenericUI::setParameterValuePairs(const std::vector<std::pair<std::string, float>>& pairs) {
    // Names are looked up in the configuration, so parameters without a control are set too.
    // Unknown names are skipped and the rest still apply.
    for (const auto& [name, value] : pairs)
        if (const VLMParameter* p = config_.parameterForCodename(name))
            notifyParameterUpdatedTo(*p, value);
}

void VLMGenericUI::resetInitialValues() {
    // Goes through the controls, so parameters without one keep their values.
    for (const auto& c : controls_)
        notifyParameterUpdatedTo(c->parameter(), c->parameter().initialValue);
}

// ---- presets

float VLMGenericUI::presetControlValue() const {
    return presetControl_ ? presetControl_->floatValue() : 0.0f;
}

// Moves the selector only. Whoever wants the preset's values applied must call presetUpdated
// afterwards.
void VLMGenericUI::setPresetControlValue(float value) {
    if (presetControl_)
        presetControl_->setFloatValue(value);
}

void VLMGenericUI::presetUpdated() {
    const float selected = presetControlValue();
    VLMPlist values = PresetIndexToPresetValues(static_cast<std::int32_t>(selected));
    if (values.isArray()) {
        // pid counts parameters and k counts preset entries, and a wildcard takes no entry. With
        // pid 1 as the wildcard, entry 0 belongs to pid 0 and entry 1 to pid 2.
        // checkPresetDirtyState must count in the same way.
        std::size_t k = 0;
        for (std::size_t pid = 0; pid < n_; ++pid) {
            const VLMParameter* p = config_.parameterForPid(static_cast<std::int64_t>(pid));
            if (!p || p->presetWildcard)
                continue;
            // "x" (or a missing entry) leaves the parameter as it is.
            if (k < values.count() && values[k].isNumber())
                notifyParameterUpdatedTo(*p, values[k].floatValue());
            ++k;
        }
    }
    // With the presets drawer open the focus is left alone.
    if (!presetsDrawer_ || !presetsDrawer_->visible())
        bringParameterControlIntoFocus(presetControl_.get());
    // The host hears the preset's name after its values. It is told even when the index has no
    // value list and nothing was sent.
    notifyPresetChange(selected);
}

void VLMGenericUI::checkPresetDirtyState() {
    VLMPlist values = PresetIndexToPresetValues(static_cast<std::int32_t>(presetControlValue()));
    // A selection without a value list counts as changed. The loop stops at the first parameter
    // that does not match.
    bool matches = values.isArray();
    std::size_t k = 0;
    for (std::size_t pid = 0; pid < n_ && matches; ++pid) {
        const VLMParameter* p = config_.parameterForPid(static_cast<std::int64_t>(pid));
        if (!p || p->presetWildcard)
            continue;
        if (k >= values.count())
            matches = false;
        else if (values[k].isNumber())
            // As the preset sent it (restricted for this layout) and as the
            // parameter holds it (rounded to the fine step, clamped): a
            // preset value outside the range, which the host clamps, still
            // matches.
            matches = p->normalizeFloatValueGranularity(
                          p->restrictValue(values[k].floatValue(), config_.channelLayout()),
                          VLMGranularityType::Fine) ==
                      p->normalizeFloatValueGranularity(memoized_[pid], VLMGranularityType::Fine);
        else
            matches = values[k].isString() && values[k].stringValue() == "x";
        ++k;
    }
    // The lengths must agree as well: with three parameters that take entries, a preset of two or
    // of four entries counts as changed.
    setPresetDirty(!(matches && k == values.count()));
}

bool VLMGenericUI::presetDirty() const { return presetBar_ && presetBar_->dirty(); }

void VLMGenericUI::setPresetDirty(bool dirty) {
    if (presetBar_)
        presetBar_->setDirty(dirty);
}

// Shows the preset without applying it, so restored values are not overwritten by the preset's
// own.
void VLMGenericUI::lastSavedPresetWasKeyed(std::int64_t index) {
    setPresetControlValue(static_cast<float>(index));
}

std::int64_t VLMGenericUI::presetIndexForName(const std::string& name) const {
    return config_.presets ? VLMPresetIndexForName(*config_.presets, name).value_or(-1) : -1;
}

void VLMGenericUI::lastSavedPresetWasNamed(const std::string& name) {
    // A name of no preset (saved by another version, say) selects nothing, as
    // does a name the product reads as "keep the preset shown".
    const std::int64_t index = presetIndexForName(name);
    if (PresetIsSelectedByName(index))
        lastSavedPresetWasKeyed(index);
}

void VLMGenericUI::notifyPresetChange(float value) {
    // The host hears the index's low 32 bits as an unsigned number: -1 is
    // 4294967295, and any index outside the presets is named "N/A".
    std::int64_t index =
        std::isfinite(value) && std::fabs(value) < 4e9f ? static_cast<std::int64_t>(value) : -1;
    const std::uint32_t pid = static_cast<std::uint32_t>(index);
    std::string name = "N/A";
    if (config_.presets && pid < config_.presets->stringValues.size())
        name = config_.presets->stringValues[pid];
    if (delegate_)
        delegate_->interfaceDidUpdateCurrentPresetToValueNamed(*this, name, pid);
}

// Without a preset table there is nothing to restrict and every index fits.
bool VLMGenericUI::presetFitsLayout(std::int64_t index) const {
    const VLMParameter* presets = config_.presets;
    return !presets ||
           presets->fitsChannelRestrictions(
               presets->normalizeFloatValueGranularity(static_cast<float>(index), VLMGranularityType::Fine),
               config_.channelLayout());
}

bool VLMGenericUI::requestPresetKeyed(std::int64_t index) {
    // Refused before the selector moves, so false means that nothing has changed.
    // requestPresetNamed works the same way and also refuses unknown names.
    if (!presetFitsLayout(index))
        return false;
    lastSavedPresetWasKeyed(index);
    presetUpdated();
    return true;
}

bool VLMGenericUI::requestPresetNamed(const std::string& name) {
    const std::int64_t index = presetIndexForName(name);
    if (index < 0 || !presetFitsLayout(index))
        return false;
    lastSavedPresetWasNamed(name);
    presetUpdated();
    return true;
}

void VLMGenericUI::parameterControlWantsToDisplayModal(VLMParameterControl& control,
                                                       std::shared_ptr<kit::PopUpButton> popUp) {
    if (!popUp || !clumpsView_)
        return;
    // Adds up the origins from the control outwards to reach editor coordinates. A control at {5,
    // 6} in a clump at {100, 50} of the panel at {0, 30} puts the button at {115, 106}, including
    // the offset of 10 and 20.
    kit::Point at = control.frame().origin;
    if (control.clumpView()) {
        at.x += control.clumpView()->frame().minX();
        at.y += control.clumpView()->frame().minY();
    }
    at.x += clumpsView_->frame().minX() + 10;
    at.y += clumpsView_->frame().minY() + 20;
    popUp->setFrameOrigin(at);
    // The button itself lies behind the panel; the click below opens it.
    addSubview(popUp, kit::View::Order::Below, clumpsView_.get());
    popUp->performClick();
}

// ---- static conversions and the HUD

void VLMGenericUI::parameterControlWantsToPerformStaticConversion(VLMParameterControl&, unsigned conversion) {
    // The conversion may rewrite any of the values, so it works on a full copy. Without a sketch
    // the copy stays equal to memoized_ and applyScratchValues sends nothing.
    scratch_ = memoized_;
    if (sketch_)
        sketch_->performParameterConversionWithValues(conversion, scratch_.data());
    applyScratchValues();
}

void VLMGenericUI::applyScratchValues() {
    for (std::size_t pid = 0; pid < n_; ++pid) {
        if (!differs(scratch_[pid], memoized_[pid]))
            continue;
        const VLMParameter* p = config_.parameterForPid(static_cast<std::int64_t>(pid));
        if (!p)
            continue;
        VLMParameterControl* control = parameterControlWithCodename(p->codesafeName);
        // A conversion does not change a parameter whose control is disabled. One without a
        // control is set like the others.
        if (control && control->primaryControl() && control->primaryControl()->isDisabled())
            continue;
        notifyParameterUpdatedTo(*p, scratch_[pid]);
    }
}

void VLMGenericUI::hudWantsToUpdatePid(VLMHUDDisplay&, unsigned pid) {
    const VLMParameter* p = config_.parameterForPid(pid);
    if (!p)
        return;
    // Several indicators may name the same pid. Each then works on the value that the one before
    // it left, as memoized_ is read anew every time.
    for (const VLMHUDIndicator& indicator : config_.hud)
        if (static_cast<unsigned>(indicator.pid) == pid)
            notifyParameterUpdatedTo(*p, indicator.valueAfterTap(getMemoizedPValueDirectly(pid)));
}

// ---- interaction states

void VLMGenericUI::parameterControlDidChangeInteractionState(VLMParameterControl& control, int state,
                                                             const vlm::kit::Event* e) {
    // A number typed halfway must not be completed after the mouse has been used.
    if (keyboard_)
        keyboard_->clearNumberBuffer();
    // The preset selector is no host parameter: it only takes the focus.
    if (&control == presetControl_.get()) {
        if (state == 0)
            bringParameterControlIntoFocus(&control);
        return;
    }
    // The state is kept whether or not the host takes gestures: a snapshot
    // never records a value in the middle of a drag.
    unsigned pid = control.parameter().pid;
    if (pid < n_)
        interactionStates_[pid] = state;
    // State 0 begins a drag, 1 ends it and 2 is a single step without a hold. Only the beginning
    // takes the focus.
    switch (state) {
    case 0:
        if (delegate_)
            delegate_->interfaceBeganInteractionWithParameterKeyed(*this, pid, e);
        bringParameterControlIntoFocus(&control);
        break;
    case 1:
        if (delegate_)
            delegate_->interfaceEndedInteractionWithParameterKeyed(*this, pid);
        // Snapshots taken during the drag kept the old value of this control, so its release has
        // to schedule one that records the new value.
        potentiallySaveToUndoRedoStack();
        break;
    case 2:
        if (delegate_)
            delegate_->interfaceDiscretelyInteractedWithParameterKeyed(*this, pid);
        break;
    default:
        break;
    }
}

// ---- undo/redo

void VLMGenericUI::potentiallySaveToUndoRedoStack() {
    auto& loop = vlm::kit::RunLoop::main();
    // Every change restarts the half second, so a burst of changes becomes one snapshot. While the
    // stack is locked a waiting snapshot is dropped and none is scheduled.
    loop.cancelPreviousPerformRequests(this, "saveParametersToUndoRedoStack");
    if (undoStack_.locks == 0)
        loop.performAfterDelay(this, "saveParametersToUndoRedoStack", 0.5,
                               [this] { saveParametersToUndoRedoStack(); });
}

void VLMGenericUI::saveParametersToUndoRedoStack() {
    // Points into the stack, so it is read only before pushNew changes the stack.
    const VLMUndoSnapshot* current = undoStack_.currentValues();
    VLMUndoSnapshot s;
    s.values.resize(n_);
    for (std::size_t pid = 0; pid < n_; ++pid) {
        // A control still held keeps its last recorded value.
        bool held = interactionStates_[pid] == 0 && current && pid < current->values.size();
        // While pid 3 is dragged from 0.2 to 0.6 and the host moves pid 5, the snapshot holds 0.2
        // for pid 3 and the new value for pid 5. Without an earlier snapshot the current value is
        // taken.
        s.values[pid] = held ? current->values[pid] : memoized_[pid];
    }
    s.ab = static_cast<unsigned>(abState_);
    undoStack_.pushNew(std::move(s));
    syncUndoRedoButtonsToStackState();
}

void VLMGenericUI::syncUndoRedoButtonsToStackState() {
    if (undoButton_)
        undoButton_->setButtonEnabled(undoStack_.canUndo());
    if (redoButton_)
        redoButton_->setButtonEnabled(undoStack_.canRedo());
}

bool VLMGenericUI::undo() {
    std::optional<VLMUndoSnapshot> s = undoStack_.undo();
    // The stack has already moved, so the buttons are updated first, and also when there was
    // nothing to undo.
    syncUndoRedoButtonsToStackState();
    if (s)
        applySnapshot(*s);
    return s.has_value();
}

bool VLMGenericUI::redo() {
    std::optional<VLMUndoSnapshot> s = undoStack_.redo();
    syncUndoRedoButtonsToStackState();
    if (s)
        applySnapshot(*s);
    return s.has_value();
}

void VLMGenericUI::applySnapshot(const VLMUndoSnapshot& s) {
    // The lock keeps the values sent here from scheduling a snapshot of their own, which would
    // record the undo as a new edit. When the same values later return from the effect they equal
    // memoized_ and schedule nothing either.
    undoStack_.locks = 1;
    for (std::size_t pid = 0; pid < s.values.size() && pid < n_; ++pid)
        if (const VLMParameter* p = config_.parameterForPid(static_cast<std::int64_t>(pid)))
            notifyParameterUpdatedTo(*p, s.values[pid]);
    undoRedoABState(static_cast<int>(s.ab));
    undoStack_.locks = 0;
}

void VLMGenericUI::undoRedoABState(int slot) {
    // Only the slots 0 and 1 exist, and a snapshot of the slot already in use changes nothing.
    if (slot == abState_ || (slot != 0 && slot != 1))
        return;
    abState_ = slot;
    if (abControl_)
        abControl_->updatePositionAnimated(slot, false);
    // The host keeps the slot not in use: after undoing a switch that is the
    // other one again, so it hears that slot's settings once more.
    if (delegate_)
        delegate_->interfaceWantsToSaveAlternateState(*this, 1 - slot,
                                                      VLMABSettingsText(abValues_[1 - slot]));
}

// ---- A/B

std::string VLMABSettingsText(const std::vector<float>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ';';
        // Round to 7 significant digits first, then write the rounded number
        // in positional form with as many decimals as those digits need.
        double r = VLMParseNumberC(VLMFormatNumberC("%.7g", values[i]));
        // Zero has no logarithm and infinities and NaN have no digits to count, so they are
        // written before the exponent is taken. A negative zero becomes "0".
        if (r == 0 || !std::isfinite(r)) {
            text += r == 0 ? "0" : VLMFormatNumberC("%g", r);
            continue;
        }
        // Seven significant digits need 6 - exponent decimals. 1234.5678 rounds to 1234.568, has
        // exponent 3 and gets three decimals. 0.1 has exponent -1, is written with seven as
        // 0.1000000 and then trimmed to 0.1. 12345678 rounds to 12345680 and gets none.
        int exponent = static_cast<int>(std::floor(std::log10(std::fabs(r))));
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", std::max(0, 6 - exponent));
        std::string s = VLMFormatNumberC(format, r);
        // Zeros are trimmed only behind a decimal point; otherwise 100 would shrink to 1.
        if (s.find('.') != std::string::npos) {
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.')
                s.pop_back();
        }
        text += s;
    }
    return text;
}

float VLMABSettingsNumber(const std::string& text) { return static_cast<float>(VLMParseNumberC(text)); }

void VLMGenericUI::copyValuesToPreset(const std::vector<float>& from, std::vector<float>& to,
                                      float preset) const {
    // The result has exactly n_ + 1 entries: the values, padded with 0 if the source is shorter,
    // and the preset at index n_.
    to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), n_)));
    to.resize(n_, 0.0f);
    to.push_back(preset);
}

void VLMGenericUI::restoreABStateSettings(int slot, const std::string& settings) {
    if (slot != 0 && slot != 1)
        return;
    std::vector<float>& stored = abValues_[slot];
    std::size_t i = 0, start = 0;
    // With two parameters, "0.5;1;2" gives the values 0.5 and 1 and the preset 2. Further
    // components are ignored, and entries without a component keep what the slot held. The test on
    // start admits an empty last component after a closing ";".
    while (i <= n_ && start <= settings.size()) {
        std::size_t end = settings.find(';', start);
        std::string component =
            settings.substr(start, end == std::string::npos ? std::string::npos : end - start);
        float v = VLMABSettingsNumber(component);
        // Saved text is outside input: each value is made valid for its
        // parameter (NaN becomes the minimum) before it is stored.
        if (i < n_) {
            if (const VLMParameter* p = config_.parameterForPid(static_cast<std::int64_t>(i)))
                v = p->normalizeFloatValueGranularity(v, VLMGranularityType::Fine);
        } else if (!std::isfinite(v)) {
            // The last entry is the preset, which has no parameter to make it valid. It must be
            // finite because the A/B switch converts it to an integer.
            v = 0;
        }
        stored[i++] = v;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The saved text belongs to the slot that was not in use, so the editor is now in the other
    // one.
    abState_ = 1 - slot;
    if (abControl_)
        abControl_->updatePositionAnimated(abState_, false);
    // The slot is part of a snapshot, so the restored one has to be recorded.
    potentiallySaveToUndoRedoStack();
}

void VLMGenericUI::abControlChangeTriggeredByButton(VLMABControl&, int button) {
    const int old = abState_;
    const float preset = presetControlValue();
    // The slot being left takes the current values first; edits since the last switch exist only
    // in memoized_.
    copyValuesToPreset(memoized_, abValues_[old], preset);
    // Button 2 copies the current settings into the other slot before switching to it. The two are
    // then equal, so the loop below sends nothing. Any other button just switches.
    if (button == 2)
        abValues_[1 - old] = abValues_[old];
    abState_ = 1 - old;
    if (abControl_)
        abControl_->updatePositionAnimated(abState_, button == 2);
    // Copied before the loop, which changes memoized_ to the new slot's values.
    std::vector<float> left(memoized_.begin(), memoized_.end());
    left.push_back(preset);
    const std::vector<float>& now = abValues_[abState_];
    for (std::size_t pid = 0; pid < n_; ++pid)
        if (differs(now[pid], memoized_[pid]))
            if (const VLMParameter* p = config_.parameterForPid(static_cast<std::int64_t>(pid)))
                notifyParameterUpdatedTo(*p, now[pid]);
    const float slotPreset = now[n_];
    // The selector and the host learn the slot's preset, but presetUpdated is not called: it would
    // replace the slot's edited values with the preset's own.
    lastSavedPresetWasKeyed(static_cast<std::int64_t>(slotPreset));
    notifyPresetChange(slotPreset);
    bringParameterControlIntoFocus(abControl_.get());
    if (delegate_)
        delegate_->interfaceWantsToSaveAlternateState(*this, old, VLMABSettingsText(left));
}

// ---- sketch, backing scale, window

Rect VLMGenericUI::sketchCell() const {
    if (QK_SketchCount == 0)
        return {0, 0, kPowerBoxWidth, kPowerBoxWidth};
    const QKRect& main = QK_Sketches[0].outer;
    // A square as wide as the power box, centred on the height of the first row. A row at y 100
    // with height 50 gives a cell at y 94. Without rows the cell sits at the origin.
    return {0, main.y - (kPowerBoxWidth - main.h) / 2, kPowerBoxWidth, kPowerBoxWidth};
}

void VLMGenericUI::addSketch() {
    sketchCanBeAdded_ = true;
    // Not appended here: the sketch must be made transparent before it goes into the power box, or
    // it would show before it fades in.
    addSketchWithFrameAppendViewScaleChanged(sketchCell(), false, false);
    if (!sketch_ || !powerBox_)
        return;
    // The sketch fades into the power box.
    sketch_->setAlphaValue(0);
    powerBox_->addSubview(sketch_);
    kit::Transaction::run([this] { sketch_->setAlphaValue(1, true); }, 1.0);
}

void VLMGenericUI::addSketchWithFrameAppendViewScaleChanged(const Rect& frame, bool append,
                                                            bool scaleChanged) {
    if (!sketchCanBeAdded_)
        return;
    if (sketch_) {
        // An existing sketch is kept when neither the scale nor the frame has changed.
        if (!scaleChanged && sketch_->frame() == frame)
            return;
        sketch_->removeFromSuperview();
        // Another owner may still hold the old sketch, so its frames must no longer reach the
        // editor.
        sketch_->setDelegate(nullptr);
        for (const auto& a : aux_)
            a->removeFromSuperview();
        // The auxiliary views draw from the main sketch's state, so they are let go before the
        // sketch that owns it.
        aux_.clear();
        sketch_.reset();
    }
    VLMEditorSketchSetup setup;
    setup.config = &config_;
    if (delegate_)
        delegate_->interfaceWantsSampleRateMaxFrames(*this, &setup.sampleRate, &setup.maxFrames);
    setup.scale = backingScaleFactor();
    setup.chanIn = chanIn_;
    setup.chanOut = chanOut_;
    setup.paramCount = static_cast<unsigned>(n_);
    // The old sketch is already gone at this point, so without a factory or rows the editor goes
    // on without one.
    if (!sketchFactory_ || QK_SketchCount == 0)
        return;
    sketch_ = sketchFactory_->makeSketch(toRect(QK_Sketches[0].outer), setup);
    if (!sketch_)
        return;
    sketch_->setDelegate(this);
    // All auxiliary views and the host share this one address. It changes with every rebuilt
    // sketch, so the host must be told again each time.
    void* vizRef = sketch_->getVizRef();
    for (unsigned row = 1; row < QK_SketchCount; ++row) {
        const QKSketch& sketchRow = QK_Sketches[row];
        auto a = sketchFactory_->makeAuxiliarySketch(toRect(sketchRow.outer), sketchRow, vizRef, setup);
        if (!a)
            continue;
        kit::View* panel = sketchRow.advanced ? advClumpsView_.get() : clumpsView_.get();
        if (panel) {
            const auto& subs = panel->subviews();
            // Placed behind the first subview, so the clumps and their controls stay in front.
            panel->addSubview(a, kit::View::Order::Below, subs.empty() ? nullptr : subs.front().get());
        }
        aux_.push_back(std::move(a));
    }
    sketch_->setAuxiliarySketches(aux_);
    setNeedsDisplay();
    // The host gets the address only after the sketch has all its auxiliary views.
    if (delegate_)
        delegate_->interfaceHasReadiedVizRef(*this, vizRef);
    sketch_->setNumericMeter(numericMeter_.get());
    if (append && powerBox_)
        powerBox_->addSubview(sketch_);
}

namespace {
void setBackingScaleOnLayerRecursively(kit::Layer* layer, double scale) {
    if (!layer)
        return;
    layer->setContentsScale(scale);
    for (const auto& sub : layer->sublayers())
        setBackingScaleOnLayerRecursively(sub.get(), scale);
}
}  // namespace

void VLMGenericUI::setBackingScaleOnViewRecursively(kit::View& view, double scale) {
    // Views are followed only down to the first one with a layer; from there the recursion over
    // its sublayers takes over.
    if (view.wantsLayer()) {
        setBackingScaleOnLayerRecursively(view.layer().get(), scale);
        return;
    }
    for (const auto& sub : view.subviews())
        setBackingScaleOnViewRecursively(*sub, scale);
}

void VLMGenericUI::viewDidChangeBackingProperties() {
    const double scale = backingScaleFactor();
    kit::Transaction::run([&] { setBackingScaleOnViewRecursively(*this, scale); }, std::nullopt, true);
    // The scale is fixed in the setup a sketch is made with, so a new scale needs a new sketch
    // even in the same frame. Before addSketch has run, the call does nothing.
    addSketchWithFrameAppendViewScaleChanged(sketchCell(), true, true);
}

void VLMGenericUI::viewDidMoveToWindow() {
    kit::Window* w = window();
    if (!w)
        return;
    auto& center = kit::NotificationCenter::defaultCenter();
    // The observers are tied to one window. Without removing them, a move to another window would
    // leave two sets reporting.
    for (std::uint64_t id : windowObservers_)
        center.removeObserver(id);
    windowObservers_.clear();
    for (const char* name : {kit::Window::DidResignMainNotification, kit::Window::DidResignKeyNotification})
        windowObservers_.push_back(
            center.addObserver(this, name, w, [this](const auto&) { containingWindowDidResignKey(); }));
    for (const char* name : {kit::Window::DidBecomeKeyNotification, kit::Window::DidBecomeMainNotification})
        windowObservers_.push_back(
            center.addObserver(this, name, w, [this](const auto&) { containingWindowDidBecomeKey(); }));
    w->makeFirstResponder(this);
}

void VLMGenericUI::draw(vlm::kit::Canvas& c, const Rect&) {
    c.setFillColor(VLMUITheme::theme().backgroundPattern());
    c.fillRect(bounds());
    // The first row is the main sketch, which draws itself, so entry i belongs to row i + 1.
    // Saving and restoring around each move lets every background start from the editor's own
    // origin.
    for (std::size_t i = 0; i < aux_.size() && i + 1 < QK_SketchCount; ++i) {
        const QKSketch& row = QK_Sketches[i + 1];
        c.save();
        c.translate(row.outer.x, row.outer.y + (row.advanced ? 40 : kPresetBarHeight));
        aux_[i]->backgroundDrawWithContext(c);
        c.restore();
    }
}

// ---- focus and keys

void VLMGenericUI::keyDown(const kit::Event& e) {
    // The handler is offered the key first; what it does not take goes up the usual way.
    // performKeyEquivalent follows the same rule.
    if (keyboard_ && keyboard_->handleKeyDownEvent(e))
        return;
    View::keyDown(e);
}

bool VLMGenericUI::performKeyEquivalent(const kit::Event& e) {
    if (keyboard_ && keyboard_->handlePerformKeyEquivalent(e))
        return true;
    return View::performKeyEquivalent(e);
}

void VLMGenericUI::flagsChanged(const kit::Event& e) {
    if (keyboard_)
        keyboard_->handleFlagsChangedWindow(e, window());
}

void VLMGenericUI::containingWindowDidResignKey() { setHasFocus(false); }

void VLMGenericUI::containingWindowDidBecomeKey() {
    setHasFocus(true);
    if (window())
        window()->makeFirstResponder(this);
    auto& loop = kit::RunLoop::main();
    // The first responder is claimed at once and again after half a second, in case another view
    // takes it while the window comes forward. A second notification restarts the wait.
    loop.cancelPreviousPerformRequests(this, "ensureFirstResponder");
    loop.performAfterDelay(this, "ensureFirstResponder", 0.5, [this] { ensureFirstResponder(); });
}

void VLMGenericUI::ensureFirstResponder() {
    // The window may have lost the focus during the delay, and then nothing is claimed.
    if (hasFocus_ && window())
        window()->makeFirstResponder(this);
}

void VLMGenericUI::setHasFocus(bool focus) {
    // A window resigns (and becomes) key and main at once: the second
    // notification must not forget the control to give the focus back to.
    if (focus == hasFocus_)
        return;
    hasFocus_ = focus;
    if (powerBox_ && powerBox_->logoStamp())
        powerBox_->logoStamp()->layer()->setOpacity(focus ? 1.0 : 0.5);
    if (!focus) {
        // Remembered before the next call, which clears focused_.
        wasFocused_ = focused_;
        bringParameterControlIntoFocus(nullptr);
        return;
    }
    if (!wasFocused_)
        return;
    auto* control = dynamic_cast<VLMParameterControl*>(wasFocused_);
    // Focusing an advanced control asks for frame 1, so merely returning to the window would open
    // the advanced panel. In the normal frame such a control is therefore not focused again.
    if (control && inClumpOfType(*control, VLMClumpType::Advanced) && altFrame_ == 0)
        return;
    bringParameterControlIntoFocus(wasFocused_);
}

void VLMGenericUI::bringParameterControlIntoFocus(kit::Control* control) {
    // A control of the master clump does not take the focus, and the one focused before keeps it.
    if (auto* pc = dynamic_cast<VLMParameterControl*>(control);
        pc && inClumpOfType(*pc, VLMClumpType::Master))
        return;
    focused_ = control;
    int focusedPid = -1;
    // Every control is told, so the old focus is cleared in the same pass. Parameter 0 is not
    // shown as focused, and the sketch gets -1 when no parameter control has the focus.
    for (const auto& c : controls_) {
        const bool focus = c.get() == control && c->parameter().pid != 0;
        c->setFocused(focus);
        if (!focus)
            continue;
        focusedPid = static_cast<int>(c->parameter().pid);
        if (inClumpOfType(*c, VLMClumpType::Advanced))
            requestFrame(1);
    }
    if (presetControl_)
        presetControl_->setFocused(control == presetControl_.get());
    if (sketch_)
        sketch_->setFocusedPid(focusedPid);
}

// ---- mouse and context menu

VLMParameterControl* VLMGenericUI::parameterControlAtWindowPoint(Point p) const {
    for (const auto& c : controls_) {
        const kit::View* container = c->superview();
        if (!container)
            continue;
        // Converted to window coordinates, in which the event's location is given. The conversion
        // starts from the superview because displaced controls sit in the panel and not in their
        // clump view. The first match in order of creation wins.
        if (container->convertRectToView(c->frame(), nullptr).contains(p))
            return c.get();
    }
    return nullptr;
}

void VLMGenericUI::mouseDown(const kit::Event& e) {
    if (kit::Window* w = window(); w && !w->isKeyWindow())
        w->makeKeyWindow();
    if (e.has(kit::Modifier::Command) || e.has(kit::Modifier::Option))
        return;
    // A click with Control held opens the context menu, and the press then still goes on to the
    // base class.
    if (e.has(kit::Modifier::Control))
        if (auto menu = menuForEvent(e))
            kit::Menu::popUpContextMenu(*menu, e, this);
    View::mouseDown(e);
}

void VLMGenericUI::rightMouseDown(const kit::Event& e) {
    if (auto menu = menuForEvent(e))
        kit::Menu::popUpContextMenu(*menu, e, this);
}

void VLMGenericUI::mouseUp(const kit::Event& e) {
    // Releasing the button beside every control drops the focus.
    if (!parameterControlAtWindowPoint(e.locationInWindow))
        bringParameterControlIntoFocus(nullptr);
}

std::shared_ptr<kit::Menu> VLMGenericUI::menuForEvent(const kit::Event& e) {
    // Kept for the menu's actions, which run later and act on this control. Null means that the
    // click hit none.
    lastRightClicked_ = parameterControlAtWindowPoint(e.locationInWindow);
    if (e.has(kit::Modifier::Command) || e.has(kit::Modifier::Option))
        return nullptr;
    const VLMMetadata* m = config_.metadata;
    const std::string pluginName = m ? m->pluginName : std::string();
    std::shared_ptr<kit::Menu> menu;
    // Every item's enabled state is decided here, none automatically.
    auto add = [&](std::string title, std::function<void()> action, bool enabled) {
        kit::MenuItem& item = menu->addItem(std::move(title), [action](kit::MenuItem&) { action(); });
        item.setEnabled(enabled);
    };
    if (VLMParameterControl* control = lastRightClicked_) {
        const VLMParameter& p = control->parameter();
        menu = std::make_shared<kit::Menu>(p.name);
        add(
            "Reset " + p.name + " to default", [this] { contextMenuResetInitialValue(); },
            p.initialValue != getMemoizedPValueDirectly(p.pid));
        add(
            "Read about " + p.name, [this] { contextMenuRequestedDocumentation(); }, true);
        const VLMPlist& conversions = p.staticConversions;
        const float value = control->floatValue();
        // The current value picks the conversion: at 1 it is entry 1. The limits are tested before
        // the cast, and a NaN fails them too.
        if (conversions.isArray() && value >= 0 && value < static_cast<float>(conversions.count())) {
            const VLMPlist& entry = conversions[static_cast<std::size_t>(value)];
            // An entry is either the title itself or a dictionary with the title under "text".
            const VLMPlist& text = entry.isDictionary() ? entry.objectForKey("text") : entry;
            if (text.isString())
                add(
                    text.stringValue(), [this] { contextMenuDoStaticConversion(); }, true);
        }
        menu->addSeparator();
    } else {
        menu = std::make_shared<kit::Menu>(pluginName);
    }
    menu->setAutoenablesItems(false);
    add(
        "Copy all settings as URL to Clipboard", [this] { contextMenuHandleCopy(); }, true);
    const std::optional<std::string> pasted = kit::Pasteboard::general().string();
    add(
        "Paste all settings from Clipboard", [this] { contextMenuHandlePaste(); },
        keyboard_ && pasted && keyboard_->isSettingsURLForProduct(*pasted));
    add(
        "Reset all settings to default", [this] { contextMenuDoFullReset(); }, true);
    menu->addSeparator();
    add(
        std::string(kVLMMakerName) + " " + pluginName + ", " + (m ? m->version : std::string()),
        [this] { contextMenuReadMore(); }, true);
    return menu;
}

void VLMGenericUI::contextMenuResetInitialValue() {
    if (lastRightClicked_ && lastRightClicked_->primaryControl())
        lastRightClicked_->primaryControl()->resetToInitialValue();
}

void VLMGenericUI::contextMenuRequestedDocumentation() {
    if (lastRightClicked_)
        parameterControlHasRequestedDocumentation(*lastRightClicked_);
}

void VLMGenericUI::contextMenuDoStaticConversion() {
    // Uses the control's value at the moment of the choice, the same number that selected the menu
    // title.
    if (lastRightClicked_)
        parameterControlWantsToPerformStaticConversion(
            *lastRightClicked_, static_cast<unsigned>(static_cast<int>(lastRightClicked_->floatValue())));
}

void VLMGenericUI::contextMenuHandleCopy() {
    if (!keyboard_)
        return;
    kit::Pasteboard& board = kit::Pasteboard::general();
    board.clearContents();
    board.setString(keyboard_->currentParametersURLEncoded());
}

bool VLMGenericUI::contextMenuHandlePaste() {
    const std::optional<std::string> text = kit::Pasteboard::general().string();
    return keyboard_ && text && keyboard_->applyURLEncodedPreset(*text);
}

void VLMGenericUI::contextMenuDoFullReset() {
    // Resets by applying preset 0, so wildcard parameters and those the preset marks "x" keep
    // their values.
    setPresetControlValue(0);
    presetUpdated();
}

void VLMGenericUI::contextMenuReadMore() {
    if (config_.metadata)
        kit::Workspace::shared().openURL(VLMProductPageAddress(*config_.metadata));
}

void VLMGenericUI::parameterControlHasRequestedDocumentation(VLMParameterControl& control) {
    openManualWithExtension("#" + control.parameter().codesafeName);
}

void VLMGenericUI::openManualWithExtension(const std::string& extension) {
    if (config_.metadata)
        kit::Workspace::shared().openURL(VLMBaseURLForPluginVersion(*config_.metadata) + "/manual/" +
                                         extension);
}

// ---- power box buttons and the theme

void VLMGenericUI::logoTapped() { presetSaveTapped(); }

void VLMGenericUI::presetSaveTapped() {
    if (!keyboard_)
        return;
    // A click on the logo opens the settings URL and also leaves it on the clipboard.
    kit::Workspace::shared().openURL(keyboard_->currentParametersURLEncoded());
    contextMenuHandleCopy();
}

// From the small frame the gear leads to the advanced one as well; only frame 1 goes back to
// normal.
void VLMGenericUI::gearTapped() { requestFrame(altFrame_ != 1 ? 1 : 0); }

void VLMGenericUI::meterTapped() {
    // The meters are reset on the host's side and the number on display in the sketch.
    if (delegate_)
        delegate_->interfaceWantsToResetMetering(*this);
    if (sketch_)
        sketch_->resetNumericMeter();
}

void VLMGenericUI::toggleUITheme() {
    VLMUITheme& now = VLMUITheme::toggleThemeForWindow(window());
    if (powerBox_)
        powerBox_->setNeedsDisplay();
    setNeedsDisplay();
    // The toggle returns the theme now in use; it is compared by address and reported as 1 for
    // dark and 0 otherwise.
    if (delegate_)
        delegate_->interfaceDidUpdateInterfacePreference(*this, "theme", &now == &VLMUITheme::dark() ? 1 : 0);
}

// ---- alternate frames

void VLMGenericUI::requestFrame(int frame) {
    // Only asks. altFrame_ stays as it is until assumeAltFrameScaleChanged is called, so without a
    // delegate nothing changes.
    if (frame != altFrame_ && delegate_)
        delegate_->interfaceWantsToAssumeFrame(*this, frame);
}

void VLMGenericUI::restoreUIState(int frame) { requestFrame(frame >= 0 && frame <= 2 ? frame : 0); }

void VLMGenericUI::toggleFrame() {
    // When the drawer has to be hidden first, the frame changes half a second later, after the
    // drawer's slide of 0.25 s. Cancelling first keeps two toggles from waiting at once.
    if (presetsDrawer_ && hideDrawerIfVisible(*presetsDrawer_)) {
        auto& loop = kit::RunLoop::main();
        loop.cancelPreviousPerformRequests(this, "toggleFrameNow");
        loop.performAfterDelay(this, "toggleFrameNow", 0.5, [this] { toggleFrameNow(); });
        return;
    }
    toggleFrameNow();
}

void VLMGenericUI::toggleFrameNow() {
    // Switches between the normal and the small frame; from the advanced one it goes back to
    // normal. Unlike requestFrame, it sets altFrame_ before the delegate hears of it.
    altFrame_ = altFrame_ == 0 ? 2 : 0;
    if (delegate_)
        delegate_->interfaceWantsToAssumeFrame(*this, altFrame_);
}

void VLMGenericUI::assumeAltFrameScaleChanged(int frame, bool) {
    // A stored size state outside the three frames opens the normal frame.
    if (frame < 0 || frame > 2)
        frame = 0;
    altFrame_ = frame;
    const double W = layout_.W, H = layout_.H;
    const bool small = frame == 2;
    // In the small frame the power box fills the editor and what sits on it
    // moves down by the normal height; the panels move out to the left.
    const double drop = small ? -(H + kPresetBarHeight) : 0;
    setFrame({{0, 0}, layout_.sizeForAltFrame(frame)});
    if (clumpsView_)
        clumpsView_->setFrame({small ? -W : 0, kPresetBarHeight, W, H});
    if (presetBar_)
        presetBar_->setFrame({small ? -W : 0, 0, W, kPresetBarHeight});
    if (powerBox_) {
        powerBox_->setFrame(small ? Rect{0, 0, 200, 200} : Rect{W, 0, kPowerBoxWidth, H + kPresetBarHeight});
        if (powerBox_->logoStamp())
            powerBox_->logoStamp()->setFrame({7, H - 24 + drop, 50, 50});
        if (powerBox_->logo())
            powerBox_->logo()->setFrame({4, 8 + drop, 54, 34});
        if (powerBox_->gear()) {
            powerBox_->gear()->setFrame({4, 76 + drop, 54, 40});
            // The gear looks pressed while the advanced panel is open.
            powerBox_->gear()->setSelected(frame == 1);
        }
        powerBox_->setNeedsDisplay();
    }
    if (VLMParameterControl* master = parameterControlWithPid(0)) {
        // Starts from the parameter's table frame and not from the control's present one, so
        // repeated calls do not add up the shift.
        const VLMRect& f = master->parameter().frame;
        master->setFrame({f.x, f.y + drop, f.width, f.height});
    }
    if (advClumpsView_)
        advClumpsView_->setFrame(small ? Rect{}
                                       : Rect{W + kPowerBoxWidth, 0, layout_.ADV, H + kPresetBarHeight});
    if (delegate_)
        delegate_->interfaceWantsToSaveUIState(*this, frame);
}

float VLMGenericUI::generateRandomValueForParameter(const VLMParameter& p) const {
    // Seeded once per thread and kept between calls.
    static thread_local std::mt19937 random{std::random_device{}()};
    // Parameters with a range keep their value, since two independent random ends could break the
    // order that coupleRangePartner maintains.
    if (p.codesafeName == "HQMode" || !p.range.isNull())
        return getMemoizedPValueDirectly(p.pid);
    // Both limits are included: a maximum of 3 yields 0, 1, 2 or 3. The maximum must not be
    // negative.
    if (p.unit == VLMUnit::Indexed)
        return static_cast<float>(
            std::uniform_int_distribution<int>(0, static_cast<int>(p.maxValue))(random));
    if (p.unit == VLMUnit::OnOff)
        return static_cast<float>(std::uniform_int_distribution<int>(0, 1)(random));
    // Spread evenly between the limits: from 20 to 220, a draw of 0.25 gives 70.
    return p.minValue + (p.maxValue - p.minValue) * std::uniform_real_distribution<float>(0, 1)(random);
}
