#pragma once

// Zero-latency uniformly partitioned convolution of multichannel audio with one
// long FIR, for any host block size.
//
// The FIR is cut into partitions of L = N/2 taps (N the FFT size). The head
// (partitions 0 and 1, N taps) runs by direct convolution, or by FFT when the
// host delivers whole blocks of L aligned to the partition grid; the far part
// (partitions 2..P-1) runs by FFT one block ahead, through a frequency-domain
// delay line and an output delay line. The forward transform, the far-part
// accumulation and its inverse transform are spread over the calls of a block
// period so small host blocks do not pay a whole block's FFT work in one call.
//
// Channels go through the transforms in pairs (0 and 1, 2 and 3, ...): the
// first channel's block is the real part and the second's the imaginary part
// of one complex signal. As the FIR is real, the complex product of that
// signal's spectrum with the FIR's full N-point spectrum transforms back into
// the first channel's output in the real part and the second's in the
// imaginary part, so one complex transform of N points serves two channels.
// An odd last channel goes through the real transform on its own.
//
// Everything is allocated by the constructor; `setH`, `setFilter`, `clear` and
// `process` allocate nothing and run on the audio thread.
//
// A long FIR (more than kMaxPartitions partitions) keeps only its first
// kTailFactor partitions here and hands the rest to a tail convolver with
// partitions kTailFactor times as long (itself split again when still too
// long). The tail is fed whole blocks of its partition length, and its output
// for a block is the tail's share of the block after it, so the whole stays
// without latency. The frequency-domain work per sample then falls from one
// product per partition to a few, and the tail's transforms are larger. The
// tail's far part runs as its block arrives (as for small host blocks), so
// the call that completes a tail block does only the tail's head.
//
// The FIR's transformed partitions are a VLMUPConvFilter. `setH` transforms
// every partition into the convolver's own filter, which is the heaviest step
// of a change of FIR; an owner that designs its FIRs off the audio thread
// prepares a VLMUPConvFilter there and hands it over with `setFilter`, which
// only switches a pointer.

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMDFT.h"
#include "framework/dsp/VLMFIRCoef.h"

#include <memory>
#include <vector>

// Direct-form FIR over a per-channel history of the last `taps` inputs.
template <typename T>
class VLMFIRFilter {
public:
    VLMFIRFilter(unsigned channels, unsigned block, unsigned taps);

    // Appends n <= block samples behind the history and moves the window on.
    void fillBuffers(const T* samples, unsigned channel, unsigned n) noexcept;
    // out[i] = sum h[m] x[i - m] over the whole FIR, then moves the window on.
    // out may be the same array as in.
    void convolve(const T* in, T* out, unsigned channel, unsigned n) noexcept {
        convolve(coefficients.data(), in, out, channel, n);
    }
    // The same with `taps` coefficients of the caller's in place of
    // `coefficients`.
    void convolve(const T* coef, const T* in, T* out, unsigned channel, unsigned n) noexcept;
    void clearHistory() noexcept;

    VLMFIRCoef<T> coefficients;
    unsigned channels;
    unsigned block;

private:
    // Where channel c's last `taps` inputs start, with room after them for
    // n more; a piece that would run past the end first moves them back to
    // the front, so the inputs are moved about once per `kSpan` x taps
    // frames instead of once per piece.
    T* window(unsigned channel, unsigned n) noexcept;
    static constexpr unsigned kSpan = 4;
    unsigned taps;
    VLMAudioBuffer<T> history;  // channels x (kSpan x taps + block)
    std::vector<unsigned> start;
};

template <typename T>
class VLMUPConv;

// How VLMUPConv and VLMUPConvFilter cut a FIR (see VLMUPConv).
struct VLMUPConvLayout {
    static constexpr int kMaxPartitions = 32;
    static constexpr unsigned kTailFactor = 4;
    // The partition length of the tail of a FIR of firLength taps cut into
    // partitions of fftSize / 2, or 0 when it needs none.
    static unsigned tailPartitionLength(unsigned fftSize, unsigned firLength) noexcept;
    // The taps held here: all of them, or the kTailFactor partitions before the tail.
    static unsigned headLength(unsigned fftSize, unsigned firLength) noexcept;
};

