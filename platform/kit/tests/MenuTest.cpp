#include <gtest/gtest.h>

#include "platform/kit/Menu.h"

using namespace vlm::kit;

namespace {
struct MenuTest : ::testing::Test {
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
    EXPECT_FALSE(menu.popUpPositioningItem(nullptr, {0, 0}, nullptr)) << "a disabled item cannot be chosen";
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
    paste.setValidator([&](const MenuItem&) { return pasteable; });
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
    MenuPresenter::shared().setSession([](Menu&, Point, Window*) { return MenuChoice{}; });
    EXPECT_FALSE(menu.popUpPositioningItem(nullptr, {}, nullptr));
    MenuPresenter::shared().setSession([](Menu&, Point, Window*) { return MenuChoice{7, false}; });
    EXPECT_FALSE(menu.popUpPositioningItem(nullptr, {}, nullptr));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(menu.indexOfItemWithTitle("A"), 0u);
    EXPECT_EQ(menu.itemWithTitle("B"), nullptr);
}
