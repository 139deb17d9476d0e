/*
 * Checks an outline of collapsible sections, mostly by sending mouse events to the window that
 * holds it. The fixture fills three sections and records selection changes and actions. Rows are
 * counted over what is visible, so a row number depends on which sections are open: expanded,
 * "Mixing" is 0, "Wide" 2, "Glue" 4 and "Empty" 5.
 */
#include <gtest/gtest.h>

#include "platform/kit/OutlineView.h"
#include "platform/kit/RecordingCanvas.h"

using namespace vlm::kit;

namespace {
struct OutlineTest : ::testing::Test {
    void SetUp() override {
        Clock::shared().setMode(Clock::Mode::Virtual);
        window = std::make_unique<Window>(Rect{0, 0, 200, 150});
        window->makeKeyWindow();
        outline = std::make_shared<OutlineView>(Rect{0, 0, 200, 150});
        window->contentView()->addSubview(outline);
        OutlineView::Item mixing{"Mixing", {}, {{"Gentle", 1}, {"Wide", 2}}};
        OutlineView::Item mastering{"Mastering", {}, {{"Glue", 3}}};
        OutlineView::Item empty{"Empty", {}, {}, true};
        outline->setItems({mixing, mastering, empty});
        // Set after the items are in place, so nothing reported while filling the outline could
        // end up in changes.
        outline->setSelectionDidChange([&](OutlineView& o) { changes.push_back(o.selectedRow()); });
        outline->setAction([&](Control&) { ++actions; });
    }
    // Clicks the middle of a row, right of the disclosure triangles.
    void clickRow(int row) {
        // The row's rectangle is used as a window position without conversion, which holds only
        // while the outline sits at the origin of the content view.
        Rect r = outline->rectOfRow(row);
        // Keeps repeated clicks on one row a second apart on the virtual clock instead of at the
        // same instant.
        Clock::shared().advance(1);
        window->sendEvent(Event::mouse(EventType::LeftMouseDown, {150, r.midY()}));
        window->sendEvent(Event::mouse(EventType::LeftMouseUp, {150, r.midY()}));
    }
    std::unique_ptr<Window> window;
    std::shared_ptr<OutlineView> outline;
    std::vector<int> changes;
    int actions = 0;
};
}  // namespace

TEST_F(OutlineTest, ExpandAllShowsSectionsAndChildrenInOrder) {
    // Sections start collapsed, so only the three of them count as rows.
    EXPECT_EQ(outline->numberOfRows(), 3);
    outline->expandAll();
    std::vector<std::string> rows;
    // The level becomes leading spaces, so one comparison checks order and nesting together.
    for (int r = 0; r < outline->numberOfRows(); ++r)
        rows.push_back(std::string(outline->levelForRow(r), ' ') + outline->textOfRow(r));
    EXPECT_EQ(rows, (std::vector<std::string>{"Mixing", " Gentle", " Wide", "Mastering", " Glue", "Empty"}));
    EXPECT_EQ(std::any_cast<int>(outline->itemAtRow(4)->value), 3);
    // There are six rows, 0 to 5, so 6 is the first index past the end and gives null.
    EXPECT_EQ(outline->itemAtRow(6), nullptr);
}

TEST_F(OutlineTest, ClicksSelectAndAlwaysSendTheAction) {
    outline->expandAll();
    clickRow(2);
    EXPECT_EQ(outline->selectedRow(), 2);
    EXPECT_EQ(changes, (std::vector<int>{2}));
    EXPECT_EQ(actions, 1);
    clickRow(2);
    EXPECT_EQ(changes.size(), 1u) << "no change of selection";
    EXPECT_EQ(actions, 2) << "but the click action still runs";
    Clock::shared().advance(1);
    // Six rows of 17 points take the top 102 of 150, so a click at height 2 meets no row and
    // clears the selection to -1.
    window->sendEvent(Event::mouse(EventType::LeftMouseDown, {150, 2}));  // below the last row
    EXPECT_EQ(outline->selectedRow(), -1);
    EXPECT_EQ(changes.back(), -1);
}

TEST_F(OutlineTest, DisclosureClickTogglesAndKeepsTheSelectedItem) {
    outline->expandAll();
    outline->selectRow(4);  // "Glue"
    Rect first = outline->rectOfRow(0);
    // x = 5 falls on the disclosure triangle. Closing "Mixing" hides its two children: six rows
    // become four and "Glue" moves from row 4 to row 2, which is why the selection is checked by
    // text and not by number.
    window->sendEvent(Event::mouse(EventType::LeftMouseDown, {5, first.midY()}));
    EXPECT_EQ(outline->numberOfRows(), 4);
    EXPECT_EQ(outline->textOfRow(outline->selectedRow()), "Glue");
    EXPECT_EQ(actions, 0) << "opening a section is not a choice";
}

TEST_F(OutlineTest, DrawsOneTextPerVisibleRow) {
    outline->expandAll();
    // 40 / 17 is about 2.35, so the third row is only partly inside and still has to be drawn.
    outline->setFrame({0, 0, 200, 40});
    RecordingCanvas canvas;
    outline->draw(canvas, outline->bounds());
    auto texts = canvas.ops(RecordingCanvas::Kind::Text);
    ASSERT_EQ(texts.size(), 3u) << "40 points show two rows of 17 and part of a third";
    EXPECT_EQ(texts[0].text, "Mixing");
}
