/*
 * Checks that a view controller calls loadView lazily, on the first call of view(), and does not
 * repeat it, using a subclass that counts its loads and can leave the view unset.
 */
#include <gtest/gtest.h>

#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"

namespace vlm::kit {
namespace {

struct Counting : ViewController {
    int loads = 0;
    bool makeView = true;
    void loadView() override {
        ++loads;
        if (makeView)
            setView(std::make_shared<View>(Rect{0, 0, 10, 20}));
    }
};

TEST(ViewController, LoadsTheViewOnceOnFirstDemand) {
    Counting controller;
    EXPECT_FALSE(controller.isViewLoaded());
    EXPECT_EQ(controller.loads, 0);
    const auto& first = controller.view();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame().width(), 10);
    EXPECT_EQ(controller.view().get(), first.get());
    EXPECT_EQ(controller.loads, 1);
}

TEST(ViewController, ALoadThatMakesNoViewIsNotRepeated) {
    Counting controller;
    controller.makeView = false;
    EXPECT_FALSE(controller.view());
    // The view is still null here, so the controller has to remember the attempt itself; testing
    // the pointer would load again.
    EXPECT_FALSE(controller.view());
    EXPECT_EQ(controller.loads, 1);
}

}  // namespace
}  // namespace vlm::kit
