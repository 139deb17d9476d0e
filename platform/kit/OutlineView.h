#pragma once
// A list of rows with sections and children (the presets drawer's list).
// Rows run from the top; a row is `rowHeight` points high.
#include <any>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/Text.h"
#include "platform/kit/View.h"

namespace vlm::kit {

class OutlineView : public Control {
public:
    struct Item {
        Item(std::string t, std::any v = {}, std::vector<Item> c = {}, bool e = false)
            : text(std::move(t)), value(std::move(v)), children(std::move(c)), expandable(e) {}

        std::string text;
        std::any value;
        std::vector<Item> children;
        bool expandable = false;  // shows a disclosure triangle even with no children
        bool expanded = false;
    };

    explicit OutlineView(const Rect& frame);

    void setItems(std::vector<Item> items);
    const std::vector<Item>& items() const { return items_; }
    void expandAll();
    void collapseAll();
    // Toggles the item shown in `row` when it is expandable.
    void toggleRow(int row);

    int numberOfRows() const { return static_cast<int>(rows_.size()); }
    const Item* itemAtRow(int row) const;
    int levelForRow(int row) const;
    std::string textOfRow(int row) const;
    // The row at a point in bounds coordinates, -1 when none.
    int rowAtPoint(Point p) const;
    Rect rectOfRow(int row) const;

    int selectedRow() const { return selected_; }
    // Selects (or, with -1, deselects) without calling the action; calls the
    // selection callback when the selection changed.
    void selectRow(int row);
    void setSelectionDidChange(std::function<void(OutlineView&)> f) { selectionChanged_ = std::move(f); }
    // The control's action runs on every click on a row, changed selection or not.

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) {
        rowHeight_ = h > 1 ? h : 1;
        rebuildRows();
    }
    void setBackgroundColor(const Color& c) {
        background_ = c;
        setNeedsDisplay();
    }
    double scrollOffset() const { return scroll_; }

    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(const Event& e) override;
    void scrollWheel(const Event& e) override;
    void draw(Canvas& canvas, const Rect& dirty) override;

private:
    struct Row {
        std::vector<size_t> path;  // indices from the root
        int level;
    };
    Item* itemAt(const std::vector<size_t>& path);
    const Item* itemAt(const std::vector<size_t>& path) const;
    void rebuildRows();

    std::vector<Item> items_;
    std::vector<Row> rows_;
    int selected_ = -1;
    double rowHeight_ = 17;
    double indent_ = 14;
    double scroll_ = 0;
    Color background_ = Color::white(0.95, 1);
    std::function<void(OutlineView&)> selectionChanged_;
};

}  // namespace vlm::kit
