/*
 * Connects a product's editor to an Audio Unit instance and lets a host draw and idle the result.
 * VLMAUCocoaView builds the editor when it is bound; from then on the editor's delegate calls go
 * down to binding_, while the stored preset name, A/B state and size state come up once, at the
 * end of binding. HostedView puts the bound view in an offscreen window, which the host renders
 * into pixels or opens on an X11 display, and makes the window follow the view's size.
 */
#include "framework/bindings/au/VLMAUCocoaView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "framework/controls/VLMUITheme.h"
#include "framework/model/VLMConfig.h"
#include "framework/visual/VLMParameterSketch.h"
#include "platform/dispatch/main_queue.h"
#include "platform/kit/Image.h"
#include "platform/kit/Offscreen.h"
#include "platform/kit/RunLoop.h"
#include "platform/kit/X11Window.h"

namespace {

vlm::kit::Rect NormalFrame() {
    return {{0, 0}, VLMEditorLayout::forConfig(VLMConfig::inlinedConfig()).sizeForAltFrame(0)};
}

// A string the binding stores with its own reference.
struct CFText {
    // The destructor releases the reference made here. A temporary such as CFText(name).ref lives
    // to the end of the full expression, so the string stays valid throughout the call that takes
    // it.
    CFStringRef ref;
    explicit CFText(const std::string& text) : ref(CFStringCreateWithUTF8(text.c_str(), -1)) {}
    ~CFText() { CFRelease(ref); }
};

std::string Text(CFStringRef string) {
    const char* bytes = string ? CFStringGetUTF8Pointer(string) : nullptr;
    return bytes ? bytes : "";
}

}  // namespace

VLMAUCocoaView::VLMAUCocoaView(const VLMAUViewProduct& product)
    : View(NormalFrame()),
      binding_(static_cast<unsigned>(VLMConfig::inlinedConfig().numParameters), product.warps,
               product.coerce) {}

VLMAUCocoaView::~VLMAUCocoaView() {
    binding_.close();
    releaseUI();
}

void VLMAUCocoaView::releaseUI() {
    if (!ui_)
        return;
    // The delegate goes first: ui_ is shared, and an editor that someone else still holds must not
    // call into a view that has let go of it.
    ui_->setDelegate(nullptr);
    ui_->removeFromSuperview();
    ui_.reset();
}

void VLMAUCocoaView::setAU(AudioUnit unit) {
    // A rebound view lets go of the old effect's sketch before its editor goes.
    if (binding_.unit() != nullptr && ui_)
        binding_.close();
    releaseUI();
    setWantsLayer(true);
    binding_.bind(unit);
    VLMConfig config = VLMConfig::inlinedConfig();
    // Taken before config is moved into the editor, since the loop below still needs the count.
    const auto n = static_cast<unsigned>(config.numParameters);
    // The product's editor, with its hooks (a HUD's taps, couplings, links).
    ui_ = VLMMakeProductEditor(bounds(), std::move(config), binding_.inputChannels(),
                               binding_.outputChannels());
    ui_->setSketchFactory(std::make_shared<VLMSketchViewFactory>());
    // The values are in place before completeInterfaceSetup, and the delegate is set after it, so
    // filling the editor is not reported back to the effect as edits.
    for (unsigned pid = 0; pid < n; ++pid)
        ui_->setMemoizedPValueDirectly(pid, binding_.editorValue(pid));
    ui_->completeInterfaceSetup();
    ui_->setDelegate(this);
    addSubview(ui_);
    // Comes last because restoring a stored size state can resize this view, which the editor asks
    // for through the delegate set above.
    synchronizeUIWithParameterValues();
}

void VLMAUCocoaView::synchronizeUIWithParameterValues() {
    const VLMAUViewBinding::Stored stored = binding_.synchronize();
    ui_->lastSavedPresetWasNamed(Text(stored.lastPreset));
    ui_->restoreABStateSettings(static_cast<int>(stored.abState), Text(stored.abSettings));
    ui_->restoreUIState(static_cast<int>(stored.uiState));
}

void VLMAUCocoaView::requestPresetNamed(const std::string& name) {
    if (ui_)
        ui_->requestPresetNamed(name);
}

void VLMAUCocoaView::setParameterValuePairs(const std::vector<std::pair<std::string, float>>& pairs) {
    if (ui_)
        ui_->setParameterValuePairs(pairs);
}

void VLMAUCocoaView::draw(vlm::kit::Canvas& canvas, const vlm::kit::Rect&) {
    if (!ui_ || !ui_->config().metadata)
        return;
    canvas.setFillColor(VLMKitColor(ui_->config().metadata->color).withAlpha(1.0));
    canvas.fillRect(bounds());
}

