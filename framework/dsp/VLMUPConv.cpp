#include "framework/dsp/VLMUPConv.h"

#include "platform/vdsp/complex_vector.h"
#include "platform/vdsp/vdsp.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
template <typename T>
void initRing(VLMCircularBuffer<T>& ring) {
    if (!ring.init())
        throw std::bad_alloc();
}
}  // namespace

template <typename T>
VLMFIRFilter<T>::VLMFIRFilter(unsigned channels_, unsigned block_, unsigned taps_)
    : coefficients(taps_),
      channels(channels_),
      block(block_),
      taps(taps_),
      history(channels_),
      start(channels_, 0) {
    history.alloc(kSpan * taps + block);
}

template <typename T>
void VLMFIRFilter<T>::clearHistory() noexcept {
    history.clear();
    std::fill(start.begin(), start.end(), 0u);
}

template <typename T>
T* VLMFIRFilter<T>::window(unsigned channel, unsigned n) noexcept {
    T* h = history.channels[channel];
    unsigned& at = start[channel];
    if (at + taps + n > history.numFrames) {
        std::memmove(h, h + at, taps * sizeof(T));
        at = 0;
    }
    return h + at;
}

template <typename T>
void VLMFIRFilter<T>::fillBuffers(const T* samples, unsigned channel, unsigned n) noexcept {
    T* h = window(channel, n);
    std::memmove(h + taps, samples, n * sizeof(T));
    start[channel] += n;
}

template <typename T>
void VLMFIRFilter<T>::convolve(const T* coef, const T* in, T* out, unsigned channel, unsigned n) noexcept {
    T* h = window(channel, n);
    std::memmove(h + taps, in, n * sizeof(T));
    // Each output sums its products in tap order. A short piece (a host's
    // tiny blocks) goes output by output, one plain loop over the taps; a
    // longer one tap by tap over the whole piece, so the inner loop is a
    // vector multiply-add. Both give the same numbers.
    if (n < kShortPiece) {
        for (unsigned i = 0; i < n; ++i) {
            const T* x = h + taps + i;
            T sum = 0;
            // Unrolled: the sums stay in tap order, the loop's own steps are shared.
#pragma GCC unroll 8
            for (unsigned m = 0; m < taps; ++m)
                sum = x[-std::ptrdiff_t(m)] * coef[m] + sum;
            out[i] = sum;
        }
    } else {
        vlm::vdsp::clear(out, n);
        for (unsigned m = 0; m < taps; ++m)
            vlm::vdsp::scaleAdd(h + taps - m, coef[m], out, out, n);
    }
    start[channel] += n;
}

namespace {
int partitionsFor(unsigned fftSize, unsigned firLength) {
    return std::max(int((firLength + fftSize / 2 - 1) / (fftSize / 2)), 2);
}
}  // namespace

unsigned VLMUPConvLayout::tailPartitionLength(unsigned fftSize, unsigned firLength) noexcept {
    return partitionsFor(fftSize, firLength) > kMaxPartitions ? kTailFactor * (fftSize / 2) : 0u;
}

unsigned VLMUPConvLayout::headLength(unsigned fftSize, unsigned firLength) noexcept {
    const unsigned tail = tailPartitionLength(fftSize, firLength);
    return tail != 0 ? tail : firLength;
}

template <typename T>
VLMUPConvFilter<T>::VLMUPConvFilter(unsigned fftSize, unsigned firLength)
    : P(partitionsFor(fftSize, VLMUPConvLayout::headLength(fftSize, firLength))),
      N(fftSize),
      L(fftSize / 2),
      taps(firLength),
      head(N),
      re(size_t(P) * L),
      im(size_t(P) * L),
      workRe(N),
      workIm(N),
      forward(N, VLMDFT2Type::realForwardSplit) {
    forward.scale = false;
    if (const unsigned tailLength = VLMUPConvLayout::tailPartitionLength(fftSize, firLength))
        tail = std::make_unique<VLMUPConvFilter<T>>(2 * tailLength, firLength - tailLength);
}

template <typename T>
VLMUPConvFilter<T>::~VLMUPConvFilter() = default;

