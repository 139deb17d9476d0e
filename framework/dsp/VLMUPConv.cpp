#include "framework/dsp/VLMUPConv.h"

#include "platform/vdsp/complex_vector.h"
#include "platform/vdsp/vdsp.h"

#include <algorithm>
#include <cstdint>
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
    vlm::vdsp::convolve(h + taps, coef, taps, out, n);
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
      re(size_t(P) * N),
      im(size_t(P) * N),
      pairIn(2 * vlm::vdsp::splitStride<T>(fftSize)),
      pairOut(2 * vlm::vdsp::splitStride<T>(fftSize)),
      forward(fftSize, vlm::vdsp::DFTDirection::forward) {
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
    const size_t S = vlm::vdsp::splitStride<T>(N);
    // Partition i zero-extended to N samples (none past the last partition).
    auto load = [&](int i, T* dst) {
        const unsigned first = std::min(held, unsigned(i) * L);
        const unsigned count = i < P ? std::min(L, held - first) : 0;
        std::fill(std::copy(h + first, h + first + count, dst), dst + N, T(0));
    };
    // Two partitions per transform, a in the real part and b in the
    // imaginary part: Z = A + iB, and as a and b are real, A[k] = (Z[k] +
    // conj Z[N-k]) / 2 and B[k] = (Z[k] - conj Z[N-k]) / 2i. That is the
    // convolver's own complex plan, and it gives all N bins of both. The
    // inverse transforms give N times the signal, so the spectra are scaled
    // by 1/N as well.
    const T factor = T(1.0 / (2.0 * N));
    // One partition's spectrum into slot `slot`, from the parts of Z that
    // hold its real and its imaginary part's halves: A takes (Re, Im, +), B
    // takes (Im, Re, -).
    auto separate = [&](const T* sum, const T* difference, T differenceFactor, int slot) {
        T* sRe = re.data() + size_t(slot) * N;
        T* sIm = im.data() + size_t(slot) * N;
        for (unsigned k = 0; k < N; ++k) {
            const unsigned j = (N - k) & (N - 1);
            sRe[k] = (sum[k] + sum[j]) * factor;
            sIm[k] = (difference[k] - difference[j]) * differenceFactor;
        }
    };
    for (int i = 0; i < P; i += 2) {
        load(i, pairIn.data());
        load(i + 1, pairIn.data() + S);
        forward.executeSplit(pairIn.data(), pairOut.data());
        const T* zRe = pairOut.data();
        const T* zIm = zRe + S;
        separate(zRe, zIm, factor, P - 1 - i);
        if (i + 1 < P)
            separate(zIm, zRe, -factor, P - 2 - i);
    }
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
      S(vlm::vdsp::splitStride<T>(fftSize)),
      firTaps(firLength),
      direct(C, L, N),
      padded(2 * S),
      nearSpectrum(2 * S),
      work(2 * S),
      filter(nullptr),
      acc(size_t(unitCount()) * 2 * S),
      farTail(C),
      nearTail(C),
      outputBlock(C),
      // Pairs first: every pair's slots keep the split layout's alignment.
      line(size_t(P + 1) * ((C / 2) * 2 * S + (C % 2) * 2 * L)),
      input(C, N, false),
      outputDelay(C, N, true),
      tailInput(C),
      tailOutput(C) {
    if (C >= 2) {
        pairForward = std::make_unique<vlm::vdsp::SplitComplexDFT<T>>(N, vlm::vdsp::DFTDirection::forward);
        pairInverse = std::make_unique<vlm::vdsp::SplitComplexDFT<T>>(N, vlm::vdsp::DFTDirection::inverse);
    }
    if (C % 2 != 0) {
        // The forward halved: the packed spectrum itself, as the filter holds it.
        singleForward = std::make_unique<VLMDFT2<T>>(N, VLMDFT2Type::realForwardInterleaved);
        singleInverse = std::make_unique<VLMDFT2<T>>(N, VLMDFT2Type::realInverseInterleaved);
        singleInverse->scale = false;
    }
    for (auto* b : {&farTail, &nearTail})
        b->alloc(L);
    outputBlock.alloc(N);
    initRing(input);
    initRing(outputDelay);
    if (const unsigned tailLength = VLMUPConvLayout::tailPartitionLength(fftSize, firLength)) {
        tail.reset(new VLMUPConv<T>(C, 2 * tailLength, firLength - tailLength, TailTag{}));
        tailInput.alloc(tailLength);
        tailOutput.alloc(tailLength);
    }
    clear();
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
void VLMUPConv<T>::clear() noexcept {
    if (clean)
        return;
    vlm::vdsp::clear(line.data() + lineCleared, line.size() - lineCleared);
    lineCleared = 0;
    lineStart = 0;
    direct.clearHistory();
    input.clear();
    outputDelay.clear();
    farPending = false;
    farProgress = 0;
    // A host reset must not replay old audio: the overlap tails go too (the
    // far part's accumulators start from zero with the next block).
    farTail.clear();
    nearTail.clear();
    headDeferred = false;
    if (tail) {
        tail->clear();
        tailInput.clear();
        tailOutput.clear();
        tailFill = 0;
    }
    clean = true;
}

template <typename T>
bool VLMUPConv<T>::clearSome(std::size_t count) noexcept {
    if (clean)
        return true;
    if (lineCleared < line.size()) {
        const std::size_t part = std::min(count, line.size() - lineCleared);
        vlm::vdsp::clear(line.data() + lineCleared, part);
        lineCleared += part;
        return false;
    }
    if (tail && !tail->clearSome(count))
        return false;
    clear();
    return true;
}

namespace {
template <typename T>
const T* channelOf(const VLMAudioBuffer<T>* in, unsigned channel, unsigned offset) noexcept {
    return in->channels[in->numChannels == 1 ? 0 : channel] + offset;
}
}  // namespace

template <typename T>
void VLMUPConv<T>::unitInput(const VLMAudioBuffer<T>* in, unsigned unit, unsigned offset, const T*& first,
                             const T*& second) const noexcept {
    first = channelOf(in, 2 * unit, offset);
    second = isPair(unit) ? channelOf(in, 2 * unit + 1, offset) : nullptr;
}

template <typename T>
T* VLMUPConv<T>::lineSlot(unsigned unit, int slot) noexcept {
    // Every unit before this one is a pair.
    const size_t slotSize = 2 * lineImag(unit);
    return line.data() + size_t(unit) * unsigned(P + 1) * 2 * S +
           size_t((lineStart + unsigned(slot)) % unsigned(P + 1)) * slotSize;
}

template <typename T>
void VLMUPConv<T>::forwardFFT(unsigned unit, const T* first, const T* second) noexcept {
    // The oldest block's slot (slot 0 until advanceLine): nothing reads it
    // once a newer block comes in.
    T* free = lineSlot(unit, 0);
    std::copy(first, first + L, padded.data());
    if (second) {
        std::copy(second, second + L, padded.data() + S);
        pairForward->executeSplit(padded.data(), free);
    } else {
        singleForward->process(padded.data(), nullptr, free, free + L);
    }
}

template <typename T>
void VLMUPConv<T>::advanceLine() noexcept {
    lineStart = (lineStart + 1) % unsigned(P + 1);
    // Only a filter of more than two partitions has a far part.
    farPending = P > 2;
    farProgress = 0;
}

template <typename T>
void VLMUPConv<T>::inverseFFT(unsigned unit, T* products) noexcept {
    if (isPair(unit))
        pairInverse->executeSplit(products, work.data());
    else
        singleInverse->process(products, products + S, work.data(), nullptr);
}

// A pair's products run over all N bins of the full spectra. A single
// channel's packed products run over L bins, element 0 of the real arrays DC
// (real x real) and of the imaginary arrays Nyquist (imag x the filter's real
// Nyquist bin L).
template <typename T>
void VLMUPConv<T>::convAccumBlocks(int firstSlot, int firstFilterSlot, int count, unsigned unit,
                                   bool fromZero) noexcept {
    const bool pair = isPair(unit);
    const size_t imag = lineImag(unit);
    T* aRe = accumulator(unit);
    T* aIm = aRe + S;
    constexpr int kGroup = VLMUPConvLayout::kMaxPartitions;
    const T *sRe[kGroup], *sIm[kGroup], *fRe[kGroup], *fIm[kGroup];
    for (int done = 0; done < count; done += kGroup) {
        const int group = std::min(count - done, kGroup);
        const bool zero = fromZero && done == 0;
        T dc = zero ? T(0) : aRe[0], nyquist = zero ? T(0) : aIm[0];
        for (int j = 0; j < group; ++j) {
            sRe[j] = lineSlot(unit, firstSlot + done + j);
            sIm[j] = sRe[j] + imag;
            fRe[j] = filter->re.data() + size_t(firstFilterSlot + done + j) * N;
            fIm[j] = filter->im.data() + size_t(firstFilterSlot + done + j) * N;
            if (!pair) {
                dc = dc + sRe[j][0] * fRe[j][0];
                nyquist = nyquist + sIm[j][0] * fRe[j][L];
            }
        }
        // A single channel's bin 0 as a complex product too, written over
        // below: the other bins stay in whole vectors.
        vlm::vdsp::complexMultiplyAccumulate(sRe, sIm, fRe, fIm, size_t(group), aRe, aIm, pair ? N : L, zero);
        if (!pair) {
            aRe[0] = dc;
            aIm[0] = nyquist;
        }
    }
}

template <typename T>
void VLMUPConv<T>::nearPart(int newest, unsigned unit) noexcept {
    // Partition 1 times the block before `newest`, plus partition 0 times it
    // (partition i is in filter slot P-1-i), a single channel's bin 0 as in
    // convAccumBlocks.
    const bool pair = isPair(unit);
    const size_t imag = lineImag(unit);
    const T* olderRe = lineSlot(unit, newest - 1);
    const T* olderIm = olderRe + imag;
    const T* newerRe = lineSlot(unit, newest);
    const T* newerIm = newerRe + imag;
    const T* h1Re = filter->re.data() + size_t(P - 2) * N;
    const T* h1Im = filter->im.data() + size_t(P - 2) * N;
    const T* h0Re = filter->re.data() + size_t(P - 1) * N;
    const T* h0Im = filter->im.data() + size_t(P - 1) * N;
    T* outRe = nearSpectrum.data();
    T* outIm = outRe + S;
    vlm::vdsp::complexMultiplySum(olderRe, olderIm, h1Re, h1Im, newerRe, newerIm, h0Re, h0Im, outRe, outIm,
                                  pair ? N : L);
    if (!pair) {
        outRe[0] = olderRe[0] * h1Re[0] + newerRe[0] * h0Re[0];
        outIm[0] = olderIm[0] * h1Re[L] + newerIm[0] * h0Re[L];
    }
    inverseFFT(unit, nearSpectrum.data());
}

template <typename T>
void VLMUPConv<T>::convAndInverseFFT(unsigned arrived) noexcept {
    if (!farPending)
        return;
    // The products go in step with the first half of the next block: with
    // small host blocks each call adds a few partitions, and all are in by
    // the call that transforms them back. They sum in slot order however
    // they are cut, so the numbers do not depend on the host's blocks.
    const int far = P - 2;
    const int due = 2 * arrived >= L ? far : int((std::uint64_t(far) * 2 * arrived + L - 1) / L);
    if (due > farProgress) {
        for (unsigned u = 0; u < unitCount(); ++u)
            convAccumBlocks(farProgress + 3, farProgress, due - farProgress, u, farProgress == 0);
        farProgress = due;
    }
    // Transform back once more than half of the next block has arrived.
    if (2 * arrived <= L)
        return;
    farPending = false;
    for (unsigned u = 0; u < unitCount(); ++u) {
        inverseFFT(u, accumulator(u));
        for (unsigned c = 2 * u; c < std::min(2 * u + 2, C); ++c) {
            const T* back = work.data() + (c - 2 * u) * S;
            T* block = outputBlock.channels[c];
            T* tail = farTail.channels[c];
            vlm::vdsp::add(back, tail, block, L);
            vlm::vdsp::copy(back + L, tail, L);
            outputDelay.fillAndTap(block, L, c, false);
        }
    }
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
    for (unsigned u = 0; u < unitCount(); ++u) {
        const T *first, *second;
        unitInput(in, u, offset, first, second);
        forwardFFT(u, first, second);
    }
    for (unsigned c = 0; c < C; ++c)
        direct.fillBuffers(channelOf(in, c, offset), c, L);
    advanceLine();

    for (unsigned u = 0; u < unitCount(); ++u) {
        const unsigned end = std::min(2 * u + 2, C);
        // The direct filter ran the last block: rebuild the near tails it did not leave.
        if (headDeferred) {
            nearPart(P - 1, u);
            for (unsigned c = 2 * u; c < end; ++c)
                vlm::vdsp::copy(work.data() + (c - 2 * u) * S + L, nearTail.channels[c], L);
        }
        nearPart(P, u);
        for (unsigned c = 2 * u; c < end; ++c) {
            const T* back = work.data() + (c - 2 * u) * S;
            T* tail = nearTail.channels[c];
            T* dst = out->channels[c] + offset;
            vlm::vdsp::add(back, tail, dst, L);
            vlm::vdsp::copy(back + L, tail, L);
            addFarPart(dst, c, L);
        }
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
        for (unsigned u = 0; u < unitCount(); ++u)
            forwardFFT(u, input.readPointers[2 * u], isPair(u) ? input.readPointers[2 * u + 1] : nullptr);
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
    clean = false;
    lineCleared = 0;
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
        } else {
            // The tail's far part (its products and their transform back) as
            // its block arrives, as small host blocks spread a convolver's:
            // the call that ends the block is left its head alone.
            tail->convAndInverseFFT(tailFill);
        }
    }
}

template class VLMUPConvFilter<float>;
template class VLMUPConvFilter<double>;
template class VLMFIRFilter<float>;
template class VLMFIRFilter<double>;
template class VLMUPConv<float>;
template class VLMUPConv<double>;