void VLMAUCocoaView::interfaceUpdatedParameterKeyedValue(VLMGenericUI&, std::int64_t pid, float value) {
    // pid is signed and the binding takes unsigned: -1 would become 4294967295 in the cast, so
    // negative keys are dropped. The three gesture calls below do the same.
    if (pid >= 0)
        binding_.updatedParameter(static_cast<unsigned>(pid), value);
}

void VLMAUCocoaView::interfaceBeganInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid,
                                                                 const vlm::kit::Event*) {
    if (pid >= 0)
        binding_.beganInteraction(static_cast<unsigned>(pid));
}

void VLMAUCocoaView::interfaceEndedInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid) {
    if (pid >= 0)
        binding_.endedInteraction(static_cast<unsigned>(pid));
}

void VLMAUCocoaView::interfaceDiscretelyInteractedWithParameterKeyed(VLMGenericUI&, std::int64_t pid) {
    if (pid >= 0)
        binding_.discretelyInteracted(static_cast<unsigned>(pid));
}

void VLMAUCocoaView::interfaceDidUpdateInterfacePreference(VLMGenericUI&, const std::string&, double value) {
    // The key is not looked at: a preference arrives as one on/off flag, off for 0 and on for
    // anything else, so 0.5 counts as on.
    binding_.updateInterfacePreference(value != 0);
}

void VLMAUCocoaView::interfaceDidUpdateCurrentPresetToValueNamed(VLMGenericUI&, const std::string& name,
                                                                 std::int64_t) {
    binding_.updateCurrentPreset(CFText(name).ref);
}

void VLMAUCocoaView::interfaceWantsToResetMetering(VLMGenericUI&) { binding_.resetMetering(); }

void VLMAUCocoaView::interfaceHasReadiedVizRef(VLMGenericUI&, void* vizRef) {
    binding_.readiedVizRef(vizRef);
}

void* VLMAUCocoaView::interfaceWantsVizRef(VLMGenericUI&) { return binding_.vizRef(); }

void VLMAUCocoaView::interfaceWantsToSaveAlternateState(VLMGenericUI&, int slot,
                                                        const std::string& settings) {
    binding_.saveAlternateState(static_cast<std::uint32_t>(slot), CFText(settings).ref);
}

void VLMAUCocoaView::interfaceWantsToSaveUIState(VLMGenericUI&, int altFrame) {
    binding_.saveUIState(static_cast<std::uint32_t>(altFrame));
}

void VLMAUCocoaView::interfaceWantsSampleRateMaxFrames(VLMGenericUI&, double* sampleRate,
                                                       std::uint32_t* maxFrames) {
    unsigned frames = *maxFrames;
    binding_.sampleRateAndMaxFrames(*sampleRate, frames);
    *maxFrames = frames;
}

