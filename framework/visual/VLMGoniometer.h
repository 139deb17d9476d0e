#pragma once
#include <vector>

#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMGoniometerFeed.h"
#include "framework/visual/VLMScopeFramebuffer.h"

// Stereo scatter display, the main-thread side: the audio thread appends each
// block to the short history of its feed (VLMGoniometerFeed, which the
// product's sketch owns apart from anything GL, so the DSP can write it); once
// a frame the main thread takes that frame's samples from the feed, rotates
// them by 45 degrees (mono stands vertical), scales them by a smoothed
// automatic gain and draws a translucent trace plus a square per sample over a
// crosshair, into a multisampled offscreen buffer copied into the area.
class VLMGoniometer {
public:
    // `feed` must outlive the goniometer.
    explicit VLMGoniometer(VLMGoniometerFeed& feed) : feed(feed) {}
    VLMGoniometer(const VLMGoniometer&) = delete;
    VLMGoniometer& operator=(const VLMGoniometer&) = delete;

    // Sets the feed up for the rate and block size too.
    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames);
    void prepareForDrawing(float dt);
    void glDraw(VLMRGBColor color);

    VLMGoniometerFeed& feed;
    std::vector<float> left, right, gainRamp, radius;
    float autoGain = 0.5f;
    int pointCount = 0;
    unsigned maxFrames = 0;
    unsigned historyLength = 0;
    double sampleRate = 0;
    float dotSize = 2;
    QKGLCanvas canvas{};
    VLMRGBAColor axisColor{0.5f, 0.5f, 0.5f, 0.5f};
    VLMScopeFramebuffer framebuffer;
};
