/*
 * Shows a tree of items as a flat, scrollable list of rows. The tree in items_ is the source;
 * rebuildRows flattens its visible part into rows_, where each row stores a path of indices that
 * itemAt follows back to the item. Changes to the tree or to an item's expanded flag must
 * therefore be followed by rebuildRows before rows are read again. Drawing and hit testing share
 * the geometry of rectOfRow, with y growing upwards and scroll_ pushing the rows up.
 */
#include "platform/kit/OutlineView.h"

#include <algorithm>
#include <cmath>

namespace vlm::kit {

OutlineView::OutlineView(const Rect& frame) : Control(frame) {}

void OutlineView::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    // Cleared before the rebuild, which would otherwise look for the old selection's path in the
    // new tree and select an unrelated item.
    selected_ = -1;
    scroll_ = 0;
    rebuildRows();
}

namespace {
void setExpanded(std::vector<OutlineView::Item>& items, bool expanded) {
    for (auto& item : items) {
        // Plain leaves keep their flag, as they have nothing to open.
        if (item.expandable || !item.children.empty())
            item.expanded = expanded;
        setExpanded(item.children, expanded);
    }
}
}  // namespace

void OutlineView::expandAll() {
    setExpanded(items_, true);
    rebuildRows();
}

void OutlineView::collapseAll() {
    setExpanded(items_, false);
    // The selection is dropped even when it is a top-level row that stays visible. The selection
    // callback is not called.
    selected_ = -1;
    rebuildRows();
}

OutlineView::Item* OutlineView::itemAt(const std::vector<size_t>& path) {
    return const_cast<Item*>(static_cast<const OutlineView*>(this)->itemAt(path));
}

const OutlineView::Item* OutlineView::itemAt(const std::vector<size_t>& path) const {
    const std::vector<Item>* level = &items_;
    // An empty path names no item and gives null, as does an index beyond its level.
    const Item* item = nullptr;
    for (size_t i : path) {
        if (i >= level->size())
            return nullptr;
        item = &(*level)[i];
        level = &item->children;
    }
    return item;
}

void OutlineView::rebuildRows() {
    // Keep the selected item selected when rows above it open or close.
    std::vector<size_t> selectedPath;
    // rows_ still holds the old layout here, so the path must be copied before the rows are
    // cleared.
    if (selected_ >= 0 && selected_ < numberOfRows())
        selectedPath = rows_[static_cast<size_t>(selected_)].path;
    rows_.clear();
    std::function<void(const std::vector<Item>&, std::vector<size_t>&, int)> walk =
        [&](const std::vector<Item>& items, std::vector<size_t>& path, int level) {
            // Depth first, parents before children: the first child of the second root item gets
            // path {1, 0} and level 1, and appears only if that root item is expanded.
            for (size_t i = 0; i < items.size(); ++i) {
                path.push_back(i);
                rows_.push_back({path, level});
                if (items[i].expanded)
                    walk(items[i].children, path, level + 1);
                path.pop_back();
            }
        };
    std::vector<size_t> path;
    walk(items_, path, 0);
    // If the selected item is now hidden inside a closed parent, no path matches and the selection
    // stays at -1, without a callback.
    selected_ = -1;
    for (size_t r = 0; r < rows_.size() && !selectedPath.empty(); ++r)
        if (rows_[r].path == selectedPath)
            selected_ = static_cast<int>(r);
    setNeedsDisplay();
}

void OutlineView::toggleRow(int row) {
    if (row < 0 || row >= numberOfRows())
        return;
    Item* item = itemAt(rows_[static_cast<size_t>(row)].path);
    if (item && (item->expandable || !item->children.empty())) {
        item->expanded = !item->expanded;
        rebuildRows();
    }
}

const OutlineView::Item* OutlineView::itemAtRow(int row) const {
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    return itemAt(rows_[static_cast<size_t>(row)].path);
}

int OutlineView::levelForRow(int row) const {
    return row < 0 || row >= numberOfRows() ? -1 : rows_[static_cast<size_t>(row)].level;
}

std::string OutlineView::textOfRow(int row) const {
    const Item* item = itemAtRow(row);
    return item ? item->text : std::string();
}