void VLMAUCocoaView::interfaceWantsToUploadBufferAtURL(VLMGenericUI&, const std::string& fileURL) {
    // The effect takes a file-system path: a file URL gives its path part.
    constexpr std::string_view scheme = "file://";
    std::string path = fileURL;
    if (path.starts_with(scheme)) {
        const std::size_t slash = path.find('/', scheme.size());
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    binding_.uploadBuffer(CFText(path).ref);
}

void VLMAUCocoaView::interfaceWantsToAssumeFrame(VLMGenericUI& ui, int altFrame) {
    // A frame number outside 0 to 2 gives a size of 0 by 0. Otherwise the layout size is scaled
    // and rounded down to whole units: 401 by 301 at scale 1.5 is 601.5 by 451.5 and becomes 601
    // by 451.
    const vlm::kit::Size size =
        altFrame >= 0 && altFrame <= 2 ? ui.layout().sizeForAltFrame(altFrame) : vlm::kit::Size{0, 0};
    const double scale = ui.currentScale();
    setFrameSize({std::floor(scale * size.width), std::floor(scale * size.height)});
    ui.assumeAltFrameScaleChanged(altFrame, false);
}

std::shared_ptr<VLMAUCocoaView> VLMAUCocoaViewFactory::uiViewForAudioUnitWithSize(AudioUnit unit,
                                                                                  vlm::kit::Size) const {
    auto view = std::make_shared<VLMAUCocoaView>(product_);
    view->setAU(unit);
    return view;
}

namespace {

// A view the host holds: the view in a window of its own size.
class HostedView final : public vlm::au::AUCocoaView {
public:
    explicit HostedView(std::shared_ptr<VLMAUCocoaView> view)
        : view_(std::move(view)), window_(view_->frame()) {
        window_.contentView()->addSubview(view_);
    }
    ~HostedView() override {
        // The X11 window was opened on window_, so it closes while window_ is still there; the
        // view is then taken out because others may hold it longer than this window lasts.
        x11_.reset();
        view_->removeFromSuperview();
    }

    void getFrameSize(double& width, double& height) const override {
        width = view_->frame().width();
        height = view_->frame().height();
    }

    void drawInto(vlm::au::AUViewSurface& surface) override {
        // The view may have resized itself (a stored size state).
        followViewSize();
        window_.setBackingScaleFactor(surface.backingScale);
        const auto image = vlm::kit::renderWindow(window_, surface.backingScale);
        surface.pixelWidth = image->pixelWidth();
        surface.pixelHeight = image->pixelHeight();
        // Pixels are packed without gaps, so row y starts at y times pixelWidth: with a width of
        // 600, row 2 starts at element 1200.
        surface.pixels.resize(std::size_t(surface.pixelWidth) * std::size_t(surface.pixelHeight));
        for (int y = 0; y < surface.pixelHeight; ++y)
            std::copy_n(image->row(y), surface.pixelWidth,
                        surface.pixels.data() + std::size_t(y) * surface.pixelWidth);
    }

    void idle(double seconds) override {
        // Queued work runs first in either mode. With an X11 window open the seconds argument is
        // not used; once pump returns false the window is dropped, and the next idle call goes
        // back to advancing the shared clock.
        vlm::dispatch::mainQueue().drain();
        if (x11_) {
            // The window follows the view's frame (a frame the editor
            // assumed), then its events and what is due run.
            followViewSize();
            if (!x11_->pump())
                x11_.reset();
            return;
        }
        // The clock moves before runDue, so timers that fall due within these seconds run in this
        // call.
        vlm::kit::Clock::shared().advance(seconds);
        vlm::kit::RunLoop::main().runDue();
    }

    void setDarkAppearance(bool dark) override {
        // The theme is shared and the call below toggles it, so asking for the one already in
        // force has to return early or it would switch to the other.
        if (dark == (&VLMUITheme::theme() == &VLMUITheme::dark()))
            return;
        VLMUITheme::toggleThemeForWindow(&window_);
        // Views that draw from the theme without observing it draw again too.
        redrawAll(*window_.contentView());
    }

    bool requestPreset(const char* preset) override {
        const std::shared_ptr<VLMGenericUI>& ui = view_->ui();
        if (!ui || preset == nullptr || !ui->config().presets)
            return false;
        // A preset's name, else its index as a decimal number.
        const std::vector<std::string>& names = ui->config().presets->stringValues;
        const std::string text = preset;
        // Names win over numbers, so a preset named "3" is found by its name even when index 3
        // exists.
        if (std::find(names.begin(), names.end(), text) != names.end())
            return ui->requestPresetNamed(text);
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
        // The number must use up the whole text: "12x" stops early, and "-1" fails because index
        // is unsigned. With 5 presets "4" is the last one and "5" is refused.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || index >= names.size())
            return false;
        return ui->requestPresetKeyed(static_cast<std::int64_t>(index));
    }

    bool openWindow(const char* title, const char* displayName) override {
        // A second call leaves the open window as it is, whatever title or display it names.
        if (x11_)
            return true;
        followViewSize();
        std::string error;
        x11_ = vlm::kit::X11Window::open(window_, title ? title : "", &error, displayName);
        if (!x11_)
            std::fprintf(stderr, "cannot open the view's window: %s\n", error.c_str());
        return x11_ != nullptr;
    }

    bool windowOpen() const override { return x11_ != nullptr; }

private:
    static void redrawAll(vlm::kit::View& view) {
        view.setNeedsDisplay();
        for (const auto& sub : view.subviews())
            redrawAll(*sub);
    }

    // Changes the size alone and keeps the window's origin; the comparison avoids setting a frame
    // that already fits.
    void followViewSize() {
        if (window_.frame().size != view_->frame().size)
            window_.setFrame({window_.frame().origin, view_->frame().size});
    }

    std::shared_ptr<VLMAUCocoaView> view_;
    vlm::kit::Window window_;
    std::unique_ptr<vlm::kit::X11Window> x11_;
};

}  // namespace

CFStringRef VLMAUCocoaUI::copyDescription() const {
    return CFStringCreateWithUTF8(VLMAUCocoaViewFactory::description().c_str(), -1);
}

vlm::au::AUCocoaView* VLMAUCocoaUI::uiViewForAudioUnit(AudioUnit unit, double width, double height) {
    // Done before the view is built, so the main queue that idle drains is tied to the thread
    // calling this. The caller owns the returned object.
    vlm::dispatch::mainQueue().bindToCurrentThread();
    return new HostedView(factory_.uiViewForAudioUnitWithSize(unit, {width, height}));
}

// The object is made on the first call with that call's product; later calls return the same one
// whatever product they pass. It is static, so the caller must not delete it.
vlm::au::AUCocoaUIBase* VLMAUViewBundleFactory(const VLMAUViewProduct& product) {
    // The bundle's toolkit (its own copy) runs on its host's clock (the idle
    // calls' seconds) until a window opens, which puts it on the wall clock.
    static VLMAUCocoaUI factory(product);
    return &factory;
}
