#include "hosts/VLMHostEditor.h"

#include "hosts/VLMHostCommand.h"
#include "platform/kit/Image.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

namespace vlm::host {

namespace {

// The host's block size while an editor is open.
constexpr int kEditorBlock = 512;

// Runs `seconds` more of the looping input from `position` through
// `process(in, out, n)`, in blocks of at most kEditorBlock frames that never
// run past the input's end (the loop starts again there); `pending` keeps the
// fraction of a frame between calls.
template <class Process>
void RunLooped(const AudioData& input, std::vector<std::vector<float>>& output, std::size_t& position,
               double& pending, double seconds, Process process) {
    const std::size_t frames = input.frames();
    std::vector<const float*> in(input.channels.size());
    std::vector<float*> out;
    for (auto& channel : output)
        out.push_back(channel.data());
    pending += seconds * input.sampleRate;
    while (pending >= 1.0) {
        const auto n = std::uint32_t(
            std::min<double>({double(kEditorBlock), std::floor(pending), double(frames - position)}));
        for (std::size_t c = 0; c < in.size(); ++c)
            in[c] = input.channels[c].data() + position;
        process(in, out, n);
        pending -= n;
        position = (position + std::size_t(n)) % frames;
    }
}

// Frames of the run: the editor's idle calls and the audio between them.
constexpr double kFramePeriod = 1.0 / 60.0;
// A late frame of a window runs at most this much audio, so a stall is not
// caught up.
constexpr double kMaxCatchUp = 0.1;

}  // namespace

// The host's view container: an offscreen surface or a window on the display.
class AAXHostViewContainer final : public AAX_IViewContainer {
public:
    explicit AAXHostViewContainer(const EditorPlacement& placement) : mTitle(placement.title) {
        const AAX_EAppearance appearance = placement.dark ? AAX_EAppearance::Dark : AAX_EAppearance::Light;
        mOffscreen.appearance = appearance;
        mWindow.appearance = appearance;
        mWindow.title = mTitle.c_str();
        mType = placement.offscreen ? AAX_eViewContainer_Type_Offscreen : AAX_eViewContainer_Type_X11;
    }
    AAX_EViewContainer_Type GetType() const override { return mType; }
    void* GetPtr() const override {
        return mType == AAX_eViewContainer_Type_Offscreen ? static_cast<void*>(&mOffscreen)
                                                          : static_cast<void*>(&mWindow);
    }
    // The window follows the editor's own size; nothing else to do here.
    AAX_Result SetViewSize(const AAX_Point&) override { return AAX_SUCCESS; }
    // This host has no automation menu to open for a modified click.
    AAX_Result HandleParameterMouseDown(AAX_CParamID, uint32_t) override { return AAX_SUCCESS; }