// One FIR made ready for a VLMUPConv of the same FFT size and FIR length: the
// taps its direct head runs, the transformed partitions (full N-point spectra,
// whose first N/2 bins are also the packed half spectrum a single channel
// runs with) and the tail's filter. The constructor allocates (the transform's set-up too);
// `prepare` allocates nothing and may run on any thread, one call at a time
// per filter, while no convolver reads this filter.
template <typename T>
class VLMUPConvFilter {
public:
    VLMUPConvFilter(unsigned fftSize, unsigned firLength);
    ~VLMUPConvFilter();

    // Loads firLength() taps from h; the partitions are zero past them.
    void prepare(const T* h) noexcept;

    // The partitions held here (without the tail's).
    unsigned partitionCount() const noexcept { return unsigned(P); }
    unsigned partitionLength() const noexcept { return L; }
    unsigned fftSize() const noexcept { return N; }
    // The FIR length the filter was made for: the taps prepare reads.
    unsigned firLength() const noexcept { return taps; }

private:
    friend class VLMUPConv<T>;

    int P;
    unsigned N, L;
    unsigned taps;        // the FIR length, at most P x L plus the tail's
    std::vector<T> head;  // the first N taps, for the direct head
    // P x N bins, partition i in slot P-1-i, scaled by 1/N: the full
    // spectrum, bin L the real Nyquist bin and bins L+1..N-1 the conjugates
    // of bins L-1..1. Bins 0..L-1 with the Nyquist bin in place of the DC
    // bin's imaginary part (zero) are the packed half spectrum.
    std::vector<T> re, im;
    // Two partitions in the split layout, and their transform.
    vlm::vdsp::AlignedArray<T> pairIn, pairOut;
    vlm::vdsp::SplitComplexDFT<T> forward;
    std::unique_ptr<VLMUPConvFilter<T>> tail;  // the taps after the partitions here, or none
};

template <typename T>
class VLMUPConv {
public:
    // fftSize N a power of two >= 4; the FIR is held in at least two partitions.
    VLMUPConv(unsigned channels, unsigned fftSize, unsigned firLength);
    ~VLMUPConv();

    // Loads firLength() taps (h must hold that many; length is not used)
    // into the convolver's own filter and runs with it; the partitions are
    // zero past them.
    void setH(const T* h, unsigned length) noexcept;
    // Runs with `filter` from now on (it stays alive and unchanged while this
    // convolver uses it). False, and nothing changes, when the filter was made
    // for another FFT size or FIR length.
    bool setFilter(const VLMUPConvFilter<T>& filter) noexcept;
    // Back to silence: delay lines, history, input, both overlap tails, the
    // far-part accumulators and the tail.
    void clear() noexcept;
    // A part of a clear, for a convolver that is not run until it is
    // cleared: up to `count` more values of its delay lines (the bulk of its
    // state), then the rest. True once it is clear; a clear meanwhile does
    // only what is left.
    bool clearSome(std::size_t count) noexcept;
    // Filters n frames of every channel; out may be the same buffer as in.
    void process(const VLMAudioBuffer<T>* in, VLMAudioBuffer<T>* out, unsigned n) noexcept;

