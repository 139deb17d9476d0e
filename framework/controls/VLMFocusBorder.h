#pragma once
// The focus ring of the parameter controls: a dashed rounded outline whose
// dashes march around it while it is visible. The dash pattern is stretched so
// that a whole number of 3 : 2 dash periods fills the outline, so the marching
// has no seam. Shown and hidden through its opacity. Main thread only.
#include <memory>

#include "platform/kit/Layer.h"

class VLMFocusBorder : public vlm::kit::ShapeLayer {
public:
    static std::shared_ptr<VLMFocusBorder> make();
    // The animation key of the marching.
    static constexpr const char* PhaseShiftKey = "PhaseShift";

    // The opacity, then the marching on (o > 0) or off.
    void setOpacityAndAnimate(double o);
    // Recomputes the dash pattern for the current frame and rounding and
    // starts or stops the marching. Outlines with no room for one dash period
    // (under 2.5 points) or whose rounding exceeds half a side draw solid and
    // never march.
    void animate(bool on);
    // The outline of `frame`'s size with corners of radius r; the layer takes the frame.
    void updateWithFrameRounding(const vlm::kit::Rect& frame, double r);
    double rounding() const { return rounding_; }
    // Stored as given; the layer strokes it at alpha 0.7.
    void setStrokeNSColor(const vlm::kit::Color& c);
    const vlm::kit::Color& strokeNSColor() const { return strokeNSColor_; }

    // The outline's length for a w x h frame with corner radius r.
    static double perimeter(double w, double h, double r);

protected:
    VLMFocusBorder();

private:
    double rounding_ = 0;
    vlm::kit::Color strokeNSColor_ = vlm::kit::Color::white(0, 1);
};

// "lineDashPhase" from 0 to `target` over `duration`, repeating while the ring exists.
vlm::kit::BasicAnimation PhaseShiftingAnimationToValue(double target, double duration);
