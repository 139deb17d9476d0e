/*
 * Sizes the history in whole blocks.
 */
#include "framework/visual/feed/VLMGoniometerFeed.h"

#include <algorithm>
#include <cmath>

void VLMGoniometerFeed::init(float sampleRate, unsigned maxFrames) {
    maxFrames = std::max(1u, maxFrames);
    // 48000 Hz with 512 frames gives 3.125, hence 4 blocks or 2048 frames.
    const double blocksPerFrame = std::ceil(static_cast<double>(sampleRate) / 30.0 / maxFrames);
    configure(maxFrames * static_cast<unsigned>(std::max(1.0, blocksPerFrame)), maxFrames);
}
