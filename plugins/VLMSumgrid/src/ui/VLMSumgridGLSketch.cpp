/*
 * Builds the product's sketch and passes its init, prepare and draw calls on to one shared meters
 * object, adding only the goniometer's look.
 */
#include "plugins/VLMSumgrid/src/ui/VLMSumgridGLSketch.h"

#include "VLMSumgridDescription.h"
#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMSumgridGLSketch(); }

// The base feed is constructed before the meters member, so *this already holds its feeds when
// meters receives it.
VLMSumgridGLSketch::VLMSumgridGLSketch()
    : meters({Goniometer, MidLevel, SideLevel, VLMSumgridDescription::kMidGain,
              VLMSumgridDescription::kSideGain, ParameterFloatValueToPercentage},
             *this) {}

void VLMSumgridGLSketch::init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames) {
    meters.init(canvas, sampleRate, maxFrames);
    // Set after meters.init so that its setup cannot overwrite these values.
    if (canvas.sid == Goniometer) {
        meters.goniometer->dotSize = 3;
        meters.goniometer->axisColor = {0, 0, 0, 0.4f};
    }
}

void VLMSumgridGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    meters.prepareForDrawing(canvas, dt);
}

void VLMSumgridGLSketch::glDraw(QKGLCanvas canvas) { meters.glDraw(canvas); }
