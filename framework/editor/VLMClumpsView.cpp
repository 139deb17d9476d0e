#include "framework/editor/VLMClumpsView.h"

#include <cmath>

#include "framework/controls/VLMUITheme.h"
#include "framework/editor/VLMParameterControl.h"
#include "platform/kit/Canvas.h"

using vlm::kit::Rect;

Rect VLMRectForLayoutLine(const VLMLine& l) {
    if (l.from.x == l.to.x)
        return {l.from.x, l.from.y, 0.5, std::fabs(l.from.y - l.to.y)};
    return {l.from.x, l.from.y, std::fabs(l.from.x - l.to.x), 0.5};
}

VLMClumpsView::VLMClumpsView(const Rect& frame, const VLMConfig* config) : View(frame), config_(config) {
    setWantsLayer(true);
}

void VLMClumpsView::draw(vlm::kit::Canvas& c, const Rect&) {
    const VLMMetadata* m = config_->metadata;
    c.save();
    const vlm::kit::Color& text = VLMUITheme::theme().textColor();
    c.setFillColor(text.withAlpha(0.45));
    std::size_t side = advanced_ ? 1 : 0;
    if (m && side < m->layoutEdges.size())
        for (const VLMLine& l : m->layoutEdges[side])
            c.fillRect(VLMRectForLayoutLine(l));
    c.setFillColor(text.withAlpha(0.2));
    VLMClumpType type = advanced_ ? VLMClumpType::Advanced : VLMClumpType::Main;
    for (const VLMClump* clump : config_->clumps) {
        if (clump->clumpType != type || !clump->showInteriorBorders)
            continue;
        for (const VLMLine& l : clump->edges) {
            Rect r = VLMRectForLayoutLine(l);
            r.origin.x += clump->frame.x;
            r.origin.y += clump->frame.y;
            c.fillRect(r);
        }
    }
    c.restore();
}

VLMClumpView::VLMClumpView(const Rect& frame, const VLMClump* clump) : View(frame), clump_(clump) {
    setWantsLayer(true);
}

void VLMClumpView::setDimmedPriority(bool dimmed, unsigned priority) {
    dimmed_ = dimmed;
    for (const auto& sub : subviews())
        if (auto* control = dynamic_cast<VLMParameterControl*>(sub.get()))
            control->setDimmedPriorityKey(dimmed, priority, "Clump");
    setAlphaValue(dimmed ? 0.5 : 1.0, true);
}