template <typename T>
void VLMUPConvFilter<T>::prepare(const T* h) noexcept {
    // The FIR need not fill its last partition (nor the direct head): only
    // its own taps are read, the rest is zero.
    if (tail)
        tail->prepare(h + size_t(P) * L);
    const unsigned held = std::min(taps, unsigned(P) * L);
    std::fill(std::copy(h, h + std::min(held, N), head.begin()), head.end(), T(0));
    const unsigned quarter = L / 2;
    for (int i = 0; i < P; ++i) {
        const T* part = h + size_t(i) * L;
        const unsigned count = std::min(L, held - std::min(held, unsigned(i) * L));
        // Split the zero-extended partition into even and odd samples.
        for (unsigned k = 0; k < quarter; ++k) {
            workRe[k] = 2 * k < count ? part[2 * k] : T(0);
            workIm[k] = 2 * k + 1 < count ? part[2 * k + 1] : T(0);
        }
        std::fill(workRe.begin() + quarter, workRe.begin() + L, T(0));
        std::fill(workIm.begin() + quarter, workIm.begin() + L, T(0));
        const size_t slot = size_t(P - 1 - i) * L;
        forward.process(workRe.data(), workIm.data(), re.data() + slot, im.data() + slot);
    }
    // Forward (x 2) times filter (x 2) times inverse (x N), all unscaled.
    const T factor = T(1.0 / (4.0 * N));
    vlm::vdsp::scale(re.data(), factor, re.data(), re.size());
    vlm::vdsp::scale(im.data(), factor, im.data(), im.size());
}

template <typename T>
VLMUPConv<T>::VLMUPConv(unsigned channels, unsigned fftSize, unsigned firLength)
    : VLMUPConv(channels, fftSize, firLength, TailTag{}) {
    ownFilter = std::make_unique<VLMUPConvFilter<T>>(fftSize, firLength);
    useFilter(*ownFilter);
}

template <typename T>
VLMUPConv<T>::VLMUPConv(unsigned channels, unsigned fftSize, unsigned firLength, TailTag)
    : C(std::max(channels, 1u)),
      P(partitionsFor(fftSize, VLMUPConvLayout::headLength(fftSize, firLength))),
      N(fftSize),
      L(fftSize / 2),
      firTaps(firLength),
      direct(C, L, N),
      workRe(N),
      nearRe(L),
      nearIm(L),
      padded(N),
      filter(nullptr),
      accRe(C),
      accIm(C),
      farTail(C),
      nearTail(C),
      outputBlock(C),
      forward(N, VLMDFT2Type::realForwardInterleaved),
      inverse(N, VLMDFT2Type::realInverseInterleaved),
      lineRe(C),
      lineIm(C),
      input(C, N, false),
      outputDelay(C, N, true),
      tailInput(C),
      tailOutput(C) {
    forward.scale = false;
    inverse.scale = false;
    for (auto* b : {&accRe, &accIm, &farTail, &nearTail})
        b->alloc(L);
    outputBlock.alloc(N);
    lineRe.alloc(unsigned(P + 1) * L);
    lineIm.alloc(unsigned(P + 1) * L);
    initRing(input);
    initRing(outputDelay);
    if (const unsigned tailLength = VLMUPConvLayout::tailPartitionLength(fftSize, firLength)) {
        tail.reset(new VLMUPConv<T>(C, 2 * tailLength, firLength - tailLength, TailTag{}));
        tailInput.alloc(tailLength);
        tailOutput.alloc(tailLength);
    }
}

template <typename T>
VLMUPConv<T>::~VLMUPConv() = default;

template <typename T>
bool VLMUPConv<T>::fits(const VLMUPConvFilter<T>& prepared) const noexcept {
    if (prepared.N != N || prepared.P != P || (prepared.tail != nullptr) != (tail != nullptr))
        return false;
    return !tail || tail->fits(*prepared.tail);
}

template <typename T>
void VLMUPConv<T>::useFilter(const VLMUPConvFilter<T>& prepared) noexcept {
    filter = &prepared;
    if (tail)
        tail->useFilter(*prepared.tail);
}

template <typename T>
void VLMUPConv<T>::setH(const T* h, unsigned) noexcept {
    ownFilter->prepare(h);
    useFilter(*ownFilter);
}

template <typename T>
bool VLMUPConv<T>::setFilter(const VLMUPConvFilter<T>& prepared) noexcept {
    if (!fits(prepared))
        return false;
    useFilter(prepared);
    return true;
}

template <typename T>
void VLMUPConv<T>::zeroAccumulators() noexcept {
    accRe.clear();
    accIm.clear();
}

template <typename T>
void VLMUPConv<T>::clear() noexcept {
    lineRe.clear();
    lineIm.clear();
    lineStart = 0;
    direct.clearHistory();
    input.clear();
    outputDelay.clear();
    farPending = false;
    farProgress = 0;
    // A host reset must not replay old audio: the overlap tails and anything
    // accumulated for a far part that was never transformed back go too.
    farTail.clear();
    nearTail.clear();
    zeroAccumulators();
    headDeferred = false;
    if (tail) {
        tail->clear();
        tailInput.clear();
        tailOutput.clear();
        tailFill = 0;
    }
}

