#include "framework/audio/VLMEngineSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {
#if defined(__SSE__) || defined(__x86_64__)
constexpr std::uint32_t kFlushToZeroAndDenormalsAreZero = 0x8040;
#elif defined(__aarch64__)
constexpr std::uint64_t kFlushToZero = 1ull << 24;
#endif
}  // namespace

VLMDenormalGuard::VLMDenormalGuard() noexcept : saved_(0) {
#if defined(__SSE__) || defined(__x86_64__)
    // Written only when the host left the modes off: a write of the control
    // register costs far more than a read.
    saved_ = _mm_getcsr();
    if ((saved_ & kFlushToZeroAndDenormalsAreZero) != kFlushToZeroAndDenormalsAreZero)
        _mm_setcsr(static_cast<unsigned>(saved_) | kFlushToZeroAndDenormalsAreZero);
#elif defined(__aarch64__)
    asm volatile("mrs %0, fpcr" : "=r"(saved_));
    asm volatile("msr fpcr, %0" ::"r"(saved_ | kFlushToZero));
#endif
}

VLMDenormalGuard::~VLMDenormalGuard() {
#if defined(__SSE__) || defined(__x86_64__)
    if ((saved_ & kFlushToZeroAndDenormalsAreZero) != kFlushToZeroAndDenormalsAreZero)
        _mm_setcsr(static_cast<unsigned>(saved_));
#elif defined(__aarch64__)
    asm volatile("msr fpcr, %0" ::"r"(saved_));
#endif
}

void VLMHostChannels::init(unsigned mainInputs, unsigned sidechains, unsigned outputs, unsigned maxFrames) {
    mainInputs_ = mainInputs;
    sidechains_ = sidechains;
    inputCount_ = std::max(mainInputs + sidechains, 1u);
    outputCount_ = std::max(outputs, 1u);
    inputs_ = std::make_unique<Source[]>(inputCount_);
    outputs_ = std::make_unique<float*[]>(outputCount_);
    scratch_ = std::make_unique<float[]>(std::max(maxFrames, 1u));
}

// Channel policy of the audio buffer's fill: equal counts pairwise, a mono
// source into every channel, otherwise pairwise up to the smaller count; an
// engine channel without a source reads silence.
template <class Lookup>
void VLMHostChannels::mapInputWith(unsigned sourceCount, Lookup lookup) noexcept {
    for (unsigned c = 0; c < inputCount_; ++c) {
        const unsigned from = sourceCount == 1 ? 0 : c;
        inputs_[c] = from < sourceCount ? lookup(from) : Source{nullptr, 1};
    }
}

void VLMHostChannels::mapInput(const VLMAudioBuffer<float>* in) noexcept {
    const unsigned count = (in != nullptr && in->channels != nullptr) ? in->numChannels : 0;
    mapInputWith(count, [in](unsigned c) { return Source{in->channels[c], 1}; });
}

void VLMHostChannels::mapInput(const AudioBufferList* in, unsigned frames) noexcept {
    if (in == nullptr) {
        mapInputWith(0, [](unsigned) { return Source{nullptr, 1}; });
        return;
    }
    const auto usable = [frames](const AudioBuffer& b, unsigned stride) {
        return b.mData != nullptr &&
               std::uint64_t{b.mDataByteSize} >= std::uint64_t{frames} * stride * sizeof(float);
    };
    const AudioBuffer& first = in->mBuffers[0];
    if (in->mNumberBuffers == 1 && first.mNumberChannels > 1) {
        // One buffer of interleaved channels: de-interleave with its channel count as stride.
        const unsigned stride = first.mNumberChannels;
        const bool ok = usable(first, stride);
        mapInputWith(stride, [&](unsigned c) {
            return ok ? Source{static_cast<const float*>(first.mData) + c, stride} : Source{nullptr, 1};
        });
        return;
    }
    mapInputWith(in->mNumberBuffers, [&](unsigned c) {
        const AudioBuffer& b = in->mBuffers[c];
        const unsigned stride = std::max(b.mNumberChannels, 1u);
        return usable(b, stride) ? Source{static_cast<const float*>(b.mData), stride} : Source{nullptr, 1};
    });
}

void VLMHostChannels::mapOutput(VLMAudioBuffer<float>* out) noexcept {
    const unsigned count = (out != nullptr && out->channels != nullptr) ? out->numChannels : 0;
    for (unsigned c = 0; c < outputCount_; ++c)
        outputs_[c] = c < count ? out->channels[c] : nullptr;
}

