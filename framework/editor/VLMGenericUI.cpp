#include "framework/editor/VLMGenericUI.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "framework/controls/VLMUITheme.h"
#include "framework/model/VLMCLocale.h"
#include "platform/kit/Canvas.h"
#include "platform/kit/RunLoop.h"

using vlm::kit::Rect;
using vlm::kit::Size;

namespace {

// Power box width and preset bar height around the main panel.
constexpr double kPowerBoxWidth = 62, kPresetBarHeight = 30;

Rect toRect(const VLMRect& r) { return {r.x, r.y, r.width, r.height}; }

// Values differ unless their bit patterns agree, so a NaN that stays NaN is
// no change while a NaN against a number is.
bool differs(float a, float b) { return std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b); }

bool listContains(const VLMPlist& list, const std::string& name) {
    if (!list.isArray())
        return false;
    for (const VLMPlist& entry : list.arrayValue())
        if (entry.isString() && entry.stringValue() == name)
            return true;
    return false;
}

}  // namespace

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
    config_.enumerateParametersWithBlock([this](const VLMParameter* p, const VLMClump*) {
        if (p->pid < n_) {
            memoized_[p->pid] = p->initialValue;
            changed_[p->pid] = true;
        }
    });
    // This editor's own host layout: every layout-dependent value operation
    // of its controls and of its configuration uses it.
    config_.chanIn = chanIn_;
    config_.chanOut = chanOut_;
}

VLMGenericUI::~VLMGenericUI() {
    vlm::kit::RunLoop::main().cancelPreviousPerformRequests(this);
    for (const auto& control : controls_)
        control->removeFromSuperview();
}

void VLMGenericUI::setMemoizedPValueDirectly(std::int64_t pid, float value) {
    if (pid >= 0 && static_cast<std::size_t>(pid) < n_)
        memoized_[pid] = value;
}

float VLMGenericUI::getMemoizedPValueDirectly(std::int64_t pid) const {
    return pid >= 0 && static_cast<std::size_t>(pid) < n_ ? memoized_[pid] : 0.0f;
}

bool VLMGenericUI::isProcessing() const { return n_ > 0 && static_cast<int>(memoized_[0]) != 0; }

void VLMGenericUI::completeInterfaceSetup() {
    setConfig();
    // The opening state becomes the first snapshot, which undo never goes behind.
    potentiallySaveToUndoRedoStack();
    applyChannelLayoutRules();
}

void VLMGenericUI::setConfig() {
    addPowerBox();
    addClumpsView();
    addAndRegisterParameterControls();
    abState_ = 0;
    for (auto& slot : abValues_)
        copyValuesToPreset(memoized_, slot, 0);
}

void VLMGenericUI::addPowerBox() {
    if (powerBox_)
        return;
    powerBox_ = std::make_shared<VLMPowerBox>(
        Rect{layout_.W, 0, kPowerBoxWidth, layout_.H + kPresetBarHeight}, config_.hasAdvancedControls());
    powerBox_->create();
    powerBox_->setMetadata(config_.metadata);
    addSubview(powerBox_);
}

void VLMGenericUI::addClumpsView() {
    if (clumpsView_)
        return;
    clumpsView_ = std::make_shared<VLMClumpsView>(Rect{0, kPresetBarHeight, layout_.W, layout_.H}, &config_);
    addSubview(clumpsView_);
}

void VLMGenericUI::addAndRegisterParameterControls() {
    if (!controls_.empty())
        return;
    controls_.reserve(n_);
    for (const VLMClump* clump : config_.clumpsOfType(VLMClumpType::Main)) {
        auto view = std::make_shared<VLMClumpView>(toRect(clump->frame), clump);
        addParameterControlsForClump(*clump, *view);
        clumpsView_->addSubview(view);
    }
    if (config_.hasAdvancedControls()) {
        advClumpsView_ = std::make_shared<VLMClumpsView>(
            Rect{layout_.W + kPowerBoxWidth, 0, layout_.ADV, layout_.H + kPresetBarHeight}, &config_);
        advClumpsView_->setAdvanced(true);
        for (const VLMClump* clump : config_.clumpsOfType(VLMClumpType::Advanced)) {
            auto view = std::make_shared<VLMClumpView>(toRect(clump->frame), clump);
            addParameterControlsForClump(*clump, *view);
            advClumpsView_->addSubview(view);
        }
        addSubview(advClumpsView_);
    }
    std::vector<const VLMClump*> masters = config_.clumpsOfType(VLMClumpType::Master);
    if (!masters.empty()) {
        masterClump_ = std::make_shared<VLMClumpView>(
            Rect{layout_.W, 0, kPowerBoxWidth, layout_.H + kPresetBarHeight}, masters.front());
        addParameterControlsForClump(*masters.front(), *masterClump_);
        addSubview(masterClump_);
    }
}

