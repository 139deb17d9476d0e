// The editor base: the window it makes for the host's container, the view
// size it reports, the pixels it draws offscreen and the timers it runs on
// the host's time.
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/gui/AAX_CEffectGUI.h"
#include "platform/kit/Canvas.h"
#include "platform/kit/RunLoop.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"

#include <gtest/gtest.h>

using namespace vlm::aax;
namespace kit = vlm::kit;

namespace {

struct Clock final : AAX_IController {
    double time = 0;
    AAX_Result SetSignalLatency(int32_t) override { return AAX_SUCCESS; }
    AAX_Result GetSampleRate(float* rate) const override {
        *rate = 48000;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentHostTime(double* seconds) const override {
        *seconds = time;
        return AAX_SUCCESS;
    }
    AAX_ITransport* GetTransport() override { return nullptr; }
    AAX_Result PostPacket(AAX_CFieldIndex, const void*, uint32_t) override { return AAX_SUCCESS; }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* f) const override {
        *f = AAX_eStemFormat_Stereo;
        return AAX_SUCCESS;
    }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* f) const override {
        *f = AAX_eStemFormat_Stereo;
        return AAX_SUCCESS;
    }
    AAX_Result TouchParameter(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result ReleaseParameter(AAX_CParamID) override { return AAX_SUCCESS; }
};

// A red view that a timer turns blue a second after it was loaded.
struct Swatch : kit::View {
    using kit::View::View;
    bool blue = false;
    void draw(kit::Canvas& c, const kit::Rect&) override {
        c.setFillColor(blue ? kit::Color::rgb(0, 0, 1) : kit::Color::rgb(1, 0, 0));
        c.fillRect(bounds());
    }
};

struct SwatchController : kit::ViewController {
    int loads = 0;
    void loadView() override {
        ++loads;
        auto swatch = std::make_shared<Swatch>(kit::Rect{0, 0, 30, 20});
        // The callback holds a bare pointer, so the swatch must still exist when the timer fires.
        // The shared pointer handed to setView below covers that, as the GUI keeps the controller.
        kit::RunLoop::main().scheduleTimer(1.0, false, [s = swatch.get()] {
            s->blue = true;
            s->setNeedsDisplay(true);
        });
        setView(swatch);
    }
};

struct SwatchGUI final : AAX_CEffectGUI {
    std::shared_ptr<SwatchController> controller = std::make_shared<SwatchController>();
    void CreateViewContents() override { SetViewController(controller); }
};

struct Container final : AAX_IViewContainer {
    AAX_SOffscreenView native;
    AAX_EViewContainer_Type GetType() const override { return AAX_eViewContainer_Type_Offscreen; }
    // The editor writes its pixels through this pointer, so the const of the method has to be cast
    // away.
    void* GetPtr() const override { return const_cast<AAX_SOffscreenView*>(&native); }
    AAX_Result SetViewSize(const AAX_Point&) override { return AAX_SUCCESS; }
    AAX_Result HandleParameterMouseDown(AAX_CParamID, uint32_t) override { return AAX_SUCCESS; }
};

struct Effect final : AAX_CEffectParameters {};

// Rows lie one after another without padding, so a 60 by 40 image gives index 20 * 60 + 30 = 1230.
// The image must already have been drawn, since an empty one has no such pixel.
uint32_t Centre(const AAX_SOffscreenView& v) {
    return v
        .pixels[std::size_t(v.pixelHeight / 2) * std::size_t(v.pixelWidth) + std::size_t(v.pixelWidth / 2)];
}

TEST(AAXEffectGUI, ShowsTheControllersViewOffscreenAndRunsItsTimersOnHostTime) {
    Clock clock;
    Effect effect;
    SwatchGUI gui;
    // A refused call leaves the object usable: the same gui is initialised properly on the next
    // line.
    EXPECT_EQ(gui.Initialize(nullptr, &effect), AAX_ERROR_NULL_OBJECT);
    ASSERT_EQ(gui.Initialize(&clock, &effect), AAX_SUCCESS);
    AAX_Point size;
    gui.GetViewSize(&size);
    EXPECT_EQ(gui.controller->loads, 0);  // no view before a container
    EXPECT_EQ(size.horz, 0);
    EXPECT_EQ(gui.Draw(), AAX_ERROR_NOT_AVAILABLE);

    Container container;
    // At scale 2 the 30 by 20 view becomes 60 by 40 pixels, while GetViewSize goes on reporting
    // unscaled units.
    container.native.backingScale = 2;
    gui.SetViewContainer(&container);
    EXPECT_EQ(gui.controller->loads, 1);
    gui.GetViewSize(&size);
    EXPECT_EQ(size.horz, 30);
    EXPECT_EQ(size.vert, 20);
    ASSERT_EQ(gui.Draw(), AAX_SUCCESS);
    EXPECT_EQ(container.native.pixelWidth, 60);
    EXPECT_EQ(container.native.pixelHeight, 40);
    // Pixels read as alpha, red, green, blue from the top byte down, so this is opaque red and
    // 0xFF0000FF is opaque blue.
    EXPECT_EQ(Centre(container.native), 0xFFFF0000u);

    // The timer was set at time 0 for one second, so 0.5 must leave the view red and 1.5 must turn
    // it blue.
    clock.time = 0.5;
    gui.TimerWakeup();
    gui.Draw();
    EXPECT_EQ(Centre(container.native), 0xFFFF0000u);
    clock.time = 1.5;
    gui.TimerWakeup();
    gui.Draw();
    EXPECT_EQ(Centre(container.native), 0xFF0000FFu);

    // The window follows the view's size.
    gui.controller->view()->setFrameSize({10, 10});
    // Ten units at scale 2 make 20 pixels, and the new size is picked up without setting the
    // container again.
    gui.Draw();
    EXPECT_EQ(container.native.pixelWidth, 20);

    // Removing the container takes the view out of its window, but the controller still holds it,
    // which is why it can be queried afterwards.
    gui.SetViewContainer(nullptr);
    EXPECT_EQ(gui.controller->view()->superview(), nullptr);
    EXPECT_EQ(gui.Draw(), AAX_ERROR_NOT_AVAILABLE);
}

}  // namespace
