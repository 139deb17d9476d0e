/*
 * Draws a rounded dashed ring whose dashes can run around it. updateWithFrameRounding stores the
 * frame and rounding that animate later reads to fit the dashes to the perimeter, so it has to
 * come first. The ring starts invisible, and setOpacityAndAnimate shows or hides it.
 */
#include "framework/controls/VLMFocusBorder.h"

#include <cmath>
#include <limits>
#include <numbers>

using namespace vlm;

std::shared_ptr<VLMFocusBorder> VLMFocusBorder::make() {
    return std::shared_ptr<VLMFocusBorder>(new VLMFocusBorder());
}

VLMFocusBorder::VLMFocusBorder() {
    setFillColor(kit::Color::clear());
    setLineWidth(2);
    setLineDashPhase(0);
    setOpacity(0);
    setLineDashPattern({3, 2});
    setLineCap(kit::LineCap::Butt);
    setLineJoin(kit::LineJoin::Round);
}

void VLMFocusBorder::setOpacityAndAnimate(double o) {
    setOpacity(o);
    animate(o > 0);
}

// Each corner swaps 2r of straight side for a quarter arc: 100 by 20 with r 10 gives 240 - 80 +
// 62.8 = 222.8.
double VLMFocusBorder::perimeter(double w, double h, double r) {
    return 2 * (w + h) - 8 * r + 2 * std::numbers::pi * r;
}

void VLMFocusBorder::animate(bool on) {
    const kit::Rect f = frame();
    const double w = f.width(), h = f.height(), r = rounding_;
    const double p = perimeter(w, h, r);
    const double l = 5 * std::round(p / 5);
    // L = 0 leaves no dash period to stretch, and a rounding beyond half a
    // side makes the straight sides negative: the ring is drawn solid and still.
    const bool drawable = l > 0 && std::isfinite(p) && r >= 0 && r <= w / 2 && r <= h / 2;
    removeAnimation(PhaseShiftKey);
    if (!drawable) {
        setLineDashPattern({});
        return;
    }
    // Stretches the 3 and 2 dashes so that whole periods fit: a perimeter of 222.8 gives l = 225,
    // hence 45 periods of about 4.95 and no broken dash at the seam.
    setLineDashPattern({3 * p / l, 2 * p / l});
    // The phase travels exactly two periods, so the repeat shows no jump.
    if (on)
        addAnimation(PhaseShiftingAnimationToValue(10 * p / l, 2), PhaseShiftKey);
}

void VLMFocusBorder::updateWithFrameRounding(const kit::Rect& frame, double r) {
    const double w = frame.width(), h = frame.height();
    kit::Path path;
    path.moveTo({r, 0});
    path.addArcToPoint({w, 0}, {w, r}, r);
    path.addArcToPoint({w, h}, {w - r, h}, r);
    path.addArcToPoint({0, h}, {0, h - r}, r);
    path.addArcToPoint({0, 0}, {r, 0}, r);
    path.close();
    setPath(std::move(path));
    rounding_ = r;
    setFrame(frame);
}

void VLMFocusBorder::setStrokeNSColor(const kit::Color& c) {
    strokeNSColor_ = c;
    setStrokeColor(c.withAlpha(0.7));
}

kit::BasicAnimation PhaseShiftingAnimationToValue(double target, double duration) {
    kit::BasicAnimation a;
    a.keyPath = "lineDashPhase";
    a.from = 0.0;
    a.to = target;
    a.duration = duration;
    a.repeatCount = std::numeric_limits<float>::max();
    return a;
}
