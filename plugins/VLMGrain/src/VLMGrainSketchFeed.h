#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMMutex.h"
#include "framework/visual/feed/QKGLSketchAbstract.h"
#include "framework/visual/feed/VLMLevelMeterFeed.h"

// What Grain Floor's DSP writes into the product's sketch on the audio thread,
// and the GL-free half of the bit scope:
// - the no-dither indicator, level 0 of `blankingFeed` (1.0 while the output
//   carries no dither, else 0.0), a relaxed atomic word;
// - every output block, appended to the bit scope's capture ring under a
//   try-lock (a block is dropped while the drawing side holds the lock).
// Once per display frame the drawing side takes the oldest captured frames,
// counts for every channel how often each of the 32 bit positions of the
// samples is set, and smooths the normalised counts into `display`.
// The drawing sketch (VLMGrainGLSketch) derives from this, so the DSP reaches
// these members without linking GL.
class VLMGrainSketchFeed : public QKGLSketchAbstract {
public:
    static constexpr int kBits = 32;

    struct BitChannel {
        std::uint32_t counts[kBits] = {};
        float histogram[kBits] = {};
        float display[kBits] = {};
    };

    // Whole host blocks covering at least 1/30 s.
    static unsigned captureFramesFor(double sampleRate, unsigned maxFrames);

    // Main thread, set-up (allocates): one capture channel per output channel
    // (at least one), the ring prefilled with a full window of zeros. False
    // when the ring cannot be made; the scope then stays empty.
    bool initBitScope(unsigned channels, double sampleRate, unsigned maxFrames);

    // Audio thread: never waits, never allocates. A block whose channel count
    // matches neither the scope's nor one is ignored.
    void setBlankingIndicator(float value) noexcept { blankingFeed.setLevel(0, value); }
    void processBitScopeAudio(const VLMAudioBuffer<float>* output, unsigned frames) noexcept;

    // Main thread, once per display frame: consumes at most dt x sampleRate
    // captured frames, counts their bits and smooths the bars. Returns the
    // number of frames analysed.
    unsigned analyseBitScope(float dt);

    // Counts of the bits set in round(min(|x|, 1) x 2^31) over n samples.
    static void countBits(const float* samples, unsigned n, std::uint32_t* scratch,
                          std::uint32_t counts[kBits]);
    // Normalises a histogram whose maximum exceeds 1, lifts values between
    // 0.01 and 0.1 to 0.1 and glides `display` toward it by exp(-4 dt).
    static void smoothBars(float histogram[kBits], float display[kBits], float dt);

    VLMLevelMeterFeed blankingFeed{1, 1.0f};
    VLMMutex scopeLock;
    unsigned captureFrames = 0;
    double scopeSampleRate = 0;
    std::unique_ptr<VLMCircularBuffer<float>> captureRing;
    std::unique_ptr<VLMAudioBuffer<float>> captureCopy;
    std::vector<std::uint32_t> captureBits;
    std::vector<BitChannel> bitChannels;
};
