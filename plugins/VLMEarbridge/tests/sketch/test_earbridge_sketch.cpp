// Earbridge's sketch: the meter's travel mapping, areas that do not exist, and
// the real engine feeding the three displays while the editor's sketch views
// draw them on Mesa (PNGs left under the build tree for a person to look at).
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
#include "framework/model/VLMProductTables.h"
#include "framework/testing/VLMSketchViewsTestKit.h"
#include "framework/visual/VLMParameterSketch.h"
#include "hosts/VLMAudioFile.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/context.h"
#include "platform/gl/image.h"
#include "platform/gl/recording_renderer.h"
#include "framework/audio/VLMProductDSP.h"
#include "plugins/VLMEarbridge/src/VLMEarbridgeDSP.h"
#include "plugins/VLMEarbridge/src/ui/VLMEarbridgeGLSketch.h"

namespace {

using Engine = VLMPublicDSP<VLMProduct<VLMEarbridgeDSP>, VLMHostFormat::AAX>;
constexpr double kRate = 44100;
constexpr unsigned kBlock = 512;
constexpr double kFrame = 1 / 60.0;

TEST(EarbridgeSketch, MeterTravelMapping) {
    struct Case {
        unsigned pid;
        float value, position;
    };
    for (const Case& c :
         {Case{10, -36, 0}, Case{10, 12, 1}, Case{10, 0, 0.75f}, Case{12, 20, 0}, Case{12, 1000, 1},
          Case{13, 2000, 0.2314f}, Case{15, -20, 0.4444f}, Case{16, 5, 0}, Case{5, 1, 1}}) {
        EXPECT_NEAR(ParameterFloatValueToPercentage(c.pid, c.value), c.position, 1e-4f)
            << c.pid << " " << c.value;
    }
}

// Members appear one by one as their areas are made; an area id the product
// does not have leaves everything as it is and draws nothing.
TEST(EarbridgeSketch, AreasAppearOneByOneAndUnknownAreasDoNothing) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMEarbridgeGLSketch sketch;
    EXPECT_EQ(sketch.mGoniometer.get(), nullptr);
    EXPECT_EQ(sketch.mStereoscope.get(), nullptr);
    EXPECT_EQ(sketch.mOutputMeter, nullptr);
    // Before its area exists, feeding and drawing are harmless.
    VLMAudioBuffer<float> block(2);
    block.alloc(64);
    sketch.feedOutput(&block, 64);
    for (std::uint32_t sid = 0; sid < 3; ++sid) {
        sketch.prepareForDrawing(VLMAreaCanvas(sid), kFrame);
        sketch.glDraw(VLMAreaCanvas(sid));
    }
    EXPECT_TRUE(recorder.shapes.empty());

    QKGLCanvas stranger = VLMAreaCanvas(0);
    stranger.sid = 3;
    sketch.init(stranger, 44100, 512);
    sketch.prepareForDrawing(stranger, kFrame);
    sketch.glDraw(stranger);
    sketch.backgroundDraw(stranger, nullptr);
    EXPECT_EQ(sketch.mGoniometer.get(), nullptr);
    EXPECT_EQ(sketch.mStereoscope.get(), nullptr);
    EXPECT_EQ(sketch.mOutputMeter, nullptr);
    EXPECT_TRUE(recorder.shapes.empty());

    sketch.init(VLMAreaCanvas(0), 44100, 512);
    EXPECT_NE(sketch.mGoniometer.get(), nullptr);
    EXPECT_EQ(sketch.mStereoscope.get(), nullptr);
    sketch.init(VLMAreaCanvas(1), 44100, 512);
    EXPECT_NE(sketch.mStereoscope.get(), nullptr);
    EXPECT_EQ(sketch.mStereoscope.get()->gridFrequencies[0], VLMStereoscope::positionOf(50));
    EXPECT_EQ(sketch.mStereoscope.get()->gridFrequencies[23], VLMStereoscope::positionOf(10000));
    sketch.init(VLMAreaCanvas(2), 44100, 512);
    ASSERT_NE(sketch.mOutputMeter, nullptr);
    // The meter's row is Output Gain's: its range starts at -36 dB.
    EXPECT_EQ(VLMAreaCanvas(2).paramMinimum(), -36.0f);
}

// The editor's sketch views over the product's tables, frames driven here.
struct Editor : VLMSketchViews<VLMEarbridgeGLSketch> {
    explicit Editor(double scale) : VLMSketchViews(kRate, kBlock, scale, VLMEarbridgeDSP::kParameterCount) {}
};

// One second of the generated music-like signal through the engine, 60 Hz
// frames in between, every area drawn on Mesa each frame; the last frame of
// each area is left as area-N.png.
TEST(EarbridgeSketchOnMesa, EngineDrivesEveryAreaAndWritesPNGs) {
    ASSERT_TRUE(vlm::gl::Context::shared());
    vlm::dispatch::mainQueue().bindToCurrentThread();
    ASSERT_EQ(QK_SketchCount, 3u);
    constexpr double kScale = 2;
    Editor editor(kScale);
    VLMEarbridgeGLSketch& sketch = editor.sketch();
    ASSERT_NE(sketch.mGoniometer.get(), nullptr);
    ASSERT_NE(sketch.mStereoscope.get(), nullptr);
    ASSERT_NE(sketch.mOutputMeter, nullptr);

    Engine engine;
    engine.init(kBlock, kRate, 2, 2, 0);
    engine.setVizRef(editor.vizRef());
    const vlm::host::AudioData music = vlm::host::GenerateTestSignal(kRate, 2, 1.0);
    ASSERT_NO_FATAL_FAILURE(editor.play(engine, music.channels, kBlock));
    EXPECT_GT(sketch.outputFeed.level(0), -36.0f);
    EXPECT_GT(sketch.mOutputMeter->channel[0].displayValue, 0.2f);
    editor.expectAreasDrawnAndWritePNGs(std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "earbridge-sketch",
                                        "area", 100, 232, 226, 214, {}, kScale);
    engine.setVizRef(nullptr);
    engine.cleanup();
}

// Output blocks reach the three displays from another thread while frames are
// prepared and drawn. Run under the tsan preset this must report nothing.
TEST(EarbridgeSketch, AudioThreadFeedRaceFreeWithFrames) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    VLMEarbridgeGLSketch sketch;
    for (std::uint32_t sid = 0; sid < 3; ++sid)
        sketch.init(VLMAreaCanvas(sid), 44100, 512);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        VLMAudioBuffer<float> block(2);
        block.alloc(256);
        for (int i = 0; !stop.load(); ++i) {
            for (unsigned c = 0; c < 2; ++c)
                for (unsigned k = 0; k < 256; ++k)
                    block.channels[c][k] = std::sin(0.05f * float(k + i) * float(c + 1));
            sketch.feedOutput(&block, 256);
        }
    });
    for (int frame = 0; frame < 120; ++frame) {
        recorder.reset();
        for (std::uint32_t sid = 0; sid < 3; ++sid) {
            sketch.prepareForDrawing(VLMAreaCanvas(sid), kFrame);
            sketch.glDraw(VLMAreaCanvas(sid));
        }
    }
    stop = true;
    audio.join();
    EXPECT_GT(sketch.outputFeed.level(0), -36.0f);
}

}  // namespace
