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

QKGLCanvas canvasOf(std::uint32_t sid, float scale = 1) {
    const QKSketch& row = QK_Sketches[sid];
    return QKMakeCanvas(row, row.outer.w, row.outer.h, scale);
}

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
        sketch.prepareForDrawing(canvasOf(sid), kFrame);
        sketch.glDraw(canvasOf(sid));
    }
    EXPECT_TRUE(recorder.shapes.empty());

    QKGLCanvas stranger = canvasOf(0);
    stranger.sid = 3;
    sketch.init(stranger, 44100, 512);
    sketch.prepareForDrawing(stranger, kFrame);
    sketch.glDraw(stranger);
    sketch.backgroundDraw(stranger, nullptr);
    EXPECT_EQ(sketch.mGoniometer.get(), nullptr);
    EXPECT_EQ(sketch.mStereoscope.get(), nullptr);
    EXPECT_EQ(sketch.mOutputMeter, nullptr);
    EXPECT_TRUE(recorder.shapes.empty());

    sketch.init(canvasOf(0), 44100, 512);
    EXPECT_NE(sketch.mGoniometer.get(), nullptr);
    EXPECT_EQ(sketch.mStereoscope.get(), nullptr);
    sketch.init(canvasOf(1), 44100, 512);
    EXPECT_NE(sketch.mStereoscope.get(), nullptr);
    EXPECT_EQ(sketch.mStereoscope.get()->gridFrequencies[0], VLMStereoscope::positionOf(50));
    EXPECT_EQ(sketch.mStereoscope.get()->gridFrequencies[23], VLMStereoscope::positionOf(10000));
    sketch.init(canvasOf(2), 44100, 512);
    ASSERT_NE(sketch.mOutputMeter, nullptr);
    // The meter's row is Output Gain's: its range starts at -36 dB.
    EXPECT_EQ(canvasOf(2).paramMinimum(), -36.0f);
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
    const std::size_t frames = music.frames();
    VLMAudioBuffer<float> in(2), out(2);
    in.alloc(kBlock);
    out.alloc(kBlock);
    std::size_t position = 0;
    const std::vector<VLMSketchGLLayer*> layers = editor.layers();
    for (int frame = 1; position < frames; ++frame) {
        const auto due = std::min(frames, static_cast<std::size_t>(frame * kFrame * kRate));
        for (; position < due; position += kBlock) {
            const auto n = static_cast<unsigned>(std::min<std::size_t>(kBlock, frames - position));
            for (unsigned c = 0; c < 2; ++c)
                std::copy_n(music.channels[c].begin() + static_cast<long>(position), n, in.channels[c]);
            engine.process(&in, &out, n, nullptr, false);
        }
        editor.main->getFrameWithDurationAndTime(kFrame, 10.0 + frame * kFrame);
        for (VLMSketchGLLayer* layer : layers)
            ASSERT_TRUE(layer->display()) << "frame " << frame;
    }
    EXPECT_GT(sketch.outputFeed.level(0), -36.0f);
    EXPECT_GT(sketch.mOutputMeter->channel[0].displayValue, 0.2f);

    const std::filesystem::path dir = std::filesystem::path(VLM_PRODUCT_OUTPUT_DIR) / "earbridge-sketch";
    std::filesystem::create_directories(dir);
    for (VLMSketchGLLayer* layer : layers) {
        const std::uint32_t sid = layer->sketch().sid;
        const vlm::gl::Image image = layer->readPixels();
        ASSERT_EQ(image.width, static_cast<int>(QK_Sketches[sid].outer.w * kScale)) << "area " << sid;
        int lit = 0;
        for (std::size_t i = 3; i < image.rgba.size(); i += 4)
            lit += image.rgba[i] > 0;
        EXPECT_GT(lit, 100) << "area " << sid;
        std::string error;
        EXPECT_TRUE(vlm::gl::writePNG((dir / ("area-" + std::to_string(sid) + ".png")).string(),
                                      image.over(232, 226, 214), &error))
            << error;
    }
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
        sketch.init(canvasOf(sid), 44100, 512);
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
            sketch.prepareForDrawing(canvasOf(sid), kFrame);
            sketch.glDraw(canvasOf(sid));
        }
    }
    stop = true;
    audio.join();
    EXPECT_GT(sketch.outputFeed.level(0), -36.0f);
}

}  // namespace
