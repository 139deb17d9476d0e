/*
 * Lays out every value of an indexed parameter at once, in three styles, and turns pointer
 * positions into a choice. In each class create builds the layers, setFloatValue moves the marking
 * to the value it is given, and the gesture handlers map a point to an index, pass it to
 * setFloatValue and then report the change. The toggle and the note slider have their geometry
 * when create ends, while the grid learns its cells in its first drawLayerInContext, so its ring
 * waits for that. The focus ring is kept on the chosen item whatever its opacity.
 */
#include "framework/controls/VLMIndexControls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/controls/VLMUITheme.h"

using namespace vlm;
using kit::Rect;

namespace {

// The glyph or cell of a value: its integer part when that names one.
std::optional<std::size_t> indexOf(float v, std::size_t count) {
    const std::optional<unsigned> i = VLMTruncatedIndex(v);
    // A failed conversion and an index at or past count both end as no value, so callers may
    // subscript with the result unchecked. With 8 glyphs, 7.9 gives 7 and 8 gives nothing.
    if (!i || *i >= count)
        return std::nullopt;
    return *i;
}

// Cuts `r` into n strips from its top (rows) or its left (columns): each
// floor(remaining / k) long, the last taking what remains.
std::vector<Rect> cut(Rect r, int n, bool rows) {
    std::vector<Rect> out;
    // Dividing what remains, not the original length, spreads the rounding: a height of 100 in 3
    // rows gives 33, then floor(67 / 2) = 33, then 34. The strips have whole lengths except
    // perhaps the last, and together they cover r without gaps.
    for (int k = n; k >= 2; --k) {
        const double length = std::floor((rows ? r.height() : r.width()) / k);
        auto [slice, rest] = r.divide(length, rows ? kit::RectEdge::MaxY : kit::RectEdge::MinX);
        out.push_back(slice);
        r = rest;
    }
    // For n of 0 the result is empty; for 1 it is r itself.
    if (n >= 1)
        out.push_back(r);
    return out;
}

}  // namespace

// ---- toggle

VLMToggleControl::~VLMToggleControl() { kit::RunLoop::main().cancelPreviousPerformRequests(this); }

// Builds the box, the focus ring and one text layer per value, then lays the texts out in a
// centred row. The frames must be set before the closing setFloatValue(0), which reads them to
// place the box and the ring.
void VLMToggleControl::create() {
    VLMFloatControl::create();
    const VLMParameter& p = parameter();
    const kit::TextAttributes attributes{
        VLMUITheme::safeFontWithNameSize("HelveticaNeue-Medium", 13),
        VLMUITheme::theme().foregroundGivenSpecified(VLMKitColor(p.color).withAlpha(1))};
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    selected_ = kit::Layer::make();
    selected_->setBackgroundColor(kit::Color::clear());
    selected_->setBorderColor(VLMKitColor(p.color).withAlpha(0.8));
    selected_->setBorderWidth(1);
    layer()->insertSublayer(selected_, 0);
    highlight()->setLineWidth(2);
    layer()->insertSublayer(highlight(), 0);

    double w = 0, hMax = 0;
    std::vector<double> widths;
    for (const std::string& text : p.stringValues) {
        auto t = kit::TextLayer::make();
        const kit::AttributedString s(text, attributes);
        t->setString(s);
        t->setBackgroundColor(kit::Color::clear());
        t->setAlignment(kit::TextAlignment::Center);
        t->setCornerRadius(4);
        t->setContentsScale(backingScaleFactor());
        // Inserting at index 0 puts each text behind the layers inserted before it, so the box and
        // the ring stay in front of the texts.
        layer()->insertSublayer(t, 0);
        values_.push_back(t);
        const kit::Size size = s.size();
        widths.push_back(size.width);
        w += size.width;
        hMax = std::max(hMax, size.height);
    }
    const std::size_t n = values_.size();
    // Each text gets 16 points of padding: widths of 30 and 40 make a row of 70 + 32 = 102, cut
    // into slices of 46 and 56.
    const double total = n >= 2 ? w + 16.0 * double(n) : w + 48;
    const Rect b = bounds();
    const double rowH = std::min(hMax, b.height());
    Rect row{b.minX(), b.midY() - rowH / 2, b.width(), rowH};
    // A row wider than the control is cut to the bounds. The slices are then handed out from the
    // left, so the last texts get what is left, down to zero width.
    const double rowW = std::min(total, b.width());
    row = Rect{row.midX() - rowW / 2, row.minY(), rowW, row.height()}.offsetBy(0, -1);
    Rect rest = row;
    for (std::size_t i = 0; i < n; ++i) {
        auto [slice, remainder] = rest.divide(std::min(widths[i] + 16, rest.width()), kit::RectEdge::MinX);
        values_[i]->setFrame(slice.integral());
        rest = remainder;
    }
    kit::Transaction::commit();
    setFloatValue(0);
}

