#pragma once
#include <memory>
#include <vector>

#include "framework/audio/VLMAudioBuffer.h"
#include "framework/audio/VLMCircularBuffer.h"
#include "framework/audio/VLMMutex.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/VLMScopeFramebuffer.h"

// Stereo scatter display: the audio thread appends each block to a short
// history; once a frame the main thread takes that frame's samples, rotates
// them by 45 degrees (mono stands vertical), scales them by a smoothed
// automatic gain and draws a translucent trace plus a square per sample over a
// crosshair, into a multisampled offscreen buffer copied into the area.
class VLMGoniometer {
public:
    VLMGoniometer() = default;
    VLMGoniometer(const VLMGoniometer&) = delete;
    VLMGoniometer& operator=(const VLMGoniometer&) = delete;

    void init(QKGLCanvas canvas, float sampleRate, unsigned maxFrames);
    // Audio thread: never waits; a block arriving while the drawing side holds
    // the lock is dropped. Blocks longer than maxFrames keep their newest part.
    void processAudio(const VLMAudioBuffer<float>* buffer, unsigned frames, bool msEncoded) noexcept;
    void prepareForDrawing(float dt);
    void glDraw(VLMRGBColor color);

    std::vector<float> left, right, gainRamp, radius;
    float autoGain = 0.5f;
    int pointCount = 0;
    unsigned maxFrames = 0;
    unsigned historyLength = 0;
    double sampleRate = 0;
    VLMMutex lock;  // the one lock the audio thread touches, and only by tryLock
    float dotSize = 2;
    QKGLCanvas canvas{};
    VLMRGBAColor axisColor{0.5f, 0.5f, 0.5f, 0.5f};
    int readPosition = 0;  // guarded by `lock`
    std::unique_ptr<VLMCircularBuffer<float>> history;
    std::unique_ptr<VLMAudioBuffer<float>> blockBuffer;
    VLMScopeFramebuffer framebuffer;
};
