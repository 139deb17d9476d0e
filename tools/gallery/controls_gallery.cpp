// The controls' gallery: one control of every type on the fixture product's
// parameters (sliders, the range pair, cycle, boolean and master glyph,
// number, itemized, toggle, note slider, grid), the icon buttons, the meter
// button, a HUD, the A/B switch and the power box, in the light or the dark
// theme, so that a person can look at every control and play with it.
//
//   vlm_controls_gallery --png OUT.png [--theme light|dark] [--scale S]
//   vlm_controls_gallery --window [--theme light|dark] [--trace]
//
// With --trace the window prints "ready xid=<id> scale=<s>" once it is open,
// then one line per value a control sends ("value pid=<pid> v=<value>") and
// per interaction it reports ("interaction pid=<pid> state=<0 began|1 ended|2 discrete>").
#include <cstdio>
#include <string>
#include <vector>

#include "framework/controls/VLMCycleControl.h"
#include "framework/controls/VLMIndexControls.h"
#include "framework/controls/VLMItemizedControl.h"
#include "framework/controls/VLMNumberControl.h"
#include "framework/controls/VLMPowerBox.h"
#include "framework/controls/VLMRangeSlider.h"
#include "framework/controls/VLMSymbolButton.h"
#include "framework/controls/VLMUITheme.h"
#include "framework/controls/VLMVerticalSlider.h"
#include "framework/model/VLMProductTables.h"
#include "platform/kit/Offscreen.h"
#include "platform/kit/Text.h"
#include "platform/kit/View.h"
#include "platform/kit/X11Window.h"

using namespace vlm::kit;

namespace {

constexpr VLMChannelLayout kStereo{2, 2};
bool trace = false;

// The editor's background in the current theme, with a caption under each control.
class Backdrop : public View {
public:
    using View::View;
    struct Caption {
        Rect rect;
        std::string text;
    };
    std::vector<Caption> captions;
    void draw(Canvas& c, const Rect&) override {
        const VLMUITheme& theme = VLMUITheme::theme();
        c.setFillColor(theme.backgroundPattern());
        c.fillRect(bounds());
        for (const Caption& caption : captions)
            c.drawString(
                AttributedString(caption.text, VLMCentredAttributes(VLMUITheme::safeFontWithNameSize(
                                                                        "HelveticaNeue-Medium", 10),
                                                                    theme.textColor().withAlpha(0.7))),
                caption.rect);
    }
};

// Keeps every control's value in step with what the user does, and shows the
// focus ring of the last control touched.
class Gallery : public VLMFloatControlDelegate {
public:
    std::vector<std::shared_ptr<VLMFloatControl>> controls;
    std::shared_ptr<VLMRangeSlider> range;
    std::shared_ptr<VLMVerticalSlider> low, high;