void VLMGenericUI::addParameterControlsForClump(const VLMClump& clump, VLMClumpView& clumpView) {
    for (const VLMParameter* p : clump.parameters) {
        if (p->hidden || toRect(p->frame).isEmpty() || p->pid >= n_)
            continue;
        auto control = std::make_shared<VLMParameterControl>(toRect(p->frame), p, memoized_[p->pid],
                                                             config_.channelLayout());
        control->setClumpView(&clumpView);
        control->setDelegate(this);
        VLMParameterControl* raw = control.get();
        control->setAction([this, raw](vlm::kit::Control&) { handleParameterControlUpdated(*raw); });
        if (!p->isDisplaced)
            clumpView.addSubview(control);
        else if (clump.clumpType == VLMClumpType::Advanced && advClumpsView_)
            advClumpsView_->addSubview(control);
        else
            clumpsView_->addSubview(control);
        controls_.push_back(std::move(control));
    }
}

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
            control->setDimmedPriorityKey(true, 1000, "Absolute");
            control->setPreventInteraction(true);
            const VLMPlist& immutable = rule.objectForKey("immutable");
            if (immutable.isNumber()) {
                control->setImmutableFloatValue(immutable.floatValue());
                control->setFloatValue(immutable.floatValue());
            }
        }
    }
}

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
    float r = p.restrictValue(value, config_.channelLayout());
    if (delegate_)
        delegate_->interfaceUpdatedParameterKeyedValue(*this, p.pid, r);
    updateMemoizedValueForParameter(r, p);
}

void VLMGenericUI::updateMemoizedValueForParameter(float value, const VLMParameter& p) {
    if (p.pid >= n_ || value == memoized_[p.pid])
        return;
    memoized_[p.pid] = value;
    changed_[p.pid] = true;
    potentiallySaveToUndoRedoStack();
}

void VLMGenericUI::handleParameterControlUpdated(VLMParameterControl& control) {
    notifyParameterUpdatedTo(control.parameter(), control.floatValue());
}

void VLMGenericUI::sketchHasUpdatedParameterStates(void* vizRef, const VLMParameterState* states) {
    void* hostRef = delegate_ ? delegate_->interfaceWantsVizRef(*this) : nullptr;
    if (hostRef != vizRef) {
        if (delegate_)
            delegate_->interfaceHasReadiedVizRef(*this, vizRef);
        return;
    }
    for (unsigned pid = 0; pid < n_; ++pid)
        if (differs(states[pid].value, received_[pid]))
            updateParameterFromSketchState(pid, states[pid]);
    ++receivedUpdates_;
}

void VLMGenericUI::updateParameterFromSketchState(unsigned pid, const VLMParameterState& state) {
    if (pid >= n_)
        return;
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
    control->setFloatValue(state.value);
    updateMemoizedValueForParameter(state.value, control->parameter());
    handleSideEffectsOfUpdatedControl(*control, state.value, was);
}

void VLMGenericUI::handleSideEffectsOfUpdatedControl(VLMParameterControl& control, float value, float was) {
    const VLMParameter& p = control.parameter();
    bool off = static_cast<int>(value) == 0;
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
        const VLMPlist& dimmed = p.dims.objectForKey(VLMPlist(value));
        for (const auto& c : controls_)
            c->setDimmedPriorityKey(listContains(dimmed, c->parameter().codesafeName), 10, p.codesafeName);
    }
    // Disables and hides touch only the controls they name; a name listed
    // under several values ends with the decision of its last entry.
    forEachNamedControl(p.disables, value,
                        [](VLMParameterControl& c, bool on) { c.setPreventInteraction(on); });
    forEachNamedControl(p.hides, value, [](VLMParameterControl& c, bool on) { c.setHidden(on); });
    // Links follow a switch back to 0 after the opening frame.
    if (receivedUpdates_ > 0 && value == 0 && differs(value, was) && p.links.isArray())
        for (const VLMPlist& link : p.links.arrayValue())
            if (link.isArray() && link.count() > 0 && link[0].isString())
                if (VLMParameterControl* linked = parameterControlWithCodename(link[0].stringValue()))
                    propagateLinkForPid(linked->parameter().pid, true);
}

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
    for (const auto& [name, value] : pairs)
        if (const VLMParameter* p = config_.parameterForCodename(name))
            notifyParameterUpdatedTo(*p, value);
}

