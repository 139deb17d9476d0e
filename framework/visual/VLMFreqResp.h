#pragma once
#include <vector>

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMFreqRespFeed.h"

// Drops the points of a polyline that lie on a straight line with the last
// kept segment, in place. Points 0, 1 and the last always stay; a candidate
// stays when |D x E| * n exceeds `threshold` (D the last kept segment, E from
// the last kept point to the candidate). Returns the number of points kept.
int VLMThinPolyline(float* x, float* y, int n, float threshold);

// Magnitude curves (dB over a logarithmic frequency axis) across an area,
// with a dashed reference line and an optional 6 dB grid. The product
// evaluates each curve at `frequencies` and hands it over once a frame, or
// its DSP writes the curve into a VLMFreqRespFeed set up from this plot and
// the plot reads it from there. Main thread only.
class VLMFreqResp {
public:
    void init(QKGLCanvas canvas, float density, VLMFloat32Range frequencyRange, VLMFloat32Range dbRange,
              int curves);
    void prepareForDrawing(const float* dbValues, float ignored, int curve);
    // The same with the curve that the DSP last wrote into `feed`; nothing
    // when the feed was not set up from this plot's points.
    void prepareForDrawing(const VLMFreqRespFeed& feed, float dt, int curve);
    void glDraw();

    struct Curve {
        std::vector<float> plotY, drawX, drawY;
        int drawCount = 0;
        bool hidden = false;
    };

    bool showGrid = false;
    int curveCount = 0;
    std::vector<VLMRGBAColor> curveColors;
    VLMRGBAColor referenceColor{};
    QKGLCanvas canvas{};
    VLMFloat32Range dbRange{};
    int pointCount = 0;
    float referenceDb = 0;
    std::vector<float> xPositions;
    std::vector<float> frequencies;
    std::vector<Curve> curves;
    std::vector<float> paddedCurve;
    std::vector<float> feedCurve;  // a curve copied out of a feed
    std::vector<float> kernel;
    int smoothingWidth = 1;

private:
    // A plot needs two points and a dB range to map onto the area.
    bool drawable() const { return pointCount >= 2 && dbRange.max != dbRange.min; }
    float yOf(float db) const { return (db - dbRange.min) * 2 / (dbRange.max - dbRange.min) - 1; }
};
