#pragma once
#include <memory>
#include <vector>

#include "framework/dsp/VLMDFT.h"
#include "framework/visual/VLMScopeFramebuffer.h"
#include "framework/visual/feed/VLMStereoscopeFeed.h"

// Spectral stereo-field display: for every frequency from 40 Hz to 20 kHz
// (vertical, logarithmic) where the sound sits between left and right and how
// wide it is. The audio thread appends blocks to the history of the feed
// (VLMStereoscopeFeed, which the product's sketch owns apart from anything GL,
// so the DSP can write it); once a frame the main thread analyses one FFT window of left, right, mid and side, smooths
// pan, width and level per bin and draws a band plus a circle per loud bin.
class VLMStereoscope {
public:
    // `feed` must outlive the stereoscope.
    explicit VLMStereoscope(VLMStereoscopeFeed& feed);
    VLMStereoscope(const VLMStereoscope&) = delete;
    VLMStereoscope& operator=(const VLMStereoscope&) = delete;

    // Sets the feed up for the rate and block size too.
    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames);
    void prepareForDrawing(float dt);
    // One analysis of the transform window at history position `start`; none
    // when the window does not lie inside the history.
    void processAudioData(unsigned start);
    void glDraw();
    // The static frequency grid and its labels, in the area's size in points
    // (origin bottom left), from the product sketch's backgroundDraw.
    void drawBackground(vlm::kit::Canvas* context) const;

    // Centre and segments + 1 perimeter points, y stretched by `aspect`.
    static std::vector<float> glCircle(float aspect, int segments);
    // The colour with its HSL saturation raised to 1.
    static VLMRGBColor saturated(VLMRGBColor color);
    // A frequency's vertical position: 40 Hz at -1, 20 kHz at 1.
    static float positionOf(float hertz);

    VLMStereoscopeFeed& feed;
    QKGLCanvas canvas{};
    VLMRGBColor accentColor{};
    std::vector<float> pan, width, levelDb;
    std::vector<float> smoothedDb, fastPan, slowPan, slowWidth;
    std::vector<float> normalized, brightness, circleRadius, binY;
    std::vector<int> sortedBins, identityBins;
    unsigned firstShownRank = 0;
    float referenceDb = 0;
    float gridFrequencies[24];
    double sampleRate = 0;
    unsigned maxFrames = 0;
    unsigned fftSize = 0;
    unsigned binCount = 0;
    std::vector<float> analysisInput[2];
    std::vector<float> windowed, window;  // windowed: one of left, right, mid, side for the transform
    std::vector<float> spectrumReal, spectrumImag;
    std::vector<float> magnitudes[4];  // left, right, mid, side
    std::unique_ptr<VLMDFT2<float>> transform;
    int firstBin = 0;
    int lastBin = 0;
    std::vector<float> circle;
    VLMScopeFramebuffer framebuffer;

private:
    // Pan, width and level per bin of the window in analysisInput.
    void analyse();
};