// Compares exactly, unlike the note slider and the grid, which go by the integer part: 0.5 fades
// every text and leaves the box where it was. While values_ is still empty the loop does nothing,
// so selected_ is not touched before create has made it.
void VLMToggleControl::setFloatValue(float v) {
    VLMFloatControl::setFloatValue(v);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (float(i) != v) {
            values_[i]->setOpacity(VLMFadedTextAlpha);
            continue;
        }
        values_[i]->setOpacity(1);
        Rect f = values_[i]->frame();
        // The box is 4 points taller than its text and the ring reaches 2 points beyond the box on
        // each side. A text 16 high gives a box 20 high with radius 10 and a ring frame 24 high.
        f.size.height += 4;
        selected_->setFrame(f);
        const double r = f.height() / 2;
        animateHighlightToFramePositionRoundingInset(f.insetBy(-2, -2), selected_->position(), r, false);
        selected_->setCornerRadius(r);
    }
}

// Changes only the ring's visibility; its place is already right because setFloatValue moves it
// with every matching value.
void VLMToggleControl::setHighlit(bool h) {
    VLMFloatControl::setHighlit(h);
    highlight()->setOpacityAndAnimate(h ? 1 : 0);
}

// With more than two values the press selects at once. A two-valued switch waits 0.2 seconds, so
// that a short click can flip the value wherever it lands, while a longer press selects the text
// under the pointer.
void VLMToggleControl::handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities g) {
    didDrag_ = false;
    caughtUp_ = false;
    if (parameter().maxValue > 1) {
        handleMouseDraggedWithEventGranularities(e, g);
        return;
    }
    // A request left from a quick earlier click must go first: this press has just cleared
    // caughtUp_, so the old request would no longer be stopped by it and would select at the old
    // point.
    kit::RunLoop::main().cancelPreviousPerformRequests(this, ToggleSelector);
    kit::RunLoop::main().performAfterDelay(this, ToggleSelector, 0.2,
                                           [this, e] { toggleDraggedToPointFromEvent(e); });
}

void VLMToggleControl::handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    toggleDraggedToPointFromEvent(e);
}

// Shared by the drag and the delayed press. caughtUp_ turns it into a no-op once the gesture is
// over, and didDrag_ tells the release that a selection was made, so that it does not flip the
// value as well.
void VLMToggleControl::toggleDraggedToPointFromEvent(const VLMEvent& e) {
    if (caughtUp_)
        return;
    didDrag_ = true;
    const double x = e.point.x;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const Rect f = values_[i]->frame();
        // Only x counts, so the pointer may leave the row vertically during a drag. Both edges are
        // inclusive and the loop stops at the first hit, so a shared edge belongs to the left
        // text.
        if (f.minX() <= x && x <= f.maxX()) {
            setFloatValue(float(i));
            break;
        }
    }
    reportInterfaceInitiatedValueChange();
}

void VLMToggleControl::handleMouseUpWithEventGranularities(const VLMEvent&, VLMGranularities) {
    caughtUp_ = true;
    // Flips only if neither the delayed selection nor a drag came first. Any value other than 0
    // becomes 0.
    if (!didDrag_ && parameter().maxValue == 1) {
        setFloatValue(floatValue() == 0 ? 1 : 0);
        reportInterfaceInitiatedValueChange();
    }
    didDrag_ = false;
}

void VLMToggleControl::abandonGesture(const VLMEvent&) {
    caughtUp_ = true;  // a pending delayed selection must not land after the release
    didDrag_ = false;
}

// ---- note slider

Rect VLMNoteSlider::availableRect() const {
    const Rect b = bounds();
    return {b.minX() + 2, b.minY() + 2, b.width(), b.height() - 4};
}