Rect OutlineView::rectOfRow(int row) const {
    // With bounds from 0 to 100, no scroll and 17-point rows, row 2 has its top at 66 and its
    // bottom at 49.
    double top = bounds().maxY() + scroll_ - row * rowHeight_;
    return {bounds().minX(), top - rowHeight_, bounds().width(), rowHeight_};
}

int OutlineView::rowAtPoint(Point p) const {
    if (!bounds().contains(p))
        return -1;
    // The inverse of rectOfRow: in that same layout y = 60 gives 40 / 17 = 2.35, so row 2.
    int row = static_cast<int>(std::floor((bounds().maxY() + scroll_ - p.y) / rowHeight_));
    return row >= 0 && row < numberOfRows() ? row : -1;
}

void OutlineView::selectRow(int row) {
    if (row < -1 || row >= numberOfRows())
        row = -1;
    if (row == selected_)
        return;
    // Stored before the callback runs, so that the callback reads the new selection.
    selected_ = row;
    setNeedsDisplay();
    if (selectionChanged_)
        selectionChanged_(*this);
}

void OutlineView::mouseDown(const Event& e) {
    Point p = convertPointFromView(e.locationInWindow, nullptr);
    int row = rowAtPoint(p);
    if (row >= 0) {
        const Item* item = itemAtRow(row);
        // The whole strip left of the text toggles the row: at level 1 with an indent of 14 it
        // ends 28 points from the left edge. Such a click neither selects the row nor sends the
        // action.
        double triangleEnd = bounds().minX() + indent_ * (levelForRow(row) + 1);
        if (item && (item->expandable || !item->children.empty()) && p.x < triangleEnd) {
            toggleRow(row);
            return;
        }
    }
    // A click below the last row arrives with -1: it clears the selection and still sends the
    // action.
    selectRow(row);
    sendAction();
}

void OutlineView::scrollWheel(const Event& e) {
    // Coarse wheel deltas count rows, precise ones count points, so a coarse delta of -1 scrolls
    // 17 points further down at the default row height.
    double delta = e.hasPreciseScrollingDeltas ? e.scrollingDeltaY : e.scrollingDeltaY * rowHeight_;
    // Ten 17-point rows in a 100-point view can scroll 70 points; a list that fits cannot scroll
    // at all.
    double maxScroll = std::max(0.0, numberOfRows() * rowHeight_ - bounds().height());
    scroll_ = std::clamp(scroll_ - delta, 0.0, maxScroll);
    setNeedsDisplay();
}

void OutlineView::draw(Canvas& canvas, const Rect&) {
    canvas.setFillColor(background_);
    canvas.fillRect(bounds());
    auto font = Font::systemFont(12);
    for (int row = 0; row < numberOfRows(); ++row) {
        Rect r = rectOfRow(row);
        if (!r.intersects(bounds()))
            continue;
        const Item* item = itemAtRow(row);
        bool selected = row == selected_;
        if (selected) {
            canvas.setFillColor(Color::rgb(0.2, 0.45, 0.85));
            canvas.fillRect(r);
        }
        double x = r.minX() + indent_ * levelForRow(row);
        Color ink = selected ? Color::white(1) : Color::white(0.1);
        if (item->expandable || !item->children.empty()) {
            Path triangle;
            // The triangle is centred in the indent column just before the text. As y grows
            // upwards, the open form points down and the closed form points right.
            double cx = x + indent_ / 2, cy = r.midY();
            if (item->expanded) {
                triangle.moveTo({cx - 4, cy + 2});
                triangle.lineTo({cx + 4, cy + 2});
                triangle.lineTo({cx, cy - 3});
            } else {
                triangle.moveTo({cx - 2, cy + 4});
                triangle.lineTo({cx + 3, cy});
                triangle.lineTo({cx - 2, cy - 4});
            }
            triangle.close();
            canvas.setFillColor(ink.withAlpha(0.6));
            canvas.fillPath(triangle);
        }
        TextAttributes a;
        a.font = font;
        a.foreground = ink;
        double textHeight = font->lineHeight();
        canvas.drawString(AttributedString(item->text, a),
                          {x + indent_, r.midY() - textHeight / 2, r.maxX() - x - indent_, textHeight});
    }
}

}  // namespace vlm::kit
