#include "framework/editor/VLMParameterControl.h"

#include "framework/controls/VLMCycleControl.h"
#include "framework/controls/VLMIndexControls.h"
#include "framework/controls/VLMItemizedControl.h"
#include "framework/controls/VLMNumberControl.h"
#include "framework/controls/VLMVerticalSlider.h"
#include "framework/model/VLMCLocale.h"
#include "platform/kit/RunLoop.h"

#include <algorithm>
#include <cmath>

using vlm::kit::Rect;

std::shared_ptr<VLMFloatControl> VLMMakePrimaryControl(const Rect& frame, const VLMParameter* p,
                                                       VLMChannelLayout layout) {
    if (p->codesafeName == "MasterOnOff")
        return VLMMakeControl<VLMGlowingBooleanControl>(frame, p, layout);
    switch (p->controlType) {
    case VLMControlType::VerticalSlider:
        return VLMMakeControl<VLMVerticalSlider>(frame, p, layout);
    case VLMControlType::Boolean:
        return VLMMakeControl<VLMBooleanControl>(frame, p, layout);
    case VLMControlType::Cycle:
        return VLMMakeControl<VLMCycleControl>(frame, p, layout);
    case VLMControlType::Itemized:
        return VLMMakeControl<VLMItemizedControl>(frame, p, layout);
    case VLMControlType::Number:
        return VLMMakeControl<VLMNumberControl>(frame, p, layout);
    case VLMControlType::Toggle:
        return VLMMakeControl<VLMToggleControl>(frame, p, layout);
    case VLMControlType::NoteSlider:
        return VLMMakeControl<VLMNoteSlider>(frame, p, layout);
    case VLMControlType::Grid:
        return VLMMakeControl<VLMGridControl>(frame, p, layout);
    case VLMControlType::Preset:
        return nullptr;  // the preset bar's control, not a panel control
    }
    return nullptr;
}

VLMParameterControl::VLMParameterControl(const Rect& frame, const VLMParameter* parameter, float initialValue,
                                         VLMChannelLayout layout)
    : Control(frame), parameter_(parameter) {
    setWantsLayer(true);
    Rect primaryFrame = controlFrame();
    if (primaryFrame.isEmpty())
        primaryFrame = bounds();
    primary_ = VLMMakePrimaryControl(primaryFrame, parameter_, layout);
    if (primary_) {
        primary_->setAction([this](vlm::kit::Control&) { reportValueChange(); });
        primary_->setDelegate(this);
        addSubview(primary_);
    }
    setFloatValue(initialValue);
    setToolTip(parameter_->name);
}

Rect VLMParameterControl::controlFrame() const {
    const VLMRect& r = parameter_->controlFrame;
    return {r.x, r.y, r.width, r.height};
}

void VLMParameterControl::setFloatValue(float v) {
    if (!primary_)
        return;
    float a =
        immutable_ ? *immutable_ : parameter_->normalizeFloatValueGranularity(v, VLMGranularityType::Fine);
    if (a == primary_->floatValue() && primary_->userControlling())
        return;
    primary_->setFloatValue(a);
}

void VLMParameterControl::setUserInitiatedValueInternally(float v) {
    setFloatValue(v);
    reportValueChange();
    if (primary_) {
        primary_->reportDiscreteInteraction();
        VLMTransientBufferDisplayClear(*primary_);
    }
}

void VLMParameterControl::setStringValue(const std::string& typed) {
    std::string text = typed;
    float multiplier = 1;
    if (!text.empty() && text.back() == 'k') {
        std::erase(text, 'k');
        multiplier = 1000;
    }
    std::replace(text.begin(), text.end(), ',', '.');
    float v = static_cast<float>(VLMParseNumberC(text)) * multiplier;
    const std::vector<float>& numbers = parameter_->textEntryNumbers;
    if (!numbers.empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < numbers.size(); ++i)
            if (std::fabs(numbers[i] - v) < std::fabs(numbers[best] - v))
                best = i;
        v = static_cast<float>(best);
    }
    setUserInitiatedValueInternally(v);
}

bool VLMParameterControl::toggleBooleanControl() {
    const VLMParameter& p = *parameter_;
    bool qualifies = p.unit == VLMUnit::OnOff || (p.unit == VLMUnit::Indexed && p.valueRange() == 1);
    if (!qualifies || !primary_)
        return false;
    primary_->setFloatValue(primary_->floatValue() == 0 ? 1.0f : 0.0f);
    reportValueChange();
    primary_->reportDiscreteInteraction();
    return true;
}

bool VLMParameterControl::tap() {
    if (parameter_->tap.empty() || !primary_ || primary_->isDisabled())
        return false;
    double now = vlm::kit::Clock::shared().now();
    // The first tap only starts timing.
    if (lastTap_ && now - *lastTap_ < 5)
        setUserInitiatedValueInternally(
            static_cast<float>(VLMParseNumberC(parameter_->tap) / (now - *lastTap_)));
    lastTap_ = now;
    return true;
}

bool VLMParameterControl::acceptsTransientStringBuffers() const {
    return dynamic_cast<VLMTransientBufferDisplay*>(primary_.get()) != nullptr;
}

void VLMParameterControl::setTransientStringValue(const std::string& text) {
    auto* display = dynamic_cast<VLMTransientBufferDisplay*>(primary_.get());
    if (!display)
        return;
    const std::string noSuffix;
    display->setDisplayingTransientBufferValue(true);
    display->displayTransientBufferValue(VLMVerticalSlider::formattedReadoutStringForValueSuffixFontSize(
        text, &noSuffix, display->transientStringPreferredFontSize()));
}

bool VLMParameterControl::incrementWithArrowGranularity(char32_t key, int granularity) {
    return primary_ && primary_->incrementWithArrowGranularity(key, granularity);
}

void VLMParameterControl::setPreventInteraction(bool p) {
    if (primary_)
        primary_->setPreventInteraction(p);
}

void VLMParameterControl::setDimmedPriorityKey(bool dimmed, unsigned priority, const std::string& key) {
    if (dimmed) {
        if (primary_)
            primary_->setDimmed(true);
        setAlphaValue(0.2, true);
        dimHolds_[key] = priority;
        return;
    }
    dimHolds_.erase(key);
    if (dimHolds_.empty()) {
        if (primary_)
            primary_->setDimmed(false);
        setAlphaValue(1.0, true);
    }
}

void VLMParameterControl::themeUpdated() {
    setNeedsDisplay();
    if (primary_)
        primary_->setFloatValue(primary_->floatValue());
}

void VLMParameterControl::floatControlInteractionDidChangeToEvent(VLMFloatControl&, int state,
                                                                  const vlm::kit::Event* e) {
    if (delegate_)
        delegate_->parameterControlDidChangeInteractionState(*this, state, e);
}

void VLMParameterControl::floatControlHasRequestedDocumentation(VLMFloatControl&) {
    if (delegate_)
        delegate_->parameterControlHasRequestedDocumentation(*this);
}

void VLMParameterControl::floatControlDidTapMeaninglessly(VLMFloatControl&) {
    if (delegate_)
        delegate_->parameterControlDidTapMeaninglessly(*this);
}

void VLMParameterControl::floatControlWantsToPerformStaticConversion(VLMFloatControl&, unsigned value) {
    if (delegate_)
        delegate_->parameterControlWantsToPerformStaticConversion(*this, value);
}
