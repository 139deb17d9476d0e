/*
 * Draws the 10 by 10 band grid and the output level meter, choosing between them by the canvas's
 * sid. The init call must come first for each canvas: it computes the grid layout or creates the
 * meter, and until then drawing does nothing. Brightness, loss and meter levels come from the
 * inherited feed, which the audio thread writes while this code reads.
 */
#include "plugins/VLMSmear/src/ui/VLMSmearGLSketch.h"

#include <algorithm>
#include <cmath>

#include "framework/model/VLMProductTables.h"
#include "framework/visual/QKProduct.h"
#include "platform/gl/renderer.h"

QKGLSketchAbstract* QKCreateProductSketch() { return new VLMSmearGLSketch(); }

namespace {
constexpr unsigned kLossGainPid = 3;
}  // namespace

VLMSmearGLSketch::~VLMSmearGLSketch() = default;

// Sizes are floored in device pixels, then divided back by scale, so edges stay sharp; the margin
// centres what rounding leaves over. Width 300 at scale 1 gives gap 6, cell 24 and margin 3, so
// squares start at 3, 33, up to 273.
VLMSmearGLSketch::Grid VLMSmearGLSketch::gridFor(float width, float scale) {
    Grid g;
    const float s = scale > 0 ? scale : 1.0f;
    const float gaps = kGridSize - 1;
    g.gap = std::max(std::floor(0.207f * width / gaps * s) / s, 1.0f);
    g.cell = std::floor((width - gaps * g.gap) / kGridSize * s) / s;
    g.margin = std::floor(((width - gaps * g.gap) - kGridSize * g.cell) * s * 0.5f) / s;
    for (int i = 0; i < kGridSize; ++i)
        g.positions[i] = i * (g.cell + g.gap) + g.margin;
    return g;
}

// Bands snake through the grid, so neighbours always touch: band 9 is column 9 of row 0, band 10
// column 9 of row 1, band 19 column 0.
std::pair<int, int> VLMSmearGLSketch::cellOfBand(int band) {
    const int row = band / kGridSize;
    const int j = band % kGridSize;
    return {row % 2 == 0 ? j : kGridSize - 1 - j, row};
}

void VLMSmearGLSketch::init(QKGLCanvas canvas, float, unsigned) {
    switch (canvas.sid) {
    case BandGrid:
        grid = gridFor(canvas.width, canvas.scale);
        gridReady = true;
        break;
    case OutputMeter:
        // A repeated init keeps the existing meter and its colours, whereas the grid is
        // recomputed.
        if (!meter) {
            meter = std::make_unique<VLMLevelMeter>(canvas, meterFeed);
            const VLMRGBColor area = canvas.sketch.color;
            const VLMRGBColor row = canvas.paramColor();
            VLMLevelMeter::Channel& c = meter->channel[0];
            c.lowColor = c.highColor = {area.r, area.g, area.b, 0.5f};
            c.clipColor = {row.r, row.g, row.b, 0.75f};
        }
        break;
    default:
        break;
    }
}

void VLMSmearGLSketch::prepareForDrawing(QKGLCanvas canvas, float dt) {
    if (canvas.sid == OutputMeter && meter)
        meter->prepareForDrawing(dt, &ParameterFloatValueToPercentage, kLossGainPid);
}

void VLMSmearGLSketch::glDraw(QKGLCanvas canvas) {
    if (canvas.sid == OutputMeter) {
        if (meter)
            meter->glDraw(canvas);
        return;
    }
    if (canvas.sid != BandGrid || !gridReady)
        return;
    using namespace vlm::gl;
    Renderer& r = current();
    r.enable(Capability::Blend);
    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
    r.matrixMode(MatrixMode::Projection);
    r.loadIdentity();
    // Y grows upward, putting band 0 at the bottom left.
    r.ortho(0, canvas.width, 0, canvas.height, -1, 1);
    r.matrixMode(MatrixMode::ModelView);
    r.loadIdentity();
    // Read once, so one frame dims every square equally.
    const float dim = loss();
    const float c = grid.cell;
    for (int b = 0; b < kBandCount; ++b) {
        const auto [column, row] = cellOfBand(b);
        const float x = grid.positions[column];
        const float y = grid.positions[row];
        // A band that loses everything stays visible as a dark square at 30 %.
        const float a = band(b) * dim;
        r.color(a, a, a, 0.7f * a + 0.3f);
        r.begin(Primitive::TriangleFan);
        r.vertex(x, y);
        r.vertex(x + c, y);
        r.vertex(x + c, y + c);
        r.vertex(x, y + c);
        r.end();
    }
}