// Places the glyphs by their fractional positions and creates the selection frame and the ring
// above them. The selection stays at opacity 0 here, but its frame and position still supply the
// geometry of the ring.
void VLMNoteSlider::create() {
    VLMFloatControl::create();
    const VLMParameter& p = parameter();
    const kit::Color colour = VLMKitColor(p.color);
    const kit::TextAttributes attributes = VLMCentredAttributes(
        VLMUITheme::theme().iconFontOfSize(24), VLMUITheme::theme().foregroundGivenSpecified(colour));
    const Rect a = availableRect();
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    for (std::size_t i = 0; i < p.cueSymbols.size(); ++i) {
        // A glyph without a position of its own falls back to the origin of the available area.
        const std::array<float, 2> at =
            i < p.cueSymbolPositions.size() ? p.cueSymbolPositions[i] : std::array<float, 2>{0, 0};
        auto t = kit::TextLayer::make();
        t->setString(kit::AttributedString(p.cueSymbols[i], attributes));
        t->setAlignment(kit::TextAlignment::Center);
        t->setBorderColor(colour.withAlpha(0.2));
        t->setContentsScale(backingScaleFactor());
        // The fractions scale the area less a margin, which keeps the 24 x 32 glyph box inside: in
        // an area 228 wide, a fraction of 1 puts the left edge 200 points in and the right edge at
        // 224. integral() then moves the frame to whole points.
        t->setFrame(Rect{a.minX() + (a.width() - 28) * at[0], a.minY() + (a.height() - 32) * at[1], 24, 32}
                        .integral());
        layer()->insertSublayer(t, 0);
        symbols_.push_back(t);
    }
    selection_ = kit::Layer::make();
    selection_->setBackgroundColor(kit::Color::clear());
    selection_->setBorderWidth(2);
    selection_->setBorderColor(colour.withAlpha(0.4));
    selection_->setCornerRadius(8);
    selection_->setOpacity(0);
    if (!symbols_.empty())
        positionSelectionWithReferenceFrame(symbols_[0]->frame());
    layer()->addSublayer(selection_);
    layer()->addSublayer(highlight());
    kit::Transaction::commit();
}

// Takes only the horizontal extent from f and the vertical one from the available area, grown by
// 10 at both ends. The marking thus spans the full height whichever row the glyph is in: a glyph
// at x 100, 24 wide, gives a frame from 99 to 125.
void VLMNoteSlider::positionSelectionWithReferenceFrame(Rect f) {
    const Rect s = availableRect().insetBy(0, -10);
    selection_->setFrame({f.minX() - 1, s.minY(), f.width() + 2, s.height()});
    animateHighlightToFramePositionRoundingInset(selection_->frame(), selection_->position(), 8, false);
}

void VLMNoteSlider::setFloatValue(float v) {
    VLMFloatControl::setFloatValue(v);
    // Every glyph is reset first because the previously lit one is not remembered. A value without
    // a glyph therefore leaves them all faded, while the selection frame stays where it was.
    for (const auto& s : symbols_) {
        s->setBorderWidth(1);
        s->setCornerRadius(4);
        s->setOpacity(VLMFadedTextAlpha);
        s->setBackgroundColor(kit::Color::clear());
    }
    if (auto i = indexOf(v, symbols_.size())) {
        const auto& s = symbols_[*i];
        s->setCornerRadius(0);
        s->setOpacity(1);
        s->setBackgroundColor(VLMKitColor(parameter().color).withAlpha(0.3));
        positionSelectionWithReferenceFrame(s->frame());
    }
}

void VLMNoteSlider::setHighlit(bool h) {
    VLMFloatControl::setHighlit(h);
    highlight()->setOpacityAndAnimate(h ? 1 : 0);
}

// The value is set before the report, so whoever is told of the change can read the new one.
void VLMNoteSlider::select(std::size_t index) {
    setFloatValue(float(index));
    reportInterfaceInitiatedValueChange();
}

void VLMNoteSlider::selectIndexFromEvent(const VLMEvent& e) {
    for (std::size_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i]->frame().contains(e.point))
            select(i);
}

void VLMNoteSlider::handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    selectIndexFromEvent(e);
}

void VLMNoteSlider::handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) {
    // At granularity 1 the test uses x alone, so a drag need not stay at the height of a glyph.
    // Other granularities require the point to lie inside the glyph's frame.
    if (g.is != 1) {
        selectIndexFromEvent(e);
        return;
    }
    for (std::size_t i = 0; i < symbols_.size(); ++i) {
        const Rect f = symbols_[i]->frame();
        // The right edge is excluded, so two glyphs that meet at an edge do not both match there.
        if (f.minX() <= e.point.x && e.point.x < f.maxX())
            select(i);
    }
}

