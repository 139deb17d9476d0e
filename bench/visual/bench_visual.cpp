/*
 * Times the visual feeds on the audio side and the drawing work on the main-thread side. The audio
 * benchmarks push one shared stereo test block into a level meter, goniometer or stereoscope feed
 * again and again. The stereoscope frame benchmark fills its feed outside the timed section and
 * times only the preparation for drawing. The line benchmark draws into a recorder, so it needs no
 * graphics context.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "framework/visual/feed/VLMGoniometerFeed.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"
#include "framework/visual/VLMLineAttributes.h"
#include "framework/visual/VLMStereoscope.h"
#include "platform/gl/recording_renderer.h"

namespace {

// The braces zero every field that is not assigned below.
QKGLCanvas area(float w, float h) {
    QKGLCanvas c{};
    c.sketch.pid = -1;
    c.sketch.color = {0.8f, 0.2f, 0.2f};
    c.width = w;
    c.height = h;
    c.scale = 2;
    return c;
}

// The block is filled on the first call and then shared by all callers. A frame count of zero
// marks it as not yet filled, so the sines are computed once, and a benchmark that changed the
// samples would change the input of those after it.
VLMAudioBuffer<float>& stereoBlock() {
    static VLMAudioBuffer<float> block(2);
    if (block.numFrames == 0) {
        block.alloc(512);
        for (unsigned i = 0; i < 512; ++i) {
            block.channels[0][i] = std::sin(i * 0.03f) * 0.5f;
            block.channels[1][i] = std::sin(i * 0.05f) * 0.4f;
        }
    }
    return block;
}

// Audio thread, per 512-frame stereo block; reported per sample.
void BM_LevelMeterBlock(benchmark::State& state) {
    VLMLevelMeterFeed feed(1);
    auto& block = stereoBlock();
    for (auto _ : state)
        feed.processAudio(&block, 512, {-24, 12}, 0);
    // Items are frames here, 512 to a block, whatever the number of channels.
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_LevelMeterBlock);

void BM_GoniometerBlock(benchmark::State& state) {
    VLMGoniometerFeed feed;
    feed.init(44100, 512);
    auto& block = stereoBlock();
    for (auto _ : state)
        feed.processAudio(&block, 512, false);
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_GoniometerBlock);

void BM_StereoscopeBlock(benchmark::State& state) {
    VLMStereoscopeFeed feed;
    feed.init(44100, 512);
    auto& block = stereoBlock();
    for (auto _ : state)
        feed.processAudio(&block, 512);
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_StereoscopeBlock);

// Main thread, per 60 Hz frame: the stereoscope's analysis (four transforms
// of the rate's FFT size) and smoothing.
void BM_StereoscopeFrame(benchmark::State& state) {
    // The scope keeps working with this feed, so the feed is declared first and destroyed last.
    VLMStereoscopeFeed feed;
    VLMStereoscope scope(feed);
    scope.init(area(120, 200), static_cast<float>(state.range(0)), 512);
    auto& block = stereoBlock();
    for (auto _ : state) {
        // Feeding is the audio thread's share and is left out of the time. Three blocks bring 1536
        // new frames, so each timed frame has fresh audio to analyse. For comparison, a sixtieth
        // of a second is 735 frames at 44100 Hz and 1600 at 96000 Hz.
        state.PauseTiming();
        for (int i = 0; i < 3; ++i)
            feed.processAudio(&block, 512);
        state.ResumeTiming();
        scope.prepareForDrawing(1 / 60.0f);
    }
}
BENCHMARK(BM_StereoscopeFrame)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);

// A 400-point curve with the line renderer, into the recording renderer
// (geometry cost only, no rasterisation).
void BM_LineGeometry(benchmark::State& state) {
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    const QKGLCanvas c = area(200, 100);
    std::vector<float> xs(400), ys(400);
    for (int i = 0; i < 400; ++i) {
        // Spreads the points evenly from -1 to 1: index 0 gives -1 and index 399 gives 399 / 199.5
        // - 1 = 1.
        xs[static_cast<std::size_t>(i)] = i / 199.5f - 1;
        ys[static_cast<std::size_t>(i)] = std::sin(i * 0.1f) * 0.8f;
    }
    for (auto _ : state) {
        // Drops the previous iteration's recording, so that the recorded geometry does not pile up
        // over the run.
        recorder.reset();
        VLMLineAttributes{.canvas = &c,
                          .color = {1, 1, 1, 1},
                          .width = 2,
                          .feather = 2,
                          .x = xs.data(),
                          .y = ys.data(),
                          .count = 400,
                          .premultiplied = true}
            .draw();
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_LineGeometry)->Unit(benchmark::kMicrosecond);

}  // namespace