void VLMGenericUI::resetInitialValues() {
    for (const auto& c : controls_)
        notifyParameterUpdatedTo(c->parameter(), c->parameter().initialValue);
}

void VLMGenericUI::parameterControlDidChangeInteractionState(VLMParameterControl& control, int state,
                                                             const vlm::kit::Event* e) {
    // The state is kept whether or not the host takes gestures: a snapshot
    // never records a value in the middle of a drag.
    unsigned pid = control.parameter().pid;
    if (pid < n_)
        interactionStates_[pid] = state;
    if (!delegate_) {
        if (state == 1)
            potentiallySaveToUndoRedoStack();
        return;
    }
    switch (state) {
    case 0:
        delegate_->interfaceBeganInteractionWithParameterKeyed(*this, pid, e);
        break;
    case 1:
        delegate_->interfaceEndedInteractionWithParameterKeyed(*this, pid);
        potentiallySaveToUndoRedoStack();
        break;
    case 2:
        delegate_->interfaceDiscretelyInteractedWithParameterKeyed(*this, pid);
        break;
    default:
        break;
    }
}

// ---- undo/redo

void VLMGenericUI::potentiallySaveToUndoRedoStack() {
    auto& loop = vlm::kit::RunLoop::main();
    loop.cancelPreviousPerformRequests(this, "saveParametersToUndoRedoStack");
    if (undoStack_.locks == 0)
        loop.performAfterDelay(this, "saveParametersToUndoRedoStack", 0.5,
                               [this] { saveParametersToUndoRedoStack(); });
}

void VLMGenericUI::saveParametersToUndoRedoStack() {
    const VLMUndoSnapshot* current = undoStack_.currentValues();
    VLMUndoSnapshot s;
    s.values.resize(n_);
    for (std::size_t pid = 0; pid < n_; ++pid) {
        // A control still held keeps its last recorded value.
        bool held = interactionStates_[pid] == 0 && current && pid < current->values.size();
        s.values[pid] = held ? current->values[pid] : memoized_[pid];
    }
    s.ab = static_cast<unsigned>(abState_);
    undoStack_.pushNew(std::move(s));
}

bool VLMGenericUI::undo() {
    std::optional<VLMUndoSnapshot> s = undoStack_.undo();
    if (s)
        applySnapshot(*s);
    return s.has_value();
}

bool VLMGenericUI::redo() {
    std::optional<VLMUndoSnapshot> s = undoStack_.redo();
    if (s)
        applySnapshot(*s);
    return s.has_value();
}

void VLMGenericUI::applySnapshot(const VLMUndoSnapshot& s) {
    undoStack_.locks = 1;
    for (std::size_t pid = 0; pid < s.values.size() && pid < n_; ++pid)
        if (const VLMParameter* p = config_.parameterForPid(static_cast<std::int64_t>(pid)))
            notifyParameterUpdatedTo(*p, s.values[pid]);
    undoRedoABState(static_cast<int>(s.ab));
    undoStack_.locks = 0;
}

void VLMGenericUI::undoRedoABState(int slot) {
    if (slot != abState_ && (slot == 0 || slot == 1))
        abState_ = slot;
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
        if (r == 0 || !std::isfinite(r)) {
            text += r == 0 ? "0" : VLMFormatNumberC("%g", r);
            continue;
        }
        int exponent = static_cast<int>(std::floor(std::log10(std::fabs(r))));
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", std::max(0, 6 - exponent));
        std::string s = VLMFormatNumberC(format, r);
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
    to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), n_)));
    to.resize(n_, 0.0f);
    to.push_back(preset);
}

void VLMGenericUI::restoreABStateSettings(int slot, const std::string& settings) {
    if (slot != 0 && slot != 1)
        return;
    std::vector<float>& stored = abValues_[slot];
    std::size_t i = 0, start = 0;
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
            v = 0;
        }
        stored[i++] = v;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    abState_ = 1 - slot;
    potentiallySaveToUndoRedoStack();
}

void VLMGenericUI::draw(vlm::kit::Canvas& c, const Rect&) {
    c.setFillColor(VLMUITheme::theme().backgroundPattern());
    c.fillRect(bounds());
}
