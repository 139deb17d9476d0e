#pragma once
#include <vector>

#include "framework/visual/feed/QKGLSketchAbstract.h"

// Scrolling graph of one value (gain reduction, dB) over the last 1.5 s: the
// audio thread stores the latest value with a time stamp; once a frame the
// main thread smooths towards it, scrolls by the frame's share of the width,
// optionally lets the floor follow the history and draws a line or an area.
class VLMGRHistory {
public:
    void init(QKGLCanvas canvas, VLMFloat32Range dbRange, bool autoFloor, bool showGrid);
    // Audio thread; no lock, no allocation.
    void processAudio(float value, bool clamp) noexcept;
    void prepareForDrawing(float dt);
    void glDraw();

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
    float latestValue = 0;  // written by the audio thread (relaxed atomic)
    VLMFloat32Range dbRange{};
    float smoothedValue = 0;
    float smoothingRate = -30.003f;
    double lastUpdate = 0;  // seconds of `clock`; written by the audio thread (relaxed atomic)
    double scrollCarry = 0;
    std::vector<float> history, plotY, xPositions, drawX;  // history newest first
    float plotOffset = 0;
    float plotHeight = 0;
    float idleValue = 0;
    VLMRGBAColor lineColor{};
    // The host clock in seconds; replaceable so a test can age the latest value.
    double (*clock)() = steadySeconds;

    static double steadySeconds() noexcept;

private:
    // A history needs two points and a canvas with height to map onto.
    bool drawable() const { return historyLength >= 2 && canvas.height > 0 && dbRange.max != dbRange.min; }
};

// Thirty dB values as a stepped outline, -60 dB at the bottom, 0 dB at the top.
class VLMHistogram {
public:
    void init(float, unsigned);
    void prepareForDrawing(float, const float* values);
    void glDraw();

    static constexpr int kBins = 30;
    float binX[kBins] = {};
    float binY[kBins] = {};
    int binCount = kBins;
    float lineScale = 1;
};