// Returns a step to add, not the new value. At granularity 2 a step that would leave the range
// becomes 0 instead of being shortened: with a maximum of 7, a step of 4 from 6 would reach 10, so
// the value stays at 6.
float VLMNoteSlider::incrementedValueForArrowGranularity(char32_t key, int g) {
    const float step = VLMFloatControl::incrementedValueForArrowGranularity(key, g);
    if (g == 2) {
        const float next = floatValue() + step;
        if (next < parameter().minValue || next > parameter().maxValue)
            return 0;
    }
    return step;
}

// ---- grid

std::size_t VLMGridControl::valueCount() const { return parameter().stringValues.size(); }

void VLMGridControl::create() {
    VLMFloatControl::create();
    // 15 values have a root of 3.87 and get a 4 x 4 grid with one spare cell; 16 fill theirs
    // exactly. addSquares and the drawing rely on square_, so it is set first.
    square_ = int(std::lround(std::sqrt(double(valueCount()))));
    addSquares();
}

void VLMGridControl::addSquares() {
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    bg_ = kit::Layer::make();
    bg_->setBackgroundColor(kit::Color::clear());
    // As the delegate, this control paints bg_ in drawLayerInContext, and that drawing also
    // computes the cells used for hit testing.
    bg_->setDelegate(this);
    bg_->setFrame(bounds());
    bg_->setMasksToBounds(false);
    bg_->setOpacity(1);
    bg_->setContentsScale(backingScaleFactor());
    bg_->setNeedsDisplay();
    layer()->addSublayer(bg_);
    current_ = kit::Layer::make();
    current_->setBackgroundColor(kit::Color::clear());
    current_->setBorderColor(VLMKitColor(parameter().color).withAlpha(0.2));
    current_->setBorderWidth(8);
    layer()->addSublayer(current_);
    layer()->addSublayer(highlight());
    strValue_ = kit::TextLayer::make();
    layer()->addSublayer(strValue_);
    kit::Transaction::commit();
}

// Paints the cells and records their rectangles as it goes. Layers other than bg_ are left to the
// base class.
void VLMGridControl::drawLayerInContext(kit::Layer& l, kit::Canvas& c) {
    if (&l != bg_.get()) {
        VLMFloatControl::drawLayerInContext(l, c);
        return;
    }
    const VLMParameter& p = parameter();
    const VLMUITheme& theme = VLMUITheme::theme();
    const Rect r0 = bounds().insetBy(4, 4);
    // The label band takes 24 points at the MinY edge, or the whole height if there is less, which
    // leaves the grid empty.
    auto [label, grid] = r0.divide(std::min(r0.height(), 24.0), kit::RectEdge::MinY);
    double w = std::floor(grid.width()), h = std::floor(grid.height());
    double x = std::floor(grid.minX()), y = std::floor(grid.minY()), side;
    // Centres the largest square along the longer side. Bounds of 200 x 160 leave a grid area of
    // 192 x 128 at x 4, so the square has side 128 and starts at 4 + 32 = 36.
    if (w <= h) {
        y = std::floor((h - w) / 2 + y);
        side = w;
    } else {
        x = std::floor(x + (w - h) / 2);
        side = h;
    }
    const Rect q{x, y, side, side};
    const int n = square_;
    const std::vector<Rect> rows = cut(q, n, true);
    const std::vector<Rect> columns = cut(q, n, false);
    const std::size_t count = valueCount();
    std::vector<Rect> cells;
    c.save();
    for (int i = 0; i < n; ++i) {
        const std::vector<Rect> rowCells = cut(rows[i], n, false);
        // Separators are drawn between rows and columns only, so the last row and column have none
        // at their outer edge.
        if (i < n - 1) {
            c.setFillColor(kit::Color::white(0.8, 1));
            c.fillRect({rows[i].minX(), rows[i].minY(), rows[i].width(), 0.5});
            c.fillRect({columns[i].maxX() - 1, columns[i].minY(), 0.5, columns[i].height()});
        }
        for (int j = 0; j < n; ++j) {
            // Row by row, k is also the value of the cell: with n = 4, row 1 and column 2 give 6.
            // gridEntries is read with the same k and must be at least as long as stringValues.
            const std::size_t k = std::size_t(i) * std::size_t(n) + std::size_t(j);
            const Rect cell = rowCells[j];
            if (k < count) {
                const VLMPlist& entry = p.gridEntries[k];
                std::string hex = entry.objectForKey("color").stringValue();
                if (!hex.empty() && hex[0] == '#')
                    hex.erase(0, 1);
                // Reads the digits as RRGGBB: "#FF8000" becomes 0xFF8000, that is 255, 128 and 0.
                // Text without leading hex digits yields 0, which is black.
                const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
                c.setFillColor(kit::Color::rgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                               (rgb & 0xFF) / 255.0, 0.1));
                c.fillEllipse(cell.insetBy(4, 4));
                // Pushed in the order of k, so that a position in this list equals the value;
                // placeRing and indexValueForEvent depend on it.
                cells.push_back(cell);
                const double gh = std::min(cell.height(), 40.0);
                c.drawString(kit::AttributedString(
                                 entry.objectForKey("vector").stringValue(),
                                 VLMCentredAttributes(theme.iconFontOfSize(22), kit::Color::white(0.2, 1))),
                             {cell.minX(), cell.midY() - gh / 2, cell.width(), gh});
            } else {
                c.setStrokeColor(kit::Color::white(0.9, 1));
                c.strokeEllipse(cell.insetBy(4, 4));
            }
        }
    }
    c.restore();
    strValueRect_ = label;
    // Tested before squares_ is filled. Later redraws replace the rectangles but do not move the
    // ring or the label.
    const bool first = !squares_;
    squares_ = std::move(cells);
    // The cells and the label band exist only now: place the ring and the
    // label of the value set before.
    if (first) {
        placeRing();
        placeLabel();
    }
}

