#pragma once
// The control of a continuous parameter: a track (rail, end caps, tick marks,
// cue glyphs) and a handle carrying the value readout, vertical or horizontal
// as the parameter says. A press on the handle grabs it, on the track makes it
// glide there, on a tick or cue glyph sets that mark's value; drags move at
// normal or coarse granularity, Command-drags finely at a sixth of the speed.
// Values the slider's own presses make while the button is held are set aside
// and applied again after the release (the latent value). Shows typed text in
// the readout. Main thread only.
#include <map>
#include <string>
#include <vector>

#include "framework/controls/VLMFloatControl.h"

// One entry of the track's hit list.
struct VLMCueRect {
    vlm::kit::Rect rect;   // control coordinates: the area that reacts to a press
    float value = 0;       // the value a press there sets
    bool indexed = false;  // cue glyphs without values: the value comes from the index
};

class VLMVerticalSlider : public VLMFloatControl, public VLMTransientBufferDisplay {
public:
    ~VLMVerticalSlider() override;
    void create() override;

    vlm::kit::Size trackOffset() const;
    vlm::kit::Rect trackContainingRect() const;
    void configureBackgroundLayer();
    void sizeReadoutToFitWidestValue();
    void calculateSliderPixelExtents();
    void fadeInHandle();
    static void addShadowToLayer(vlm::kit::Layer& layer);
    void moveToValueAnimate(double position, bool animate);
    double relevantFromPoint(vlm::kit::Point p) const { return horizontal_ ? p.x : p.y; }
    vlm::kit::Point pointFromRelevant(double v) const {
        return horizontal_ ? vlm::kit::Point{v, 0} : vlm::kit::Point{0, v};
    }

    void handleMetaActionWithEvent(int action, const VLMEvent& e) override;
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseUpWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void abandonGesture(const VLMEvent& e) override;
    void setPreventInteraction(bool p) override;

    // The fine-drag factor; 1 for granularities other than fine.
    double diffMultForGranularityFloatValue(int granularity, double value) const;
    void moveToExactFloatValue(float v);
    void normalizeAndMoveToPositionAnimateSendActionGranularity(double p, bool animate, bool send,
                                                                int granularity);
    void updatePositionFloatValueAnimateSendAction(double q, float v, bool animate, bool send);
    double handleValue() const;
    double idealHandleValue() const;
    float floatValueFromPositionValueGranularity(float position, int granularity) const;
    double percentageFromPositionValue(double p) const;
    double positionValueFromFloatValue(float v) const;
    double positionValueFromPercentage(double q) const { return (highest_ - lowest_) * q + lowest_; }
    double positionValueFromPointWithOffset(vlm::kit::Point p, bool offset) const;
    void retrySettingLatentValue();
    void resetToInitialValue() override;
    void setFloatValue(float v) override { setFloatValueFromInteraction(v, false); }
    void setFloatValueFromInteraction(float v, bool fromInteraction);
    void setDisplayValue(float v) { setDisplayValueIgnoringMemoized(v, false); }
    void setDisplayValueIgnoringMemoized(float v, bool ignore);
    void setReadoutString(const vlm::kit::AttributedString& s);
    void setHighlit(bool h) override;

    // Typed text.
    void displayTransientBufferValue(const vlm::kit::AttributedString& s) override { setReadoutString(s); }
    void discardTransientBufferValue() override { setDisplayValueIgnoringMemoized(floatValue(), true); }
    double transientStringPreferredFontSize() const override { return 16; }

    // Track and readout drawing.
    vlm::kit::Rect trackRail() const;
    void drawLayerInContext(vlm::kit::Layer& layer, vlm::kit::Canvas& canvas) override;
    std::vector<VLMCueRect> rectsFromTickmarks(const std::vector<float>& ticks, vlm::kit::Canvas& c,
                                               bool horizontal, int type) const;
    std::vector<VLMCueRect> cueRectsDrawnAdjacentToTrack(vlm::kit::Rect rail, vlm::kit::Canvas& c,
                                                         int display) const;
    vlm::kit::AttributedString attributedStringForDisplayValue(float v) const;
    // The readout of a value text and its unit: known units become glyphs of
    // the icon font ("dB/Oct", "kHz", "Hz", "dB", "%"), other suffixes stay text.
    static vlm::kit::AttributedString formattedReadoutStringForValueSuffixFontSize(const std::string& text,
                                                                                   const std::string* suffix,
                                                                                   double size);
    // The glyph that stands for a unit suffix; 0 when the suffix stays text.
    static char32_t unitGlyphForSuffix(const std::string& suffix);

    const std::vector<VLMCueRect>* cueRects() const { return cueRects_ ? &*cueRects_ : nullptr; }
    double lowest() const { return lowest_; }
    double highest() const { return highest_; }
    double range() const { return range_; }
    bool dragging() const { return dragging_; }
    bool writeLocked() const { return writeLocked_; }
    const std::shared_ptr<vlm::kit::Layer>& background() const { return background_; }
    const std::shared_ptr<vlm::kit::Layer>& readoutBulb() const { return readoutBulb_; }
    const std::shared_ptr<vlm::kit::Layer>& readoutBg() const { return readoutBg_; }
    const std::shared_ptr<VLMFocusBorder>& readoutBorder() const { return readoutBorder_; }
    const std::shared_ptr<vlm::kit::TextLayer>& readout() const { return readout_; }

    // The selector name of the latent-value retry on the run loop.
    static constexpr const char* RetrySelector = "retrySettingLatentValue";

protected:
    using VLMFloatControl::VLMFloatControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);
    bool horizontal_ = false;

private:
    // A range's flat pill with the handle at `x`: kept inside the parameter
    // control (see the definition).
    void keepFlatPillInside(double x);

    bool setOnce_ = false;
    double clickOffset_ = 0;
    double range_ = 0;
    double percentageWas_ = 0, naivePercentageWas_ = 0;
    bool writeLocked_ = false;
    bool dragging_ = false;
    float latentValue_ = 0;
    std::optional<float> memoizedDisplayValue_;
    double simDiff_ = 0;
    std::optional<std::vector<VLMCueRect>> cueRects_;
    double lowest_ = 0, highest_ = 0;
    std::shared_ptr<vlm::kit::Layer> background_, readoutBulb_, readoutBg_;
    vlm::kit::Rect handleBounds_;  // the handle's bounds as made, before any shift of a flat pill
    std::shared_ptr<VLMFocusBorder> readoutBorder_;
    std::shared_ptr<vlm::kit::TextLayer> readout_;
};
