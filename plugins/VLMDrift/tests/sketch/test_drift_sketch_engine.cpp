// Drift's real engine (VLMPublicDSP running VLMDriftDSP, as the product's
// engine description sets it up) with the editor's sketch views attached:
// the DSP writes the meters, the wow phase and the random positions into the
// sketch while frames prepare and draw it. That these writes neither allocate
// nor lock is proven GL-free under the audio-thread monitor
// (plugins/VLMDrift/tests/dsp); the monitor stays out of this program because
// its lock interposition would hide Mesa's unlocks from the thread sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/audio/VLMPublicDSP.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "hosts/VLMAudioFile.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/image.h"
#include "platform/gl/recording_renderer.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMDrift/src/VLMDriftDSP.h"
#include "plugins/VLMDrift/src/ui/VLMDriftGLSketch.h"

namespace {

using DriftEngine = VLMPublicDSP<VLMProduct<VLMDriftDSP>, VLMHostFormat::AAX>;
using P = VLMDriftDescription;

constexpr double kRate = 44100;
constexpr unsigned kBlock = 512;
constexpr double kFrame = 1 / 60.0;

// The editor's sketch views over the product's tables, frames driven here.
struct Editor : VLMSketchViews<VLMDriftGLSketch> {
    explicit Editor(double scale) : VLMSketchViews(kRate, kBlock, scale, VLMDriftDSP::kParameterCount) {}
};

// A setting that moves every area: deep wow with flutter and stereo phase,
// the random mode that drives Amount and Speed, a hot saturation.
void applyShowcase(DriftEngine& engine) {
    engine.setParameter(P::kAmount, 60, false);
    engine.setParameter(P::kShape, 35, false);
    engine.setParameter(P::kStereoPhase, 45, false);
    engine.setParameter(P::kFlutterAmount, 40, false);
    engine.setParameter(P::kRandomMode, 6, false);
    engine.setParameter(P::kRandomSpeed, 4, false);
    engine.setParameter(P::kAnalogSaturation, 150, false);
    engine.setParameter(P::kInputGain, 3, false);
}

struct Span {
    int lit = 0;                                       // pixels with any coverage
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;  // their bounding box, y from the bottom
    int columns = 0;                                   // columns holding a lit pixel
    int splitColumns = 0;                              // columns holding two or more separate runs of them
};

Span litSpan(const vlm::gl::Image& image) {
    Span s;
    for (int x = 0; x < image.width; ++x) {
        bool column = false;
        int runs = 0;
        for (int y = 0; y < image.height; ++y) {
            const bool lit = image.atGL(x, y)[3] != 0;
            runs += lit && (y == 0 || image.atGL(x, y - 1)[3] == 0);
            if (!lit)
                continue;
            ++s.lit;
            column = true;
            s.x0 = std::min(s.x0, x), s.x1 = std::max(s.x1, x);
            s.y0 = std::min(s.y0, y), s.y1 = std::max(s.y1, y);
        }
        s.columns += column;
        s.splitColumns += runs >= 2;
    }
    return s;
}

}  // namespace

