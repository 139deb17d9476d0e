// The `vlmhost editor` command's session: an open editor and the engine
// behind it, run together the way a host runs them (audio blocks on a looping
// input, the editor's idle calls between them), either offscreen for a picture
// (on the run's own clock, as fast as the machine allows) or in a real window
// for a person to use (at real-time pace). The
// session interface is what the run needs of a binding, so that another
// binding's editor can be run the same way.
#pragma once

#include "hosts/VLMAAXHost.h"
#include "hosts/VLMAUHost.h"
#include "hosts/VLMAUViewHost.h"
#include "hosts/VLMAudioFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vlm::host {

// An editor's pixels: premultiplied 0xAARRGGBB words, rows from the top.
struct EditorPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

class EditorSession {
public:
    virtual ~EditorSession() = default;
    // Runs `seconds` of the looping input through the engine and moves the
    // host's clock on by as much.
    virtual void runAudio(double seconds) = 0;
    // The editor's idle call: its timers, display frames and window events.
    // Offscreen, the editor's clock is the host's, so what falls due is what
    // the audio run so far reaches.
    virtual void idle() = 0;
    // Offscreen sessions: the editor as it looks now.
    virtual EditorPixels draw() = 0;
    // Window sessions: the user closed the window.
    virtual bool closed() const = 0;
    // Every parameter value the engine receives, as one JSON object.
    virtual std::string parameterValuesJson() const = 0;
};

// Where the editor opens and how it looks.
enum class EditorFrame { normal = 0, advanced = 1, small = 2 };
struct EditorPlacement {
    bool offscreen = true;  // else a window on the X display ($DISPLAY)
    EditorFrame frame = EditorFrame::normal;
    bool dark = false;
    std::string title;
};

class AAXHostViewContainer;

// An AAX instance with its editor open. The instance takes the placement's
// frame as its stored size state before the editor opens; values and presets
// are the caller's to set on `instance()` first (through `configure`).
class AAXEditorSession final : public EditorSession {
public:
    AAXEditorSession(std::shared_ptr<AAXPlugin> plugin, int inputs, int outputs, AudioData input,
                     const EditorPlacement& placement,
                     const std::function<void(AAXInstance&)>& configure = {});
    ~AAXEditorSession() override;

    void runAudio(double seconds) override;
    void idle() override;
    EditorPixels draw() override;
    bool closed() const override;
    std::string parameterValuesJson() const override;

    AAXInstance& instance() { return *mInstance; }
    AAX_IEffectGUI& editor() { return *mEditor; }

private:
    std::unique_ptr<AAXInstance> mInstance;
    std::unique_ptr<AAXHostViewContainer> mContainer;
    std::unique_ptr<AAX_IEffectGUI> mEditor;
    AudioData mInput;
    std::size_t mPosition = 0;
    double mPendingFrames = 0;
    std::vector<std::vector<float>> mOutput;
};

// An Audio Unit effect instance with the view its Cocoa-view property names
// open, as an Audio Unit host shows it: the effect takes the placement's
// frame as its stored size state before the view opens (values are the
// caller's to set on `instance()` first, through `configure`), the view
// follows the placement's appearance.
class AUEditorSession final : public EditorSession {
public:
    AUEditorSession(std::shared_ptr<AUPlugin> effect, int inputs, int outputs, AudioData input,
                    const EditorPlacement& placement, const std::function<void(AUInstance&)>& configure = {});
    ~AUEditorSession() override;

    void runAudio(double seconds) override;
    void idle() override;
    EditorPixels draw() override;
    bool closed() const override;
    std::string parameterValuesJson() const override;

    AUInstance& instance() { return *mInstance; }
    vlm::au::AUCocoaView& view() { return *mView; }

private:
    std::unique_ptr<AUInstance> mInstance;
    std::shared_ptr<AUViewBundle> mBundle;
    std::unique_ptr<vlm::au::AUCocoaView> mView;
    bool mWindow = false;
    AudioData mInput;
    std::size_t mPosition = 0;
    double mPendingFrames = 0;
    double mUnidledSeconds = 0;  // audio run since the view's last idle call
    std::vector<std::vector<float>> mOutput;
};

// Chooses each factory preset of `names` in turn the way a user does: in the
// instance's editor, opened offscreen for the choices and closed again, with
// `afterEach(i)` after each. The editor applies a preset's values (keeping
// what the preset leaves as it is) and stores its index.
void RequestPresetsInEditor(AAXInstance& instance, const std::vector<std::string>& names,
                            const std::function<void(std::size_t)>& afterEach);

// An offscreen session's picture after exactly `seconds` of audio and the
// display frames of those seconds (one each 1/60 s, the audio of each frame
// run before it), on the run's own clock: as fast as the machine allows, and
// the same pixels on any machine, idle or loaded.
EditorPixels RenderEditorPicture(EditorSession& session, double seconds);

// Offscreen: RenderEditorPicture of `seconds` (1 when not given) into `png`.
// Window: at real-time pace until the user closes it (or `seconds` pass,
// when given), then the parameter values the engine receives on `out`.
struct EditorRun {
    std::optional<std::string> png;
    std::optional<double> seconds;
};
int RunEditorSession(EditorSession& session, const EditorRun& run, std::ostream& out);

// The pixels as a PNG file; false when it cannot be written.
bool WriteEditorPNG(const EditorPixels& pixels, const std::string& path);

}  // namespace vlm::host
