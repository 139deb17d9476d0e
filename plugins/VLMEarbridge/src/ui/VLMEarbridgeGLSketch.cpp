/*
 * Routes every call by the canvas's area id to one of three displays, each created on the first
 * `init` for its area. A display is built on a feed in the base class, which the DSP fills on the
 * audio thread, so drawing here never touches the DSP itself. Until an area's `init` has run, its
 * pointer is null and the drawing calls for it do nothing.
 */
#include "plugins/VLMEarbridge/src/ui/VLMEarbridgeGLSketch.h"

#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMEarbridgeGLSketch(); }

namespace {
enum Area : std::uint32_t { Goniometer = 0, Stereoscope = 1, OutputMeter = 2 };
// Must stay equal to the product's pid for Output Gain, because the output meter gets it together
// with the value-to-percentage function.
constexpr unsigned kOutputGainPid = 10;
}  // namespace

// Derived members are destroyed before base members, so the displays go before the feeds they were
// built on.
VLMEarbridgeGLSketch::~VLMEarbridgeGLSketch() = default;

void VLMEarbridgeGLSketch::init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) {
    switch (canvas.sid) {
    case Goniometer:
        // A repeated `init` keeps the existing display, along with the sample rate and block size
        // it was first given.
        if (!mGoniometer) {
            mGoniometer = std::make_unique<VLMGoniometer>(goniometerFeed);
            mGoniometer->init(canvas, sampleRate, maxFrames);
        }
        break;
    case Stereoscope:
        if (!mStereoscope) {
            mStereoscope = std::make_unique<VLMStereoscope>(stereoscopeFeed);  // grid lines 50 Hz .. 10 kHz
            mStereoscope->init(canvas, sampleRate, maxFrames);
        }
        break;
    case OutputMeter:
        if (!mOutputMeter) {
            mOutputMeter = std::make_unique<VLMLevelMeter>(canvas, outputFeed);
            const VLMRGBColor row = canvas.paramColor();
            const VLMRGBColor area = canvas.sketch.color;
            // The feed has one meter channel, and `feedOutput` writes to index 0.
            VLMLevelMeter::Channel& c = mOutputMeter->channel[0];
            c.lowColor = c.highColor = {row.r, row.g, row.b, 1};
            c.clipColor = {area.r, area.g, area.b, 0.5f};
        }
        break;
    default:
        break;
    }
}

void VLMEarbridgeGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    switch (canvas.sid) {
    case Goniometer:
        if (mGoniometer)
            mGoniometer->prepareForDrawing(dt);
        break;
    case Stereoscope:
        if (mStereoscope)
            mStereoscope->prepareForDrawing(dt);
        break;
    case OutputMeter:
        if (mOutputMeter)
            mOutputMeter->prepareForDrawing(dt, &ParameterFloatValueToPercentage, kOutputGainPid);
        break;
    default:
        break;
    }
}

void VLMEarbridgeGLSketch::glDraw(QKGLCanvas canvas) {
    switch (canvas.sid) {
    case Goniometer:
        if (mGoniometer)
            mGoniometer->glDraw({1, 1, 1});
        break;
    case Stereoscope:
        if (mStereoscope)
            mStereoscope->glDraw();
        break;
    case OutputMeter:
        if (mOutputMeter)
            mOutputMeter->glDraw(canvas);
        break;
    default:
        break;
    }
}

void VLMEarbridgeGLSketch::backgroundDraw(QKGLCanvas canvas, vlm::kit::Canvas* context) {
    if (canvas.sid != Stereoscope)
        return;
    if (mStereoscope)
        mStereoscope->drawBackground(context);
}
