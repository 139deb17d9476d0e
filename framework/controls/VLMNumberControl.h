#pragma once
// The compact numeric box of a continuous parameter: the readout on a pill,
// a darker fill bar for the value's place in its range, crementer triangles
// that fade toward the end they point to. Dragged along its axis (180 points
// sweep the range), stepped by the arrow keys, shows typed text.
#include "framework/controls/VLMCycleControl.h"

class VLMNumberControl : public VLMCycleControl, public VLMTransientBufferDisplay {
public:
    void create() override;
    bool includeCrementers() const override { return true; }
    bool cycleArrows() const override { return false; }
    bool incrementOnMouseUp() const override { return false; }
    vlm::kit::Rect rectAvailableForTextDisplay() const override { return bounds().insetBy(22, 0); }
    vlm::kit::AttributedString attributedStringForFloatValue(float v) const override;
    vlm::kit::Color backgroundColorForFloatValue(float) const override;
    void willUpdateHighlightWithFramePositionRoundingInset(vlm::kit::Rect f, vlm::kit::Point p, double r,
                                                           bool inset) override;
    void setFloatValue(float v) override;
    void setPreventInteraction(bool p) override;
    void resetCursorRects() override;
    double relevantValueFromEvent(const VLMEvent& e) const { return horizontal_ ? e.point.x : e.point.y; }
    vlm::kit::Cursor relevantCursor() const;
    void handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void handleMouseUpWithEventGranularities(const VLMEvent& e, VLMGranularities g) override;
    void abandonGesture(const VLMEvent& e) override;
    float rangeForGranularity(int g) const;
    double diffMultForGranularityFloatValueArbitraryPixelConstant(int g, double v, double pixels) const;

    void displayTransientBufferValue(const vlm::kit::AttributedString& s) override;
    void discardTransientBufferValue() override { setFloatValue(floatValue()); }
    double transientStringPreferredFontSize() const override { return 14; }

    const std::shared_ptr<vlm::kit::Layer>& ind() const { return ind_; }

protected:
    using VLMCycleControl::VLMCycleControl;
    template <class T, class... Args>
    friend std::shared_ptr<T> VLMMakeControl(Args&&...);

private:
    // Ends a drag: pops the pushed cursor and turns cursor rectangles back on.
    void endDrag();
    double startPoint_ = 0;
    float startValue_ = 0, startPercentage_ = 0, diffWas_ = 0;
    bool horizontal_ = false;
    bool cursorPushed_ = false;
    std::shared_ptr<vlm::kit::Layer> ind_;
};
