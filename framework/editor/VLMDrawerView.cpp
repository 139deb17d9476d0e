/*
 * Slides drawers in and out of the editor and fills the presets drawer with the presets that fit
 * the instance's channel layout. A drawer's frame jumps to its end position at once, and the slide
 * is only a layer animation laid over that. The presets drawer filters its table once, in the
 * constructor, and hands the list copies of the entries. A chosen row goes through
 * updateSelection, which sets the linked preset control and has it report the change. Until that
 * control is set, choosing a row does nothing.
 */
#include "framework/editor/VLMDrawerView.h"

#include <cmath>

#include "framework/controls/VLMUITheme.h"
#include "framework/editor/VLMParameterControl.h"
#include "platform/kit/Canvas.h"
#include "platform/kit/Layer.h"
#include "platform/kit/Path.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;
using kit::Rect;

namespace {
constexpr double kStripHeight = 30;
}  // namespace

// ---- drawer view

VLMDrawerView::VLMDrawerView(const Rect& frame, const VLMConfig* config, bool visible)
    : View(frame), config_(config), originalFrame_(frame), visible_(visible) {
    // Both the slide in setVisibility, which animates the layer's position, and the clearing in
    // draw depend on this layer.
    setWantsLayer(true);
    // Drawers clear their ground to show what lies behind them: the clearing
    // must stay within the drawer.
    layer()->setDrawsInOwnSurface(true);
    // originalFrame_ keeps the shown frame, so a drawer that starts hidden still knows where to
    // slide to. No delegate is asked and nothing is animated here.
    if (!visible)
        setFrame(hiddenFrame());
}

VLMDrawerView::~VLMDrawerView() { kit::RunLoop::main().cancelPreviousPerformRequests(this); }

Rect VLMDrawerView::hiddenFrame() const { return originalFrame_.offsetBy(-originalFrame_.width(), 0); }

void VLMDrawerView::toggleVisibility() {
    // The delegate is asked before visible_ changes. After a false, the flag is left alone, so a
    // delegate that runs its own transition must call setVisible, or the next toggle asks for the
    // same direction again.
    if (delegate_ && !delegate_->canDrawerViewToggleVisibilityToVisibility(*this, !visible_))
        return;
    visible_ = !visible_;
    setVisibility(visible_);
}

void VLMDrawerView::setVisibility(bool shown) {
    visible_ = shown;
    const Rect start = shown ? hiddenFrame() : originalFrame_;
    const Rect end = shown ? originalFrame_ : hiddenFrame();
    // Must be decided before setFrame(end): afterwards frame() equals end and no slide would ever
    // run.
    const bool animate = animatesVisibility_ && frame() != end;
    setFrame(end);
    if (!animate)
        return;
    kit::BasicAnimation move;
    move.keyPath = "position";
    const kit::Point to = layer()->position();
    // Read after setFrame, the position is the final one. The start is found by adding the
    // difference of the two frames, which holds for any anchor point: showing a 400-point drawer
    // at x 0 starts from to.x - 400.
    move.from = kit::Point{to.x + start.minX() - end.minX(), to.y + start.minY() - end.minY()};
    move.to = to;
    move.duration = 0.25;
    move.timing = kit::TimingFunction::EaseIn;
    layer()->addAnimation(move, "visibility");
}

void VLMDrawerView::draw(kit::Canvas& c, const Rect&) { c.clearRect(bounds()); }

// ---- presets drawer

