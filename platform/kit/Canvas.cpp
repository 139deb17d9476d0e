/*
 * Keeps the graphics state as a stack whose last entry is current. Saves, restores and transforms
 * are passed on through the hooks, so an implementation's own state moves in step, while other
 * settings wait in the entry until a draw reads them.
 */
#include "platform/kit/Canvas.h"

#include <algorithm>

namespace vlm::kit {

void Canvas::save() {
    state_.push_back(state_.back());
    onSave();
}

void Canvas::restore() {
    // The bottom entry must stay, as state_.back() is used without a check.
    if (state_.size() < 2)
        return;
    state_.pop_back();
    onRestore();
}

void Canvas::concat(const AffineTransform& t) {
    // Applies t first, then the earlier transform.
    state_.back().ctm = t.concat(state_.back().ctm);
    onConcat(t);
}

void Canvas::setLineDash(double phase, std::vector<double> lengths) {
    // A pattern of only zeros (or with a negative length) cannot be drawn: solid.
    bool valid = std::any_of(lengths.begin(), lengths.end(), [](double v) { return v > 0; }) &&
                 std::none_of(lengths.begin(), lengths.end(), [](double v) { return v < 0; });
    state_.back().dash = valid ? std::move(lengths) : std::vector<double>{};
    state_.back().dashPhase = valid ? phase : 0;
}

void Canvas::beginTransparencyLayer(double opacity) {
    save();
    bool grouped = onBeginGroup();
    // Without a group, each draw in the layer gets the opacity through its alpha.
    if (!grouped)
        setAlpha(state().alpha * opacity);
    groups_.push_back({opacity, grouped});
}

void Canvas::endTransparencyLayer() {
    if (groups_.empty())
        return;
    auto [opacity, grouped] = groups_.back();
    groups_.pop_back();
    // The group is composited before the restore, while the layer's state is still current.
    if (grouped)
        onEndGroup(opacity);
    restore();
}

void Canvas::clearRect(const Rect& r) {
    save();
    setBlendMode(BlendMode::Clear);
    setShadow(std::nullopt);
    fillRect(r);
    restore();
}

}  // namespace vlm::kit
