// VLMGenericUI: the presets drawer, how it opens and closes over the main
// panel and how the preset selector and clicks on the drawer drive it.
#include "framework/editor/VLMGenericUI.h"

#include "framework/model/VLMProductTables.h"
#include "platform/kit/Layer.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;

namespace {

constexpr double kPresetBarHeight = 30;

// The animation only plays the opacity change. Both callers also set the layer's opacity to the
// same end value, which is what remains once the animation is over.
kit::BasicAnimation fade(bool in, double duration) {
    kit::BasicAnimation a;
    a.keyPath = "opacity";
    a.from = in ? 0.0 : 1.0;
    a.to = in ? 1.0 : 0.0;
    a.duration = duration;
    a.timing = kit::TimingFunction::EaseOut;
    return a;
}

}  // namespace

// Does nothing when the drawer already exists or there is no preset control to drive it. The
// drawer starts 30 down, at the preset bar's height, and sits below the bar in the view order so
// the bar stays on top.
void VLMGenericUI::addPresetsDrawer() {
    if (presetsDrawer_ || !presetControl_)
        return;
    presetsDrawer_ =
        std::make_shared<VLMPresetsDrawer>(kit::Rect{0, kPresetBarHeight, layout_.W, layout_.H}, &config_,
                                           false, chanIn_, chanOut_, GetCategorizedPresets());
    presetsDrawer_->setPresetControl(presetControl_.get());
    presetsDrawer_->setDelegate(this);
    presetsDrawer_->setMiniatureDelegate(this);
    // The drawer's own visibility animation is off because
    // canDrawerViewToggleVisibilityToVisibility runs the fades together with the main panel's
    // move.
    presetsDrawer_->setAnimatesVisibility(false);
    addSubview(presetsDrawer_, Order::Below, presetBar_.get());
}

void VLMGenericUI::parameterControlDidTapMeaninglessly(VLMParameterControl& control) {
    if (&control != presetControl_.get() || !presetsDrawer_)
        return;
    // Visibility is read before the toggle. A tap that is about to close the drawer puts the focus
    // on the preset control, and one that is about to open it clears the focus.
    bringParameterControlIntoFocus(presetsDrawer_->visible() ? presetControl_.get() : nullptr);
    togglePresetsDrawer();
}

bool VLMGenericUI::togglePresetsDrawer() {
    if (!presetBar_ || !presetsDrawer_)
        return false;
    toggleDrawerForce(*presetsDrawer_, false);
    return true;
}

// A hidden drawer is opened through hideVisibleDrawersPresenting, so that another open drawer
// closes first. The unnamed flag has no effect.
void VLMGenericUI::toggleDrawerForce(VLMDrawerView& drawer, bool) {
    if (!drawer.visible()) {
        hideVisibleDrawersPresenting(&drawer);
        return;
    }
    drawer.toggleVisibility();
    if (clumpsView_)
        clumpsView_->setHidden(false);
}

// The result says whether another drawer was closed, not whether the given one opened. With null,
// the presets drawer closes if it is visible and nothing opens.
bool VLMGenericUI::hideVisibleDrawersPresenting(VLMDrawerView* drawer) {
    bool closed = false;
    if (presetsDrawer_ && presetsDrawer_.get() != drawer && presetsDrawer_->visible()) {
        presetsDrawer_->toggleVisibility();
        closed = true;
    }
    if (drawer && !drawer->visible()) {
        bringParameterControlIntoFocus(nullptr);
        drawer->toggleVisibility();
    }
    return closed;
}

bool VLMGenericUI::hideDrawerIfVisible(VLMDrawerView& drawer) {
    if (!drawer.visible())
        return false;
    toggleDrawerForce(drawer, false);
    return true;
}

void VLMGenericUI::drawerDidTapMiniature(VLMDrawerView&, bool miniature) {
    if (miniature)
        hideAllDrawers();
}

// True leaves the change to the drawer. False means it has been carried out here, including
// setVisible, so the drawer must not repeat it.
bool VLMGenericUI::canDrawerViewToggleVisibilityToVisibility(VLMDrawerView& drawer, bool visible) {
    if (&drawer != presetsDrawer_.get() || !clumpsView_)
        return true;
    const std::shared_ptr<kit::Layer>& layer = drawer.layer();
    // A fade left over from a quick open and close is dropped first, so it can't play against the
    // new one.
    layer->removeAllAnimations();
    drawer.setVisible(visible);
    if (visible) {
        // The main panel moves aside at half its size while the drawer fades in.
        clumpsView_->layer()->setShouldRasterize(true);
        drawer.shiftIntoView();
        kit::Transaction::run(
            [&] {
                layer->setOpacity(1);
                VLMAnimateViewToFromDuration(*clumpsView_,
                                             VLMPlist::array({VLMPlist::array({"translate", 0.5, 0.25}),
                                                              VLMPlist::array({"scale", 0.5, 0.5})}),
                                             nullptr, 0.2);
                layer->addAnimation(fade(true, 0.25), "fadeIn");
            },
            std::nullopt, true);
        return false;
    }
    // The panel is back at full size after 0.25 s, before the 0.3 s fade ends and its completion
    // switches rasterizing off.
    VLMAnimateViewToFromDuration(*clumpsView_, VLMPlist::array({VLMPlist::array({"identity"})}), nullptr,
                                 0.25);
    kit::Transaction::run(
        [&] {
            // presetsDrawerDidFadeOut relies on this zero: a higher opacity tells it that the
            // drawer is not in a finished close.
            layer->setOpacity(0);
            kit::BasicAnimation out = fade(false, 0.3);
            out.completion = [this](bool) { presetsDrawerDidFadeOut(); };
            layer->addAnimation(out, "fadeOut");
        },
        std::nullopt, true);
    if (window())
        window()->makeFirstResponder(this);
    return false;
}

void VLMGenericUI::presetsDrawerDidFadeOut() {
    // A drawer opened again before the fade ended stays where it is.
    if (!presetsDrawer_ || presetsDrawer_->visible() || presetsDrawer_->layer()->opacity() > 0)
        return;
    presetsDrawer_->shiftOutOfView();
    if (!clumpsView_)
        return;
    clumpsView_->layer()->setShouldRasterize(false);
    // Opacity goes back to 1 only after shiftOutOfView, otherwise the closed drawer would show
    // again in place.
    kit::Transaction::run(
        [&] {
            clumpsView_->layer()->setTransform(kit::Transform3D::identity());
            presetsDrawer_->layer()->setTransform(kit::Transform3D::identity());
            presetsDrawer_->layer()->setOpacity(1);
        },
        std::nullopt, true);
}