VLMPresetsDrawer::VLMPresetsDrawer(const Rect& frame, const VLMConfig* config, bool visible, unsigned chanIn,
                                   unsigned chanOut, const VLMPlist& categorized)
    : VLMDrawerView(frame, config, visible),
      presets_(config ? config->presets : nullptr),
      chanIn_(chanIn),
      chanOut_(chanOut) {
    const VLMPlist& sections = categorized.objectForKey("sections");
    if (sections.isArray()) {
        for (const VLMPlist& section : sections.arrayValue()) {
            // A section that does not fit is dropped with all its presets. One that fits stays,
            // even if none of its presets do and its list ends up empty.
            if (!section.isDictionary() || !itemValidForCurrentChannels(section))
                continue;
            VLMPlist::Array fitting;
            const VLMPlist& presets = section.objectForKey("presets");
            if (presets.isArray())
                for (const VLMPlist& preset : presets.arrayValue())
                    if (preset.isDictionary() && itemValidForCurrentChannels(preset))
                        fitting.push_back(preset);
            // The section is copied without its old "presets" entry and the filtered one is added,
            // so the key exists once and is an array, as the loop that builds the list items
            // expects.
            VLMPlist::Dictionary copy;
            for (const auto& [key, value] : section.dictionaryValue())
                if (!(key.isString() && key.stringValue() == "presets"))
                    copy.emplace_back(key, value);
            copy.emplace_back(VLMPlist("presets"), VLMPlist(std::move(fitting)));
            sections_.emplace_back(std::move(copy));
        }
    }

    // The list takes the left half; every section starts expanded.
    const double half = std::ceil(frame.width() / 2);
    outline_ = std::make_shared<kit::OutlineView>(Rect{0, 0, half, frame.height()});
    outline_->setBackgroundColor(kit::Color::white(0.95, 1));
    std::vector<kit::OutlineView::Item> items;
    for (const VLMPlist& section : sections_) {
        std::vector<kit::OutlineView::Item> children;
        for (const VLMPlist& preset : section.objectForKey("presets").arrayValue())
            children.emplace_back(preset.objectForKey("name").stringValue(), preset);
        // Each item carries its whole table entry as its value, from which updateSelection later
        // reads the presetID.
        items.emplace_back(section.objectForKey("section").stringValue(), section, std::move(children), true);
    }
    outline_->setItems(std::move(items));
    outline_->expandAll();
    outline_->setSelectionDidChange([this](kit::OutlineView&) { updateSelection(); });
    // Also a click on the row already selected: that preset applies again.
    outline_->setAction([this](kit::Control&) { updateSelection(); });
    addSubview(outline_);
}

bool VLMPresetsDrawer::itemValidForCurrentChannels(const VLMPlist& item) const {
    const VLMPlist& restrictions = item.objectForKey("channelRestrictions");
    if (restrictions.isNull())
        return true;
    if (!restrictions.isArray())
        return false;
    // [[1,2],[2,2]] accepts 2 in and 2 out but not 1 in and 1 out. Malformed pairs are skipped,
    // and an empty array accepts no layout.
    for (const VLMPlist& pair : restrictions.arrayValue())
        if (pair.isArray() && pair.count() == 2 && pair[0].isNumber() && pair[1].isNumber() &&
            pair[0].doubleValue() == chanIn_ && pair[1].doubleValue() == chanOut_)
            return true;
    return false;
}

void VLMPresetsDrawer::updateSelection() {
    const kit::OutlineView::Item* item = outline_->itemAtRow(outline_->selectedRow());
    if (!item || !presetControl_)
        return;
    // The pointer form of any_cast gives null for a value of another type instead of throwing.
    const VLMPlist* entry = std::any_cast<VLMPlist>(&item->value);
    if (!entry)
        return;
    const VLMPlist& id = entry->objectForKey("presetID");
    if (!id.isNumber())
        return;
    // The value must be set before the change is reported, because the editor's handler reads it
    // back from the control.
    presetControl_->setFloatValue(id.floatValue());
    presetControl_->reportValueChange();
}

void VLMPresetsDrawer::mouseDown(const kit::Event& e) {
    if (miniatureDelegate_)
        miniatureDelegate_->drawerDidTapMiniature(*this, true);
    VLMDrawerView::mouseDown(e);
}

void VLMPresetsDrawer::draw(kit::Canvas& c, const Rect&) {
    const Rect b = bounds();
    // In a drawer lower than 30 points the strip takes the whole height, so the cleared rectangle
    // never gets a negative one.
    const double strip = std::min(kStripHeight, b.height());
    c.clearRect({b.minX(), b.minY() + strip, b.width(), b.height() - strip});
    c.setFillColor(VLMUITheme::theme().backgroundPattern());
    c.fillRect({b.minX(), b.minY(), b.width(), strip});
    kit::Path line;
    const double x = std::floor(b.width() / 2);
    line.moveTo({x, b.minY()});
    line.lineTo({x, b.maxY()});
    c.setStrokeColor(kit::Color::white(0.5, 1));
    c.strokePath(line);
}
