#include "plugins/VLMEarbridge/src/ui/VLMEarbridgeGLSketch.h"

#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMEarbridgeGLSketch(); }

namespace {
enum Area : std::uint32_t { Goniometer = 0, Stereoscope = 1, OutputMeter = 2 };
constexpr unsigned kOutputGainPid = 10;
}  // namespace

VLMEarbridgeGLSketch::~VLMEarbridgeGLSketch() {
    delete mGoniometer.load();
    delete mStereoscope.load();
}

void VLMEarbridgeGLSketch::init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) {
    switch (canvas.sid) {
        case Goniometer:
            if (mGoniometer.load() == nullptr) {
                auto* goniometer = new VLMGoniometer();
                goniometer->init(canvas, sampleRate, maxFrames);
                mGoniometer.store(goniometer, std::memory_order_release);
            }
            break;
        case Stereoscope:
            if (mStereoscope.load() == nullptr) {
                auto* stereoscope = new VLMStereoscope();  // grid lines 50 Hz .. 10 kHz
                stereoscope->init(canvas, sampleRate, maxFrames);
                mStereoscope.store(stereoscope, std::memory_order_release);
            }
            break;
        case OutputMeter:
            if (!mOutputMeter) {
                mOutputMeter = std::make_unique<VLMLevelMeter>(canvas, outputFeed);
                const VLMRGBColor row = canvas.paramColor();
                const VLMRGBColor area = canvas.sketch.color;
                VLMLevelMeter::Channel& c = mOutputMeter->channel[0];
                c.lowColor = c.highColor = {row.r, row.g, row.b, 0.5f};
                c.clipColor = {area.r, area.g, area.b, 0.5f};
            }
            break;
        default: break;
    }
}

void VLMEarbridgeGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
        case Goniometer:
            if (VLMGoniometer* g = mGoniometer.load()) g->prepareForDrawing(dt);
            break;
        case Stereoscope:
            if (VLMStereoscope* s = mStereoscope.load()) s->prepareForDrawing(dt);
            break;
        case OutputMeter:
            if (mOutputMeter) mOutputMeter->prepareForDrawing(dt, &ParameterFloatValueToPercentage, kOutputGainPid);
            break;
        default: break;
    }
}

void VLMEarbridgeGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
        case Goniometer:
            if (VLMGoniometer* g = mGoniometer.load()) g->glDraw({1, 1, 1});
            break;
        case Stereoscope:
            if (VLMStereoscope* s = mStereoscope.load()) s->glDraw();
            break;
        case OutputMeter:
            if (mOutputMeter) mOutputMeter->glDraw(canvas);
            break;
        default: break;
    }
}

void VLMEarbridgeGLSketch::backgroundDraw(QKGLCanvas canvas, vlm::kit::Canvas* context) {
    if (canvas.sid != Stereoscope) return;
    if (const VLMStereoscope* s = mStereoscope.load()) s->drawBackground(context);
}

void VLMEarbridgeGLSketch::feedOutput(const VLMAudioBuffer<float>* output, unsigned frames) noexcept {
    if (VLMStereoscope* s = mStereoscope.load(std::memory_order_acquire)) s->processAudio(output, frames);
    if (VLMGoniometer* g = mGoniometer.load(std::memory_order_acquire)) g->processAudio(output, frames, false);
    outputFeed.processAudio(output, frames, kOutputRange, 0);
}
