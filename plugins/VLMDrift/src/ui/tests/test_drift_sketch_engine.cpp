// The engine runs on an audio thread with Drift's sketch attached as its viz
// ref while the main thread runs the editor's frames over the same sketch.
// Drift's own DSP is not part of this test: a feeder DSP writes what the
// product's DSP writes into the sketch (meters, wow phase, random positions).
// Run under the tsan preset this must report nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "framework/audio/VLMPublicDSP.h"
#include "framework/model/VLMEngineTable.h"
#include "framework/visual/VLMParameterSketch.h"
#include "platform/dispatch/main_queue.h"
#include "platform/gl/recording_renderer.h"
#include "plugins/VLMDrift/src/ui/VLMDriftGLSketch.h"

namespace {

class DriftFeeder final : public VLMAbstractDSP {
public:
    DriftFeeder() noexcept : VLMAbstractDSP({GetEngineTable().defaultValues, GetEngineTable().parameterCount}) {}
    void process(VLMAudioBuffer<float>* in, VLMAudioBuffer<float>* out, VLMAudioBuffer<float>*, unsigned frames,
                 const AudioTimeStamp*, bool) noexcept override {
        out->fill(in, frames);
        phase_ = std::fmod(phase_ + frames / 44100.0f * 0.5f, 1.0f);
        auto* sketch = static_cast<VLMDriftGLSketch*>(vizRef);
        if (!sketch) return;
        if (sketch->inputMeter) sketch->inputMeter->processAudio(in, frames, {-24, 12}, 0);
        if (sketch->outputMeter) sketch->outputMeter->processAudio(out, frames, {-24, 12}, 0);
        if (sketch->driveMeter) sketch->driveMeter->processAudio(out, frames, {-60, 0}, 0);
        sketch->setWowPhase(phase_);
        sketch->setRandomPosition(0, phase_);
        sketch->setRandomPosition(1, 1 - phase_);
        sketch->numericMeterValue.store(phase_, std::memory_order_relaxed);
    }
    float coerceParameterValue(int, float value) const noexcept override { return value; }
    unsigned parameterCount() const noexcept override { return GetEngineTable().parameterCount; }

private:
    float phase_ = 0;
};

struct FeederProduct {
    using DSP = DriftFeeder;
    using Sketch = QKGLSketchAbstract;
    static constexpr int hqPid = kVLMNoHQ;
    static const VLMProductEngineTable& engineTable() noexcept {
        static const VLMProductEngineTable table = [] {
            VLMProductEngineTable t = GetEngineTable();
            t.hqModePid = kVLMNoHQ;
            return t;
        }();
        return table;
    }
    static std::span<const VLMLogWarp> audioUnitWarps() noexcept { return {}; }
};

}  // namespace

TEST(DriftSketchWithEngine, AudioThreadWritesRaceFreeWithFrames) {
    vlm::dispatch::mainQueue().bindToCurrentThread();
    vlm::gl::RecordingRenderer recorder;
    vlm::gl::ScopedRenderer scope(recorder);
    const unsigned params = GetEngineTable().parameterCount;
    auto main = std::make_unique<VLMParameterSketch>(QK_Sketches[0].outer, 44100, 512, 1.0, 2, 2, params);
    for (unsigned row = 1; row < QK_SketchCount; ++row)
        main->auxiliarySketches().push_back(std::make_unique<VLMAuxiliarySketch>(
            QK_Sketches[row].outer, 44100, 512, QK_Sketches[row], params, main->getVizRef(), 1.0, 2, 2));
    main->viewDidMoveToWindow(true);
    main->viewDidMoveToWindow(false);  // frames are driven below
    void* viz = main->getVizRef();

    VLMPublicDSP<FeederProduct, VLMHostFormat::AAX> engine;
    engine.init(512, 44100, 2, 2, 0);
    engine.setVizRef(viz);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        VLMAudioBuffer<float> in(2), out(2);
        in.alloc(512);
        out.alloc(512);
        for (unsigned i = 0; !stop.load(); ++i) {
            for (unsigned f = 0; f < 512; ++f) in.channels[0][f] = in.channels[1][f] = std::sin((i * 512 + f) * 0.01f) * 0.5f;
            // As the AAX binding does: every block starts by handing the values over on this thread.
            engine.setParameter(6, static_cast<float>(i % 100), false);  // Amount moves
            engine.process(&in, &out, 512, nullptr, false);
            blocks.fetch_add(1);
        }
    });
    for (int frame = 0; frame < 200; ++frame) {
        recorder.reset();
        main->getFrameWithDurationAndTime(1 / 60.0, 10.0 + frame / 60.0);
        main->glSketch().display();
        for (auto& aux : main->auxiliarySketches()) aux->glSketch().display();
    }
    while (blocks.load() < 10) std::this_thread::yield();
    engine.setVizRef(nullptr);
    while (engine.vizRefInUse(viz)) std::this_thread::yield();  // the engine lets go at a block boundary
    main.reset();  // now the sketch may go
    stop = true;
    audio.join();
    engine.cleanup();
    EXPECT_GT(blocks.load(), 10);
}
