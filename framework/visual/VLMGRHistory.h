#pragma once
#include <vector>

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGRHistoryFeed.h"
#include "framework/visual/feed/VLMHistogramFeed.h"

// Scrolling graph of one value (gain reduction, dB) over the last 1.5 s, the
// main-thread side: the audio thread stores the latest value with a time stamp
// in the feed (VLMGRHistoryFeed, which the product's sketch owns apart from
// anything GL, so the DSP can write it); once a frame the main thread smooths
// towards it, scrolls by the frame's share of the width, optionally lets the
// floor follow the history and draws a line or an area.
class VLMGRHistory {
public:
    // `feed` must outlive the history.
    explicit VLMGRHistory(VLMGRHistoryFeed& feed) : feed(feed) {}
    VLMGRHistory(const VLMGRHistory&) = delete;
    VLMGRHistory& operator=(const VLMGRHistory&) = delete;

    // Also sets the feed's latest value to 0 and its clamp range to dbRange.
    void init(QKGLCanvas canvas, VLMFloat32Range dbRange, bool autoFloor, bool showGrid);
    void prepareForDrawing(float dt);
    void glDraw();

    VLMGRHistoryFeed& feed;
    float pixel = 0;
    QKGLCanvas canvas{};
    float duration = 1.5f;
    bool showBorder = false;
    bool autoFloor = false;
    bool showGrid = false;
    bool filled = false;
    bool hidden = false;
    float lineWidth = 1;
    int historyLength = 0;
    int drawCount = 0;
    VLMFloat32Range dbRange{};
    float smoothedValue = 0;
    float smoothingRate = -30.003f;
    double scrollCarry = 0;
    std::vector<float> history, plotY, xPositions, drawX;  // history newest first
    float plotOffset = 0;
    float plotHeight = 0;
    float idleValue = 0;
    VLMRGBAColor lineColor{};

private:
    // A history needs two points and a canvas with height to map onto.
    bool drawable() const { return historyLength >= 2 && canvas.height > 0 && dbRange.max != dbRange.min; }
};

// Thirty dB values as a stepped outline, -60 dB at the bottom, 0 dB at the
// top, read once a frame from the feed (VLMHistogramFeed) that the product's
// DSP writes.
class VLMHistogram {
public:
    // `feed` must outlive the histogram.
    explicit VLMHistogram(VLMHistogramFeed& feed) : feed(feed) {}
    VLMHistogram(const VLMHistogram&) = delete;
    VLMHistogram& operator=(const VLMHistogram&) = delete;

    void init(float, unsigned);
    void prepareForDrawing(float dt);
    void glDraw();

    static constexpr int kBins = VLMHistogramFeed::kBins;
    VLMHistogramFeed& feed;
    float binX[kBins] = {};
    float binY[kBins] = {};
    int binCount = kBins;
    float lineScale = 1;
};