    AAX_SOffscreenView& offscreen() { return mOffscreen; }
    bool windowClosed() const { return mType == AAX_eViewContainer_Type_X11 && mWindow.closed; }

private:
    std::string mTitle;
    AAX_EViewContainer_Type mType;
    mutable AAX_SOffscreenView mOffscreen;
    mutable AAX_SX11View mWindow;
};

AAXEditorSession::AAXEditorSession(std::shared_ptr<AAXPlugin> plugin, int inputs, int outputs,
                                   AudioData input, const EditorPlacement& placement,
                                   const std::function<void(AAXInstance&)>& configure)
    : mInput(std::move(input)) {
    if (mInput.frames() == 0 || mInput.channels.size() != std::size_t(inputs))
        throw AAXHostError("the editor's input needs " + std::to_string(inputs) + " channel(s) of audio");
    mInstance = std::make_unique<AAXInstance>(std::move(plugin), inputs, outputs, mInput.sampleRate);
    const int32_t sizeState = int32_t(placement.frame);
    mInstance->parameters().SetCustomData(AAX_FourCC("vlui"), sizeof sizeState, &sizeState);
    if (configure)
        configure(*mInstance);
    mInstance->transport().playing = true;
    mOutput.assign(std::size_t(outputs), std::vector<float>(kEditorBlock));
    mEditor = mInstance->createEditor();
    if (!mEditor)
        throw AAXHostError("the plug-in registers no editor");
    mContainer = std::make_unique<AAXHostViewContainer>(placement);
    mEditor->SetViewContainer(mContainer.get());
    if (mContainer->windowClosed())
        throw AAXHostError("cannot open a window (is DISPLAY set?)");
}

AAXEditorSession::~AAXEditorSession() {
    // The editor goes first; the timers then hand the engine the empty viz
    // ref before any further block could write into the freed sketch.
    if (mEditor)
        mEditor->SetViewContainer(nullptr);
    mEditor.reset();
    mInstance->stepTimers(0.0);
}

void AAXEditorSession::runAudio(double seconds) {
    RunLooped(mInput, mOutput, mPosition, mPendingFrames, seconds,
              [&](const std::vector<const float*>& in, std::vector<float*>& out, std::uint32_t n) {
                  mInstance->process(in, out, int32_t(n));
                  mInstance->stepTimers(double(n) / mInput.sampleRate);
              });
}

void AAXEditorSession::idle() { mEditor->TimerWakeup(); }

EditorPixels AAXEditorSession::draw() {
    EditorPixels pixels;
    if (mEditor->Draw() != AAX_SUCCESS)
        return pixels;
    const AAX_SOffscreenView& view = mContainer->offscreen();
    pixels.width = view.pixelWidth;
    pixels.height = view.pixelHeight;
    pixels.argb = view.pixels;
    return pixels;
}

bool AAXEditorSession::closed() const { return mContainer->windowClosed(); }

std::string AAXEditorSession::parameterValuesJson() const {
    const AAX_IEffectParameters& parameters = mInstance->parameters();
    std::ostringstream json;
    json << "{";
    for (int32_t i = 0; i < parameters.GetNumberOfParameters(); ++i) {
        const AAX_IParameter& p = *parameters.GetParameterByIndex(i);
        json << (i ? ", " : "") << JsonString(p.Identifier()) << ": " << JsonNumber(ParameterValue(p));
    }
    json << "}";
    return json.str();
}

AUEditorSession::AUEditorSession(std::shared_ptr<AUPlugin> effect, int inputs, int outputs, AudioData input,
                                 const EditorPlacement& placement,
                                 const std::function<void(AUInstance&)>& configure)
    : mInput(std::move(input)) {
    if (mInput.frames() == 0 || mInput.channels.size() != std::size_t(inputs))
        throw AAXHostError("the editor's input needs " + std::to_string(inputs) + " channel(s) of audio");
    mInstance = std::make_unique<AUInstance>(std::move(effect), inputs, outputs, mInput.sampleRate);
    const std::uint32_t sizeState = std::uint32_t(placement.frame);
    if (AudioUnitSetProperty(mInstance->unit(), 64010 /* the size state */, kAudioUnitScope_Global, 0,
                             &sizeState, sizeof sizeState) != noErr)
        throw AAXHostError("the effect does not keep a size state for its view");
    if (configure)
        configure(*mInstance);
    mOutput.assign(std::size_t(outputs), std::vector<float>(kEditorBlock));
    mBundle = AUViewBundle::OfEffect(mInstance->unit());
    mView.reset(mBundle->factory().uiViewForAudioUnit(mInstance->unit(), 0, 0));
    if (!mView)
        throw AAXHostError(mBundle->className() + " made no view");
    mView->setDarkAppearance(placement.dark);
    if (!placement.offscreen) {
        mWindow = true;
        if (!mView->openWindow(placement.title.c_str(), nullptr))
            throw AAXHostError("cannot open a window (is DISPLAY set?)");
    }
}

AUEditorSession::~AUEditorSession() {
    // Closing the view makes the effect let go of the sketch first.
    mView.reset();
    VLMAURunLoopPump();
}

void AUEditorSession::runAudio(double seconds) {
    RunLooped(mInput, mOutput, mPosition, mPendingFrames, seconds,
              [&](const std::vector<const float*>& in, std::vector<float*>& out, std::uint32_t n) {
                  const OSStatus status = mInstance->process(in, out, n);
                  if (status != noErr)
                      throw AAXHostError("the effect's render failed with status " + std::to_string(status));
                  mUnidledSeconds += double(n) / mInput.sampleRate;
              });
}

void AUEditorSession::idle() {
    VLMAURunLoopPump();
    mView->idle(mUnidledSeconds);
    mUnidledSeconds = 0.0;
}

EditorPixels AUEditorSession::draw() {
    vlm::au::AUViewSurface surface;
    mView->drawInto(surface);
    return {surface.pixelWidth, surface.pixelHeight, std::move(surface.pixels)};
}

bool AUEditorSession::closed() const { return mWindow && !mView->windowOpen(); }

std::string AUEditorSession::parameterValuesJson() const {
    std::ostringstream json;
    json << "{";
    bool first = true;
    for (const AUParameterDescription& p : mInstance->parameters()) {
        json << (first ? "" : ", ") << JsonString(p.name) << ": "
             << JsonNumber(mInstance->parameterValue(p.id));
        first = false;
    }
    json << "}";
    return json.str();
}

void RequestPresetsInEditor(AAXInstance& instance, const std::vector<std::string>& names,
                            const std::function<void(std::size_t)>& afterEach) {
    std::unique_ptr<AAX_IEffectGUI> editor = instance.createEditor();
    if (!editor)
        throw AAXHostError("the plug-in registers no editor to choose a preset in");
    AAXHostViewContainer container{EditorPlacement{}};
    editor->SetViewContainer(&container);
    AAX_Result result = AAX_SUCCESS;
    for (std::size_t i = 0; i < names.size() && result == AAX_SUCCESS; ++i) {
        result = editor->NotificationReceived(AAX_FourCC("vlpr"), names[i].data(), uint32_t(names[i].size()));
        if (result == AAX_SUCCESS)
            afterEach(i);
    }
    editor->SetViewContainer(nullptr);
    editor.reset();
    // The effect's timers take back the closed editor's sketch.
    instance.stepTimers(0.0);
    if (result != AAX_SUCCESS)
        throw AAXHostError("the editor did not take the preset request");
}

bool WriteEditorPNG(const EditorPixels& pixels, const std::string& path) {
    if (pixels.width <= 0 || pixels.height <= 0)
        return false;
    kit::Image image(pixels.width, pixels.height);
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(image.row(y), pixels.argb.data() + std::size_t(y) * std::size_t(pixels.width),
                    std::size_t(pixels.width) * sizeof(uint32_t));
    image.markDirty();
    return image.writePNG(path);
}

EditorPixels RenderEditorPicture(EditorSession& session, double seconds) {
    // The run's own clock: frame k ends at k periods (the last one at
    // `seconds`), so every run of the same command runs the same audio and the
    // same frames, however fast the machine is.
    const auto frames = static_cast<long>(std::ceil(seconds / kFramePeriod - 1e-9));
    double done = 0.0;
    for (long k = 1; k <= frames; ++k) {
        const double end = std::min(double(k) * kFramePeriod, seconds);
        session.runAudio(end - done);
        done = end;
        session.idle();
    }
    return session.draw();
}

int RunEditorSession(EditorSession& session, const EditorRun& run, std::ostream& out) {
    if (run.png) {
        const EditorPixels pixels = RenderEditorPicture(session, run.seconds.value_or(1.0));
        errno = 0;
        if (!WriteEditorPNG(pixels, *run.png))
            throw AAXHostError("cannot write " + *run.png +
                               (errno ? std::string(": ") + std::strerror(errno) : ""));
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // A window keeps real-time pace: each frame runs the audio of the wall
    // time since the last.
    while (!session.closed() && !(run.seconds && elapsed() >= *run.seconds)) {
        const Clock::time_point now = Clock::now();
        session.runAudio(std::min(std::chrono::duration<double>(now - last).count(), kMaxCatchUp));
        last = now;
        session.idle();
        std::this_thread::sleep_until(
            now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFramePeriod)));
    }
    out << session.parameterValuesJson() << '\n';
    return 0;
}

}  // namespace vlm::host