void VLMHostChannels::mapOutput(AudioBufferList* out, unsigned frames) noexcept {
    const unsigned count = out != nullptr ? out->mNumberBuffers : 0;
    for (unsigned c = 0; c < outputCount_; ++c) {
        float* target = nullptr;
        if (c < count) {
            const AudioBuffer& b = out->mBuffers[c];
            // Only non-interleaved buffers large enough for the block are written.
            if (b.mNumberChannels <= 1 && b.mData != nullptr &&
                std::uint64_t{b.mDataByteSize} >= std::uint64_t{frames} * sizeof(float)) {
                target = static_cast<float*>(b.mData);
            }
        }
        outputs_[c] = target;
    }
}

namespace {
// Whether no sample is infinite or NaN, in integer operations without
// branches, four samples side by side: the check every block pays. A
// sample's exponent bits plus one carry into the sign bit only where they
// are all set.
bool allFinite(const float* x, unsigned n) noexcept {
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    constexpr std::uint32_t kExponent = 0x7f800000u, kExponentOne = 0x00800000u;
    Lanes lanes = {};
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes bits;
        std::memcpy(&bits, x + i, sizeof bits);
        lanes |= (bits & kExponent) + kExponentOne;
    }
    std::uint32_t carries = lanes[0] | lanes[1] | lanes[2] | lanes[3];
    for (; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        carries |= (bits & kExponent) + kExponentOne;
    }
    return (carries & 0x80000000u) == 0;
}

// Silences the non-finite samples; returns how many there were.
unsigned silenceNonFinite(float* x, unsigned n) noexcept {
    unsigned silenced = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) {
            x[i] = 0.0f;
            ++silenced;
        }
    }
    return silenced;
}
}  // namespace

unsigned VLMHostChannels::copyInput(VLMAudioBuffer<float>& copy, unsigned offset, unsigned n,
                                    bool sidechainActive) const noexcept {
    const unsigned channels = std::min(copy.numChannels, inputCount_);
    const bool copySidechains = sidechains_ == 0 || sidechainActive;
    unsigned silenced = 0;
    for (unsigned c = 0; c < channels; ++c) {
        if (c >= mainInputs_ && sidechains_ > 0 && !copySidechains)
            continue;
        float* to = copy.channels[c];
        const Source& from = inputs_[c];
        if (from.data == nullptr) {
            std::memset(to, 0, sizeof(float) * n);
            continue;
        }
        if (from.stride == 1) {
            std::memcpy(to, from.data + offset, sizeof(float) * n);
        } else {
            const float* p = from.data + std::size_t{offset} * from.stride;
            for (unsigned i = 0; i < n; ++i)
                to[i] = p[std::size_t{i} * from.stride];
        }
        if (!allFinite(to, n))
            silenced += silenceNonFinite(to, n);
    }
    return silenced;
}

void VLMHostChannels::aimOutput(VLMAudioBuffer<float>& view, unsigned offset, unsigned n) noexcept {
    const unsigned channels = std::min(view.numChannels, outputCount_);
    bool scratchUsed = false;
    for (unsigned c = 0; c < channels; ++c) {
        if (outputs_[c] != nullptr) {
            view.channels[c] = outputs_[c] + offset;
        } else {
            view.channels[c] = scratch_.get();
            scratchUsed = true;
        }
    }
    if (scratchUsed)
        std::memset(scratch_.get(), 0, sizeof(float) * n);
}

void* VLMVizMailbox::beginBlock() noexcept {
    // Publish the sketch this block holds, then confirm it is still the
    // requested one; an owner that saw the request change before our
    // confirmation sees the hold (sequentially consistent order) and waits.
    void* sketch = requested_.load(std::memory_order_seq_cst);
    held_.store(sketch, std::memory_order_seq_cst);
    if (requested_.load(std::memory_order_seq_cst) != sketch) {
        held_.store(nullptr, std::memory_order_seq_cst);
        return nullptr;  // changed meanwhile: adopt it in the next block
    }
    return sketch;
}

bool VLMVizMailbox::inUse(const void* sketch) const noexcept {
    if (sketch == nullptr)
        return false;
    return requested_.load(std::memory_order_seq_cst) == sketch ||
           held_.load(std::memory_order_seq_cst) == sketch;
}

std::int32_t AbstractInstancePropertyChangeCallback(void* context, unsigned property) {
    if (context != nullptr)
        static_cast<VLMPropertyForwarder*>(context)->handleDspPropertyChange(property);
    return 0;
}
