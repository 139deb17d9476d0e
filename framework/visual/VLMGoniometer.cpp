#include "framework/visual/VLMGoniometer.h"

#include <algorithm>
#include <cmath>

#include "framework/visual/VLMLineAttributes.h"

using namespace vlm::gl;

void VLMGoniometer::init(QKGLCanvas c, float rate, unsigned frames) {
    canvas = c;
    sampleRate = rate;
    maxFrames = std::max(1u, frames);
    historyLength = maxFrames * static_cast<unsigned>(std::ceil(sampleRate / 30.0 / maxFrames));
    for (auto* array : {&left, &right, &gainRamp, &radius}) array->assign(historyLength, 0.0f);
    history = std::make_unique<VLMCircularBuffer<float>>(2, historyLength, true);
    if (!history->init()) history.reset();
    blockBuffer = std::make_unique<VLMAudioBuffer<float>>(2);
    blockBuffer->alloc(maxFrames);
    autoGain = 0.5f;
    pointCount = 0;
    readPosition = 0;
    dotSize = 2;
    axisColor = {0.5f, 0.5f, 0.5f, 0.5f};
}

void VLMGoniometer::processAudio(const VLMAudioBuffer<float>* buffer, unsigned frames, bool msEncoded) noexcept {
    if (!buffer || !history || !blockBuffer || buffer->numChannels == 0) return;
    const unsigned skip = frames > maxFrames ? frames - maxFrames : 0;
    const unsigned n = frames - skip;
    if (n == 0) return;
    float* l = blockBuffer->channels[0];
    float* r = blockBuffer->channels[1];
    if (msEncoded && buffer->numChannels >= 2) {
        const float* mid = buffer->channels[0] + skip;
        const float* side = buffer->channels[1] + skip;
        for (unsigned i = 0; i < n; ++i) {
            l[i] = mid[i] + side[i];
            r[i] = mid[i] - side[i];
        }
    } else {
        blockBuffer->fillFromTap(buffer, n, skip);
    }
    if (!lock.tryLock()) return;
    history->fillAndTap(blockBuffer.get(), n, true);
    readPosition = std::max(readPosition - static_cast<int>(n), 0);
    lock.unlock();
}

void VLMGoniometer::prepareForDrawing(float dt) {
    if (!history) return;
    const int n = static_cast<int>(std::min<double>(std::floor(dt * sampleRate), historyLength));
    if (n < 1) return;
    {
        std::lock_guard<VLMMutex> guard(lock);
        if (readPosition + n > static_cast<int>(historyLength)) return;
        std::copy_n(history->readPointers[0] + readPosition, n, left.begin());
        std::copy_n(history->readPointers[1] + readPosition, n, right.begin());
        readPosition += n;
    }
    float peak = 0;
    for (int k = 0; k < n; ++k) {
        radius[static_cast<std::size_t>(k)] = std::sqrt(left[static_cast<std::size_t>(k)] * left[static_cast<std::size_t>(k)] +
                                                        right[static_cast<std::size_t>(k)] * right[static_cast<std::size_t>(k)]);
        peak = std::max(peak, radius[static_cast<std::size_t>(k)]);
    }
    const float target = 0.68f / std::max(peak, 0.0056234132f);
    const float h = autoGain > target ? std::exp(-100 * dt / n) : std::exp(-dt / n);
    for (int k = 0; k < n; ++k) {
        autoGain = autoGain * h + target * (1 - h);
        gainRamp[static_cast<std::size_t>(k)] = autoGain;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        const float x = (right[k] - left[k]) * gainRamp[k];
        const float y = (left[k] + right[k]) * gainRamp[k];
        left[k] = std::clamp(x, -1.0f, 1.0f);
        right[k] = std::clamp(y, -1.0f, 1.0f);
    }
    pointCount = n;
}

void VLMGoniometer::glDraw(VLMRGBColor color) {
    if (!framebuffer.begin(canvas)) return;
    Renderer& r = current();
    const float axes[2][4] = {{-1, 1, 0, 0}, {0, 0, -1, 1}};
    for (const auto& axis : axes) {
        VLMLineAttributes{.canvas = &canvas,
                          .color = axisColor,
                          .width = 0.5f,
                          .feather = 0,
                          .x = axis,
                          .y = axis + 2,
                          .count = 2,
                          .blendEquation = BlendEquation::Add,
                          .premultiplied = true}
            .draw();
    }

    r.color(color.r * 0.65f, color.g * 0.65f, color.b * 0.65f, 0.65f);
    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::Zero);
    r.begin(Primitive::TriangleFan);
    for (std::size_t k = 0; k < static_cast<std::size_t>(pointCount); ++k)
        if (radius[k] > 0.001f) r.vertex(left[k], right[k]);
    r.end();

    r.blendFunc(BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha);
    r.disable(Capability::PointSmooth);
    r.color(color.r, color.g, color.b, 1);
    const float hx = dotSize * 0.5f / canvas.width;
    const float hy = dotSize * 0.5f / canvas.height;
    r.begin(Primitive::Quads);
    for (std::size_t k = 0; k < static_cast<std::size_t>(pointCount); ++k) {
        if (!(radius[k] > 0)) continue;
        r.vertex(left[k] - hx, right[k] - hy);
        r.vertex(left[k] + hx, right[k] - hy);
        r.vertex(left[k] + hx, right[k] + hy);
        r.vertex(left[k] - hx, right[k] + hy);
    }
    r.end();
    framebuffer.end();
}
