#pragma once
// Shows and moves a range between two parameters: a vertical slider laid out
// along x whose handle is hidden, drawing a bar from the low end to the high
// end with a spindle at each end. It changes no value itself: presses, drags,
// releases and resets go to its delegate as meta actions, and the range
// control replays them on the two ends' sliders.
#include "framework/controls/VLMVerticalSlider.h"

class VLMRangeSlider : public VLMVerticalSlider {
public:
    void create() override;
    void setInteractive(bool i);
    bool interactive() const { return interactive_; }
    bool pairing() const { return pairing_; }
    void setPairing(bool p) { pairing_ = p; }
    unsigned lowPid() const { return lowPid_; }
    void setLowPid(unsigned p) { lowPid_ = p; }
    unsigned highPid() const { return highPid_; }
    void setHighPid(unsigned p) { highPid_ = p; }
    // Duration 0.1 when animated, 0 otherwise.
    void updateForLowHighAnimation(float low, float high, float duration) {
        updatePositionForLowHighAnimation(low, high, duration);
    }
    void updatePositionForLowHighAnimation(float low, float high, float duration);
    void setPreventInteraction(bool p) override;
    void resetToInitialValue() override;
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseUpWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    // The ends' sliders end their gesture too.
    void abandonGesture(const VLMEvent& e) override { handleMouseUpWithEventGranularities(e, {}); }
    bool doLimit() const override { return false; }

    const std::shared_ptr<vlm::kit::Layer>& slider() const { return slider_; }
    const std::shared_ptr<vlm::kit::Layer>& spindleLo() const { return spindleLo_; }
    const std::shared_ptr<vlm::kit::Layer>& spindleHi() const { return spindleHi_; }

protected:
    using VLMVerticalSlider::VLMVerticalSlider;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);

private:
    void meta(int action, const VLMEvent* e);
    std::shared_ptr<vlm::kit::Layer> slider_, spindleLo_, spindleHi_;
    bool dragging_ = false;
    bool pairing_ = false;
    bool interactive_ = false;
    unsigned lowPid_ = 0, highPid_ = 0;
};