// Two seconds of the generated music-like signal through the engine, blocks
// interleaved with 60 Hz frames on this thread, every area drawn on Mesa every
// frame. The last frame of each area is left as a PNG under the build tree
// (plugins/VLMDrift/drift-engine-sketch/area-N.png) for a person to look at.
TEST(DriftEngineSketchOnMesa, EngineDrivesEveryAreaAndWritesPNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    ASSERT_EQ(QK_SketchCount, 9u);
    constexpr double kScale = 2;
    Editor editor(kScale);
    VLMDriftGLSketch& sketch = editor.sketch();

    DriftEngine engine;
    engine.setOfflineRender(true);
    engine.init(kBlock, kRate, 2, 2, 0);
    applyShowcase(engine);
    engine.setVizRef(editor.vizRef());

    const vlm::host::AudioData music = vlm::host::GenerateTestSignal(kRate, 2, 2.0);
    ASSERT_NO_FATAL_FAILURE(editor.play(engine, music.channels, kBlock));

    // The engine wrote what the DSP holds.
    const auto& dsp = *static_cast<const VLMDriftDSP*>(engine.activeInstance());
    EXPECT_EQ(sketch.wowPhase, static_cast<float>(dsp.wowPhase()));
    EXPECT_GT(sketch.driveFeed.level(0), -60.0f);
    EXPECT_GT(sketch.inputMeter->channel[0].smoothedLevel, -18.0f);
    EXPECT_GT(sketch.outputMeter->channel[0].smoothedLevel, -18.0f);
    EXPECT_GT(sketch.randomPosition[0], 0.0f);  // Amount, around 0.6

    const std::filesystem::path dir = std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "drift-engine-sketch";
    std::filesystem::create_directories(dir);
    for (VLMSketchGLLayer* layer : editor.layers()) {
        const std::uint32_t sid = layer->sketch().sid;
        const vlm::gl::Image image = layer->readPixels();
        ASSERT_EQ(image.width, static_cast<int>(QK_Sketches[sid].outer.w * kScale)) << "area " << sid;
        const Span span = litSpan(image);
        switch (sid) {
        case 0:  // both wow curves run across the whole area, apart by the stereo phase
            EXPECT_GE(span.columns, image.width * 9 / 10);
            EXPECT_GE(span.splitColumns, image.width / 4);
            EXPECT_GT(span.y1 - span.y0, image.height / 3);
            break;
        case 1:  // random views of Speed and Amount, the parameters mode 6 drives
        case 2:
            EXPECT_GT(span.lit, 100) << "area " << sid;
            break;
        case 3:  // Shape, Stereo Phase and Phase Offset are not driven: empty
        case 7:
        case 8:
            EXPECT_EQ(span.lit, 0) << "area " << sid;
            break;
        case 4:
        case 5:
        case 6: {  // a bar from the indicator's foot up to the meter's position
            const VLMLevelMeter& meter = *(sid == 4   ? sketch.driveMeter
                                           : sid == 5 ? sketch.inputMeter
                                                      : sketch.outputMeter);
            const QKGLCanvas canvas = VLMAreaCanvas(sid, static_cast<float>(kScale));
            ASSERT_FALSE(canvas.paramHorizontal());
            const QKRect ind = canvas.indicator();
            const float top = (ind.y + ind.h * meter.channel[0].displayValue) * static_cast<float>(kScale);
            EXPECT_GT(meter.channel[0].displayValue, 0.2f) << "area " << sid;
            EXPECT_NEAR(span.y0, ind.y * kScale, 2) << "area " << sid;
            EXPECT_NEAR(span.y1 + 1, top, 2) << "area " << sid;
            break;
        }
        default:
            ADD_FAILURE() << "unexpected area " << sid;
        }
        std::string error;
        EXPECT_TRUE(vlm::gl::writePNG((dir / ("area-" + std::to_string(sid) + ".png")).string(),
                                      image.over(232, 226, 214), &error))
            << error;
    }
    engine.setVizRef(nullptr);
    engine.cleanup();
}

// The engine runs blocks on an audio thread with the sketch attached while the
// main thread runs the editor's frames over the same sketch, and the editor
// detaches it at the end as it does when it closes. Run under the tsan preset
// this must report nothing.
TEST(DriftEngineSketch, AudioThreadWritesRaceFreeWithFrames) {
    vlm::dispatch::mainQueue().bindToCurrentThread();
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    auto editor = std::make_unique<Editor>(1.0);
    QKGLSketchAbstract* viz = editor->vizRef();

    DriftEngine engine;
    engine.setOfflineRender(true);
    engine.init(kBlock, kRate, 2, 2, 0);
    applyShowcase(engine);
    engine.setVizRef(viz);

    const vlm::host::AudioData music = vlm::host::GenerateTestSignal(kRate, 2, 1.0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        VLMAudioBuffer<float> in(2), out(2);
        in.alloc(kBlock);
        out.alloc(kBlock);
        const std::size_t frames = music.frames() / kBlock * kBlock;
        for (std::size_t position = 0; !stop.load(); position = (position + kBlock) % frames) {
            for (unsigned c = 0; c < 2; ++c)
                std::copy_n(music.channels[c].begin() + static_cast<long>(position), kBlock, in.channels[c]);
            // As the AAX binding does: values reach the engine on this thread before each block.
            engine.setParameter(P::kAmount, static_cast<float>(blocks.load() % 100), false);
            engine.process(&in, &out, kBlock, nullptr, false);
            blocks.fetch_add(1);
        }
    });
    for (int frame = 0; frame < 200 || blocks.load() < 20; ++frame) {
        recorder.reset();
        editor->main->getFrameWithDurationAndTime(kFrame, 10.0 + frame * kFrame);
        for (VLMSketchGLLayer* layer : editor->layers())
            layer->display();
    }
    engine.setVizRef(nullptr);
    while (engine.vizRefInUse(viz))
        std::this_thread::yield();  // the engine lets go at a block boundary
    editor.reset();                 // now the sketch may go
    const int after = blocks.load();
    while (blocks.load() < after + 3)
        std::this_thread::yield();  // blocks go on without a sketch
    stop = true;
    audio.join();
    engine.cleanup();
}