    // The partitions run here (without the tail's).
    unsigned partitionCount() const noexcept { return unsigned(P); }
    unsigned partitionLength() const noexcept { return L; }
    unsigned fftSize() const noexcept { return N; }
    // The FIR length the convolver was made for: the taps setH reads.
    unsigned firLength() const noexcept { return firTaps; }
    // The convolver of the taps after the partitions here, or null.
    const VLMUPConv* tailConvolver() const noexcept { return tail.get(); }
    bool directHeadUsedSinceLastBlock() const noexcept { return headDeferred; }

private:
    struct TailTag {};
    // A tail convolver: it runs the tail of its owner's filter and has none of its own.
    VLMUPConv(unsigned channels, unsigned fftSize, unsigned firLength, TailTag);
    // The partitions here, n frames from `offset` on.
    void processHead(const VLMAudioBuffer<T>* in, VLMAudioBuffer<T>* out, unsigned n,
                     unsigned offset) noexcept;
    bool fits(const VLMUPConvFilter<T>& filter) const noexcept;
    void useFilter(const VLMUPConvFilter<T>& filter) noexcept;
    void processFrame(const VLMAudioBuffer<T>* in, VLMAudioBuffer<T>* out, unsigned n,
                      unsigned offset) noexcept;
    void processBlocks(const VLMAudioBuffer<T>* in, VLMAudioBuffer<T>* out, unsigned offset) noexcept;
    // A unit is a pair of channels (2u and 2u + 1) or an odd last channel.
    unsigned unitCount() const noexcept { return (C + 1) / 2; }
    bool isPair(unsigned unit) const noexcept { return 2 * unit + 1 < C; }
    // A unit's input channels from `in` (a single channel's second is null).
    void unitInput(const VLMAudioBuffer<T>* in, unsigned unit, unsigned offset, const T*& first,
                   const T*& second) const noexcept;
    // Transforms a unit's blocks of L into the delay line's free slot; once
    // every unit's are in, `advanceLine` makes them the newest.
    void forwardFFT(unsigned unit, const T* first, const T* second) noexcept;
    void advanceLine() noexcept;
    // A unit's spectrum in delay-line slot `slot`, 0 (the oldest) to P (the
    // newest): a pair's N bins in the split layout, a single channel's L
    // packed bins, imaginary parts after the real parts.
    T* lineSlot(unsigned unit, int slot) noexcept;
    size_t lineImag(unsigned unit) const noexcept { return isPair(unit) ? S : L; }
    T* accumulator(unsigned unit) noexcept { return acc.data() + size_t(unit) * 2 * S; }
    // Transforms a unit's products (split layout) back into `work`: channel
    // k of the unit's N samples at work + k x S.
    void inverseFFT(unsigned unit, T* products) noexcept;
    // Accumulates the far part's products for the newest block, in step with
    // the block after it (`arrived` frames of it so far), and transforms them
    // back once more than half of that block is in.
    void convAndInverseFFT(unsigned arrived) noexcept;
    // Adds the products of `count` delay-line slots from `firstSlot` with as
    // many filter slots from `firstFilterSlot` to a unit's accumulator, or
    // with `fromZero` writes their sum into it.
    void convAccumBlocks(int firstSlot, int firstFilterSlot, int count, unsigned unit,
                         bool fromZero) noexcept;
    // The head's share (partitions 0 and 1) of the block ending at delay-line
    // slot `newest`, transformed back into `work`.
    void nearPart(int newest, unsigned unit) noexcept;
    // Adds the far part's share of the next n output frames to out.
    void addFarPart(T* out, unsigned channel, unsigned n) noexcept;

    unsigned C;
    int P;
    unsigned N, L;
    size_t S;  // the split layout's stride for N points
    unsigned firTaps;
    VLMFIRFilter<T> direct;
    // Scratch in the split layout: a unit's blocks, each followed by L zeros
    // that stay; the head's products; a unit's blocks transformed back.
    vlm::vdsp::AlignedArray<T> padded, nearSpectrum, work;
    std::unique_ptr<VLMUPConvFilter<T>> ownFilter;  // what setH loads (a tail has none)
    const VLMUPConvFilter<T>* filter;               // what the convolver runs with
    vlm::vdsp::AlignedArray<T> acc;                 // per unit, the far part's products (split layout)
    VLMAudioBuffer<T> farTail, nearTail;
    bool headDeferred = false;
    VLMAudioBuffer<T> outputBlock;
    bool farPending = false;
    int farProgress = 0;
    // The pairs' complex transforms, and the odd channel's real ones (each
    // only where there is such a unit).
    std::unique_ptr<vlm::vdsp::SplitComplexDFT<T>> pairForward, pairInverse;
    std::unique_ptr<VLMDFT2<T>> singleForward, singleInverse;
    // The frequency-domain delay line: per unit the spectra of the last
    // P + 1 blocks in slots used round in turn (see lineSlot); lineStart is
    // the oldest block's slot.
    vlm::vdsp::AlignedArray<T> line;
    unsigned lineStart = 0;
    VLMCircularBuffer<T> input;
    VLMCircularBuffer<T> outputDelay;  // the far part's output (with none, unused)
    // The tail: its convolver, the input of its block in progress and its
    // output for the last whole block, which is the tail's share of this one.
    std::unique_ptr<VLMUPConv<T>> tail;
    VLMAudioBuffer<T> tailInput, tailOutput;
    unsigned tailFill = 0;  // frames of the block in progress
    // Nothing has run since the convolver was made or last cleared, so a
    // clear has nothing to do (a spare taking up its first FIR would
    // otherwise write all of its state again in that block).
    bool clean = false;
    std::size_t lineCleared = 0;  // values of `line` clearSome has cleared since it last ran
};

extern template class VLMUPConvFilter<float>;
extern template class VLMUPConvFilter<double>;
extern template class VLMFIRFilter<float>;
extern template class VLMFIRFilter<double>;
extern template class VLMUPConv<float>;
extern template class VLMUPConv<double>;