// Does nothing until the first drawing has filled squares_; setFloatValue may therefore be called
// earlier, and the drawing makes up for it.
void VLMGridControl::placeRing() {
    if (!squares_)
        return;
    const auto i = indexOf(floatValue(), squares_->size());
    if (!i)
        return;  // no cell for this value: the ring stays
    kit::Transaction::run(
        [&] {
            const Rect f = (*squares_)[*i];
            current_->setFrame(f);
            current_->setCornerRadius(f.height() / 2);
            highlight()->updateWithFrameRounding(f, f.height() / 2);
        },
        0.1);
}

void VLMGridControl::setFloatValue(float v) {
    VLMFloatControl::setFloatValue(v);
    placeRing();
    placeLabel();
}

void VLMGridControl::placeLabel() {
    // The label names the value by its text (the entries carry colour and glyph only).
    std::string text;
    parameter().valueStringSuffixFromValue(&text, nullptr, floatValue());
    kit::Transaction::run(
        [&] {
            strValue_->setFrame(strValueRect_.offsetBy(0, -6));
            strValue_->setAlignment(kit::TextAlignment::Center);
            // Turns off the implicit animation of the contents, so a new text appears at once.
            strValue_->setActionEnabled("contents", false);
            strValue_->setString(kit::AttributedString(
                text,
                VLMCentredAttributes(VLMUITheme::theme().appropriateFontForValueSizeIconSize(text, 10, 13),
                                     kit::Color::white(0.3, 1))));
        },
        std::nullopt, true);
}

void VLMGridControl::setHighlit(bool h) {
    VLMFloatControl::setHighlit(h);
    highlight()->setOpacityAndAnimate(h ? 1 : 0);
}

// A point outside all cells, or any point before the first drawing, gives the current value
// without its fraction, so a click there keeps 2 at 2 and turns 2.7 into 2.
float VLMGridControl::indexValueForEvent(const VLMEvent& e) const {
    if (squares_)
        for (std::size_t i = 0; i < squares_->size(); ++i)
            if ((*squares_)[i].contains(e.point))
                return float(i);
    return std::trunc(floatValue());
}

void VLMGridControl::handleMouseDownWithEventGranularities(const VLMEvent& e, VLMGranularities) {
    setFloatValue(indexValueForEvent(e));
    reportInterfaceInitiatedValueChange();
}

void VLMGridControl::handleMouseDraggedWithEventGranularities(const VLMEvent& e, VLMGranularities g) {
    handleMouseDownWithEventGranularities(e, g);
}

// Down and up move by a whole row whatever the granularity, and the result is the difference to
// add. The target is clamped, not refused: with n = 4 and a maximum of 15, down from 14 gives 15 -
// 14 = 1, and up from 2 gives -2.
float VLMGridControl::incrementedValueForArrowGranularity(char32_t key, int g) {
    const float v = floatValue();
    const float n = float(square_);
    if (key == kit::FunctionKey::DownArrow)
        return std::min(parameter().maxValue, v + n) - v;
    if (key == kit::FunctionKey::UpArrow)
        return std::max(v - n, 0.0f) - v;
    return VLMFloatControl::incrementedValueForArrowGranularity(key, g);
}
