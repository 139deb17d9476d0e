/*
 * Checks which menu items are enabled and what a choice sets off. A session function placed on the
 * shared MenuPresenter answers with a scripted MenuChoice, and popUpPositioningItem or a button's
 * performClick turns that answer into the item's action or into nothing. Because the presenter is
 * shared, each test that opens a menu installs its own session first and the fixture clears it
 * afterwards.
 */
#include <gtest/gtest.h>

#include "platform/kit/Menu.h"

using namespace vlm::kit;

namespace {
struct MenuTest : ::testing::Test {
    // Some sessions capture a test's locals by reference; one left on the shared presenter would
    // refer to variables that no longer exist.
    void TearDown() override { MenuPresenter::shared().setSession({}); }
};
}  // namespace

TEST_F(MenuTest, EnabledStatesHoldWithAutomaticEnablingOff) {
    Menu menu("Gain");
    std::vector<std::string> sent;
    menu.setAutoenablesItems(false);
    menu.addItem("Reset Gain to default", [&](MenuItem& i) { sent.push_back(i.title()); }).setEnabled(false);
    menu.addItem("Read about Gain", [&](MenuItem& i) { sent.push_back(i.title()); });
    menu.addSeparator();
    menu.addItem("No action").setEnabled(true);
    std::vector<bool> seen;
    MenuPresenter::shared().setSession([&](Menu& m, Point, Window*) {
        for (auto& item : m.items())
            seen.push_back(item->isEnabled());
        return MenuChoice{0, false};
    });
    // The session picks index 0, the disabled "Reset" item, so the call returns false and the
    // item's action does not run.
    EXPECT_FALSE(menu.popUpPositioningItem(nullptr, {0, 0}, nullptr)) << "a disabled item cannot be chosen";
    // The separator takes index 2 and reads as disabled. The last item has no action, yet keeps
    // the true it was given because automatic enabling is off.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(sent.empty());

    MenuPresenter::shared().setSession([](Menu&, Point, Window*) { return MenuChoice{1, false}; });
    EXPECT_TRUE(menu.popUpPositioningItem(nullptr, {0, 0}, nullptr));
    EXPECT_EQ(sent, (std::vector<std::string>{"Read about Gain"}));
}

TEST_F(MenuTest, AutomaticEnablingFollowsActionsAndValidators) {
    Menu menu("Plug-in");
    bool pasteable = false;
    menu.addItem("Copy", [](MenuItem&) {}).setEnabled(false);
    auto& paste = menu.addItem("Paste", [](MenuItem&) {});
    // The flag is captured by reference, but flipping it shows on the item only after the next
    // update() has asked the validator again.
    paste.setValidator([&](const MenuItem&) { return pasteable; });
    // No action is given, so update() disables this item in spite of the true set here.
    menu.addItem("Title only").setEnabled(true);
    menu.update();
    EXPECT_TRUE(menu.itemAt(0).isEnabled()) << "own state is overridden";
    EXPECT_FALSE(menu.itemAt(1).isEnabled());
    EXPECT_FALSE(menu.itemAt(2).isEnabled());
    pasteable = true;
    menu.update();
    EXPECT_TRUE(menu.itemAt(1).isEnabled());
}

TEST_F(MenuTest, DismissalAndOutOfRangeChoicesSendNothing) {
    Menu menu;
    int calls = 0;
    menu.addItem("A", [&](MenuItem&) { ++calls; });
    // A default MenuChoice holds no index, which stands for closing the menu without choosing.
    MenuPresenter::shared().setSession([](Menu&, Point, Window*) { return MenuChoice{}; });
    EXPECT_FALSE(menu.popUpPositioningItem(nullptr, {}, nullptr));
    // 7 is past the end of a menu with one item and must be refused without being used as an
    // index.
    MenuPresenter::shared().setSession([](Menu&, Point, Window*) { return MenuChoice{7, false}; });
    EXPECT_FALSE(menu.popUpPositioningItem(nullptr, {}, nullptr));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(menu.indexOfItemWithTitle("A"), 0u);
    EXPECT_EQ(menu.itemWithTitle("B"), nullptr);
}

// A pop-up button opens its menu at its own place in the window; a chosen
// item runs its action, becomes the selection and the button sends its own
// action; a dismissal, a disabled item or a disabled button changes nothing.
TEST_F(MenuTest, APopUpButtonOpensItsMenuWhereItStands) {
    Window window({{100, 50}, {300, 200}});
    auto button = std::make_shared<PopUpButton>(Rect{{40, 30}, {80, 20}});
    window.contentView()->addSubview(button);
    std::vector<std::string> sent;
    int actions = 0;
    button->setAction([&](Control&) { ++actions; });
    // With automatic enabling on, "Note" would become enabled because it has an action, and the
    // disabled case below would be lost.
    button->menu().setAutoenablesItems(false);
    button->menu().addItem("Hz", [&](MenuItem& i) { sent.push_back(i.title()); });
    button->menu().addItem("Note", [&](MenuItem& i) { sent.push_back(i.title()); }).setEnabled(false);
    button->menu().addItem("Bars", [&](MenuItem& i) { sent.push_back(i.title()); });
    std::vector<Point> shownAt;
    // The session reads this by reference at each opening, so assigning it scripts the next answer
    // without installing a new session.
    std::optional<size_t> pick;
    MenuPresenter::shared().setSession([&](Menu&, Point at, Window*) {
        shownAt.push_back(at);
        return MenuChoice{pick, false};
    });
    pick = 2;
    EXPECT_TRUE(button->performClick());
    EXPECT_EQ(button->indexOfSelectedItem(), std::optional<size_t>(2));
    EXPECT_EQ(sent, (std::vector<std::string>{"Bars"}));
    EXPECT_EQ(actions, 1);
    ASSERT_EQ(shownAt.size(), 1u);
    // x is 100 + 40 = 140 and y is 50 + 30 = 80.
    EXPECT_EQ(shownAt[0], (Point{140, 80}));  // the window's origin plus the button's
    // The empty pick is a dismissal and 1 is the disabled "Note". Both still open the menu, which
    // takes shownAt from one entry to three.
    for (std::optional<size_t> nothing : {std::optional<size_t>{}, std::optional<size_t>{1}}) {
        pick = nothing;
        EXPECT_FALSE(button->performClick());
    }
    button->setEnabled(false);
    // 0 is an enabled item, so only the button's own disabled state can make the click fail.
    pick = 0;
    EXPECT_FALSE(button->performClick());
    EXPECT_EQ(shownAt.size(), 3u);  // not shown while disabled
    EXPECT_EQ(button->indexOfSelectedItem(), std::optional<size_t>(2));
    EXPECT_EQ(actions, 1);
}