namespace {
template <typename T>
const T* channelOf(const VLMAudioBuffer<T>* in, unsigned channel, unsigned offset) noexcept {
    return in->channels[in->numChannels == 1 ? 0 : channel] + offset;
}
}  // namespace

template <typename T>
const T* VLMUPConv<T>::lineSlot(const VLMAudioBuffer<T>& line, unsigned channel, int slot) const noexcept {
    return line.channels[channel] + size_t((lineStart + unsigned(slot)) % unsigned(P + 1)) * L;
}

template <typename T>
void VLMUPConv<T>::forwardFFT(unsigned channel, const T* block) noexcept {
    // The oldest block's slot: nothing reads it once a newer block comes in.
    const size_t free = size_t(lineStart) * L;
    std::copy(block, block + L, padded.begin());
    forward.process(padded.data(), nullptr, lineRe.channels[channel] + free, lineIm.channels[channel] + free);
}

template <typename T>
void VLMUPConv<T>::advanceLine() noexcept {
    lineStart = (lineStart + 1) % unsigned(P + 1);
    // Only a filter of more than two partitions has a far part.
    farPending = P > 2;
    farProgress = 0;
}

// Packed products: element 0 of the real arrays is DC (real x real), element 0
// of the imaginary arrays Nyquist (imag x imag), the rest complex.
template <typename T>
void VLMUPConv<T>::convAccumBlocks(int firstSlot, int firstFilterSlot, int count, unsigned channel) noexcept {
    T* aRe = accRe.channels[channel];
    T* aIm = accIm.channels[channel];
    for (int j = 0; j < count; ++j) {
        const T* sRe = lineSlot(lineRe, channel, firstSlot + j);
        const T* sIm = lineSlot(lineIm, channel, firstSlot + j);
        const T* fRe = filter->re.data() + size_t(firstFilterSlot + j) * L;
        const T* fIm = filter->im.data() + size_t(firstFilterSlot + j) * L;
        aRe[0] += sRe[0] * fRe[0];
        aIm[0] += sIm[0] * fIm[0];
        vlm::vdsp::complexMultiplyAdd(sRe + 1, sIm + 1, fRe + 1, fIm + 1, aRe + 1, aIm + 1, aRe + 1, aIm + 1,
                                      L - 1);
    }
}

template <typename T>
void VLMUPConv<T>::nearPart(int newest, unsigned channel) noexcept {
    // Partition 1 times the block before `newest`, plus partition 0 times it
    // (partition i is in filter slot P-1-i), packed as in convAccumBlocks.
    const T* olderRe = lineSlot(lineRe, channel, newest - 1);
    const T* olderIm = lineSlot(lineIm, channel, newest - 1);
    const T* newerRe = lineSlot(lineRe, channel, newest);
    const T* newerIm = lineSlot(lineIm, channel, newest);
    const T* h1Re = filter->re.data() + size_t(P - 2) * L;
    const T* h1Im = filter->im.data() + size_t(P - 2) * L;
    const T* h0Re = filter->re.data() + size_t(P - 1) * L;
    const T* h0Im = filter->im.data() + size_t(P - 1) * L;
    vlm::vdsp::complexMultiplySum(olderRe, olderIm, h1Re, h1Im, newerRe, newerIm, h0Re, h0Im, nearRe.data(),
                                  nearIm.data(), L);
    nearRe[0] = olderRe[0] * h1Re[0] + newerRe[0] * h0Re[0];
    nearIm[0] = olderIm[0] * h1Im[0] + newerIm[0] * h0Im[0];
    inverse.process(nearRe.data(), nearIm.data(), workRe.data(), nullptr);
}

template <typename T>
void VLMUPConv<T>::convAndInverseFFT(unsigned arrived) noexcept {
    if (!farPending)
        return;
    for (unsigned c = 0; c < C; ++c)
        convAccumBlocks(farProgress + 3, farProgress, P - farProgress - 2, c);
    farProgress = P - 2;
    // Transform back once more than half of the next block has arrived.
    if (2.0 * double(arrived) / double(L) <= 1.0)
        return;
    farPending = false;
    for (unsigned c = 0; c < C; ++c) {
        inverse.process(accRe.channels[c], accIm.channels[c], workRe.data(), nullptr);
        T* block = outputBlock.channels[c];
        T* tail = farTail.channels[c];
        vlm::vdsp::add(workRe.data(), tail, block, L);
        vlm::vdsp::copy(workRe.data() + L, tail, L);
        outputDelay.fillAndTap(block, L, c, false);
    }
    zeroAccumulators();
}