    void floatControlInteractionDidChangeToEvent(VLMFloatControl& control, int state, const Event*) override {
        if (trace) {
            std::printf("interaction pid=%u state=%d\n", control.parameter().pid, state);
            std::fflush(stdout);
        }
        if (state != VLMInteractionBegan)
            return;
        for (const auto& c : controls)
            c->setHighlit(c.get() == &control);
    }
    void floatControlDidPerformMetaActionWithEvent(VLMFloatControl&, int action, const VLMEvent* e) override {
        // The range control's part: replay the gesture on both ends.
        if (e || action == VLMMetaReset) {
            static const VLMEvent none{};
            high->handleMetaActionWithEvent(action, e ? *e : none);
            low->handleMetaActionWithEvent(action, e ? *e : none);
        }
        range->updateForLowHighAnimation(low->floatValue(), high->floatValue(), 0.1f);
    }
};

template <class T>
std::shared_ptr<T> add(Backdrop& root, Gallery& g, unsigned pid, Rect frame, const char* caption) {
    const VLMParameter* p = GetParameter(pid);
    auto control = VLMMakeControl<T>(frame, p, kStereo);
    control->setDelegate(&g);
    control->setFloatValue(p->initialValue);
    T* raw = control.get();
    control->setAction([raw](Control&) {
        if (trace) {
            std::printf("value pid=%u v=%s\n", raw->parameter().pid,
                        formatNumber("%g", raw->floatValue()).c_str());
            std::fflush(stdout);
        }
    });
    root.addSubview(control);
    g.controls.push_back(control);
    root.captions.push_back({{frame.minX() - 20, frame.minY() - 16, frame.width() + 40, 14}, caption});
    return control;
}

std::shared_ptr<Backdrop> build(Window& window, Gallery& g) {
    auto root = std::make_shared<Backdrop>(window.contentView()->bounds());
    window.setContentView(root);
    Backdrop& r = *root;

    // Sliders: Gain (dB), Width (%), Multiplier (coarse options).
    auto gain = add<VLMVerticalSlider>(r, g, 2, {20, 200, 80, 240}, "slider (dB)");
    add<VLMVerticalSlider>(r, g, 5, {110, 200, 80, 240}, "slider (%)");
    add<VLMVerticalSlider>(r, g, 4, {200, 200, 80, 240}, "slider (steps)");
    gain->setFloatValue(-6);

    // The range pair: its bar over the two ends' (hidden) sliders.
    g.low = VLMMakeControl<VLMVerticalSlider>(Rect{300, 370, 260, 30}, GetParameter(9), kStereo);
    g.high = VLMMakeControl<VLMVerticalSlider>(Rect{300, 370, 260, 30}, GetParameter(10), kStereo);
    g.range = add<VLMRangeSlider>(r, g, 9, {300, 370, 260, 30}, "range slider");
    g.range->setInteractive(true);
    for (const auto& end : {g.low, g.high}) {
        end->setFloatValue(end->parameter().initialValue);
        end->setHidden(true);
        end->setDelegate(&g);
        end->setAction([&g](Control&) {
            g.range->updateForLowHighAnimation(g.low->floatValue(), g.high->floatValue(), 0);
        });
        r.addSubview(end);
    }
    g.range->updateForLowHighAnimation(g.low->floatValue(), g.high->floatValue(), 0);

    add<VLMCycleControl>(r, g, 3, {300, 310, 90, 30}, "cycle");
    add<VLMBooleanControl>(r, g, 1, {400, 310, 70, 30}, "boolean");
    add<VLMGlowingBooleanControl>(r, g, 0, {480, 305, 70, 40}, "master");
    add<VLMNumberControl>(r, g, 6, {300, 250, 110, 30}, "number (Hz)");
    add<VLMItemizedControl>(r, g, 12, {420, 250, 130, 30}, "itemized");
    add<VLMToggleControl>(r, g, 11, {300, 190, 250, 30}, "toggle");
    add<VLMNoteSlider>(r, g, 7, {20, 20, 110, 130}, "note slider");
    add<VLMGridControl>(r, g, 8, {150, 20, 130, 150}, "grid");
    gain->setHighlit(true);

    // Buttons: undo and redo (one selected), a meter reading, the HUD, A/B.
    auto undo = VLMSymbolButton::make<VLMSymbolButton>(Rect{300, 110, 40, 40}, utf8(0xE110), 22,
                                                       VLMUITheme::theme().textColor().withAlpha(0.8));
    auto redo = VLMSymbolButton::make<VLMSymbolButton>(Rect{345, 110, 40, 40}, utf8(0xE111), 22,
                                                       VLMUITheme::theme().textColor().withAlpha(0.8));
    redo->setButtonEnabled(false);
    undo->setSelected(true);
    r.addSubview(undo);
    r.addSubview(redo);
    r.captions.push_back({{290, 94, 100, 14}, "symbol buttons"});

    auto meterBox =
        std::make_shared<VLMInsetShadowBox>(Rect{400, 115, 70, 30}, VLMKitColor(GetMetadata()->color));
    auto meter = VLMSymbolButton::make<VLMMeterButton>(Rect{400, 115, 70, 30}, "", 12, Color::white(0.7));
    meter->setSuffixSize(10);
    meter->setSuffix("dB");
    meter->resetGlyphColor("-3.2", nullptr);
    r.addSubview(meterBox);
    r.addSubview(meter);
    r.captions.push_back({{395, 94, 80, 14}, "meter button"});

    // A HUD of one level indicator, shown on (any value but -96).
    static constexpr VLMHUDState kLevel[] = {{-96, "\xee\x88\x93", 0.2f, "Off"},
                                             {0, "\xee\x88\x93", 1.0f, "On", true}};
    static constexpr VLMHUDIndicator kIndicators[] = {{0, {4, 0, 42, 29}, 18, kLevel}};
    std::vector<float> values(1, 0);
    auto hudBox =
        std::make_shared<VLMInsetShadowBox>(Rect{480, 115, 50, 30}, VLMKitColor(GetMetadata()->color));
    auto hud = std::make_shared<VLMHUDDisplay>(Rect{480, 115, 50, 30}, kIndicators, values);
    r.addSubview(hudBox);
    r.addSubview(hud);
    r.captions.push_back({{470, 94, 70, 14}, "HUD"});

    auto ab = VLMABControl::make({300, 40, 62, 30});
    r.addSubview(ab);
    r.captions.push_back({{290, 24, 82, 14}, "A/B"});

    // The power box at the right-hand edge.
    const double height = window.contentView()->bounds().height();
    auto box = std::make_shared<VLMPowerBox>(Rect{578, 0, 62, height}, true);
    box->create();
    box->setMetadata(GetMetadata());
    r.addSubview(box);
    return root;
}

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --png OUT.png [--theme light|dark] [--scale S] | --window [--theme light|dark] "
                 "[--trace]\n",
                 program);
}

}  // namespace

int main(int argc, char** argv) {
    std::string png, theme = "light";
    double scale = 1;
    bool windowed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--png" && i + 1 < argc)
            png = argv[++i];
        else if (arg == "--theme" && i + 1 < argc)
            theme = argv[++i];
        else if (arg == "--scale" && i + 1 < argc)
            scale = parseNumber(argv[++i]).value_or(0);
        else if (arg == "--window")
            windowed = true;
        else if (arg == "--trace")
            trace = true;
        else {
            usage(argv[0]);
            return 2;
        }
    }
    if (png.empty() == !windowed || scale <= 0 || scale > 8 || (theme != "light" && theme != "dark")) {
        usage(argv[0]);
        return 2;
    }
    Window window({0, 0, 640, 460}, scale);
    if (theme == "dark")
        VLMUITheme::toggleThemeForWindow(&window);
    Gallery gallery;
    if (windowed) {
        std::string error;
        auto x11 = X11Window::open(window, "VLM Controls Gallery", &error);
        if (!x11) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        auto root = build(window, gallery);
        if (trace) {
            std::printf("ready xid=%lu scale=%g\n", x11->xid(), x11->backingScale());
            std::fflush(stdout);
        }
        x11->run();
        return 0;
    }
    auto root = build(window, gallery);
    RunLoop::main().runFor(0.5);
    if (!writeWindowPNG(window, png)) {
        std::fprintf(stderr, "cannot write %s\n", png.c_str());
        return 1;
    }
    return 0;
}