template <typename T>
void VLMUPConv<T>::addFarPart(T* out, unsigned channel, unsigned n) noexcept {
    // Without a far part its share is silence and the output delay stays empty.
    if (P > 2)
        vlm::vdsp::add(out, outputDelay.readPointers[channel], out, n);
}

template <typename T>
void VLMUPConv<T>::processBlocks(const VLMAudioBuffer<T>* in, VLMAudioBuffer<T>* out,
                                 unsigned offset) noexcept {
    convAndInverseFFT(L);
    // Every channel's input is read before any output is written: out may be in.
    for (unsigned c = 0; c < C; ++c) {
        const T* src = channelOf(in, c, offset);
        forwardFFT(c, src);
        direct.fillBuffers(src, c, L);
    }
    advanceLine();

    for (unsigned c = 0; c < C; ++c) {
        T* tail = nearTail.channels[c];
        // The direct filter ran the last block: rebuild the near tail it did not leave.
        if (headDeferred) {
            nearPart(P - 1, c);
            vlm::vdsp::copy(workRe.data() + L, tail, L);
        }
        nearPart(P, c);
        T* dst = out->channels[c] + offset;
        vlm::vdsp::add(workRe.data(), tail, dst, L);
        vlm::vdsp::copy(workRe.data() + L, tail, L);
        addFarPart(dst, c, L);
    }
    headDeferred = false;
    if (P > 2)
        outputDelay.consume(L);
}

template <typename T>
void VLMUPConv<T>::processFrame(const VLMAudioBuffer<T>* in, VLMAudioBuffer<T>* out, unsigned n,
                                unsigned offset) noexcept {
    // A whole block on the partition grid goes by transform, straight from in.
    if (n == L && input.mAvailFrames == 0) {
        processBlocks(in, out, offset);
        return;
    }
    for (unsigned c = 0; c < C; ++c)
        input.fillAndTap(channelOf(in, c, offset), n, c, false);
    convAndInverseFFT(input.mAvailFrames);
    if (input.mAvailFrames >= L) {
        for (unsigned c = 0; c < C; ++c)
            forwardFFT(c, input.readPointers[c]);
        input.consume(L);
        advanceLine();
    }
    headDeferred = true;
    for (unsigned c = 0; c < C; ++c) {
        T* dst = out->channels[c] + offset;
        direct.convolve(filter->head.data(), channelOf(in, c, offset), dst, c, n);
        addFarPart(dst, c, n);
    }
    if (P > 2)
        outputDelay.consume(n);
}

template <typename T>
void VLMUPConv<T>::processHead(const VLMAudioBuffer<T>* in, VLMAudioBuffer<T>* out, unsigned n,
                               unsigned offset) noexcept {
    if (n <= L) {
        processFrame(in, out, n, offset);
        return;
    }
    const unsigned end = offset + n;
    while (input.mAvailFrames + (end - offset) >= L) {
        const unsigned piece = L - input.mAvailFrames;
        processFrame(in, out, piece, offset);
        offset += piece;
        if (offset == end)
            return;
    }
    processFrame(in, out, end - offset, offset);
}

template <typename T>
void VLMUPConv<T>::process(const VLMAudioBuffer<T>* in, VLMAudioBuffer<T>* out, unsigned n) noexcept {
    if (!tail) {
        processHead(in, out, n, 0);
        return;
    }
    // Pieces that end at the tail's block boundaries. The tail's output for
    // the last whole block is its share of this one: y[i] gets z[i - B] with
    // B the tail's partition length and z its convolution of the input.
    const unsigned B = tailInput.numFrames;
    for (unsigned offset = 0; offset < n;) {
        const unsigned piece = std::min(n - offset, B - tailFill);
        for (unsigned c = 0; c < C; ++c)
            vlm::vdsp::copy(channelOf(in, c, offset), tailInput.channels[c] + tailFill, piece);
        processHead(in, out, piece, offset);
        for (unsigned c = 0; c < C; ++c)
            vlm::vdsp::add(out->channels[c] + offset, tailOutput.channels[c] + tailFill,
                           out->channels[c] + offset, piece);
        tailFill += piece;
        offset += piece;
        if (tailFill == B) {
            tail->process(&tailInput, &tailOutput, B);
            tailFill = 0;
        }
    }
}

template class VLMUPConvFilter<float>;
template class VLMUPConvFilter<double>;
template class VLMFIRFilter<float>;
template class VLMFIRFilter<double>;
template class VLMUPConv<float>;
template class VLMUPConv<double>;
