#pragma once

// Equaliser of arbitrary shape: a gain curve in dB on N/2 equally spaced
// frequencies is designed into an N-tap FIR (linear or minimum phase) and run
// through a zero-latency partitioned convolver. A new curve is loaded into the
// spare convolver and crossfaded in with an equal-power law over 75 ms; for
// linear phase the output gains follow the fade delayed by the FIR's group
// delay (N/2), and the swap waits until that delayed fade has ended too.
//
// `init` allocates everything; designs, `performFir` and `reset` run on the
// audio thread and allocate nothing.
//
// Owners that design off the audio thread keep their FIRs in VLMFAMEQDesign:
// `design` makes the taps and the convolver's transformed partitions where it
// runs, and `loadDesign` hands them over, so the block that takes a FIR up
// only switches the spare convolver to it.

#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/dsp/VLMCircularBuffer.h"
#include "framework/dsp/VLMEasingFloat.h"
#include "framework/dsp/VLMFIRCoef.h"
#include "framework/dsp/VLMFR2FIR.h"
#include "framework/dsp/VLMUPConv.h"

#include <cstdint>
#include <memory>
#include <vector>

// One FIR for a VLMFAMEQ, made ready off the audio thread: its taps and its
// convolver partitions (`VLMFAMEQ::prepareDesign` sizes it for one equaliser).
template <typename T>
struct VLMFAMEQDesign {
    std::vector<T> taps;
    std::unique_ptr<VLMUPConvFilter<T>> partitions;
    bool flat = true;  // the flat FIR (taps hold it only for linear phase)
};

// Where an equaliser's FIRs are designed: in its own blocks from its curve
// (the designer and curve memory are the equaliser's), or by its owner
// through `design` and `loadDesign` (the equaliser keeps no designer).
enum class VLMFAMEQDesigns { kInBlock, kByOwner };

template <typename T>
class VLMFAMEQ {
public:
    // firLength is rounded up to a power of two (at least 256 and two
    // partitions). The convolvers cut the FIR into partitions of
    // partitionLength taps (rounded up to a power of two): an owner that feeds
    // blocks of a fixed size does least work with partitions of about that
    // size, while the first two partitions run sample by sample whenever a
    // block does not fill a whole partition.
    // With kByOwner the curve calls below (calcCurveWithKnownFreqs,
    // curveChanged, calcCurve, curve) must not be used.
    void init(unsigned maxFrames, double sampleRate, unsigned channels, unsigned firLength, bool linearPhase,
              unsigned partitionLength = 128, VLMFAMEQDesigns designs = VLMFAMEQDesigns::kInBlock);

    // N/2 grid frequencies k * fs / N.
    void getFreqs(double* out) const noexcept;
    // Copies N/2 dB values into the curve (count is not used) and takes them up
    // (`curveChanged`).
    void calcCurveWithKnownFreqs(const double* curveDb, unsigned count) noexcept;
    // For owners that wrote `curve()` directly: designs at once, or after the
    // running crossfade has ended.
    void curveChanged() noexcept;
    // Designs the new FIR from the curve.
    void calcCurve() noexcept;
    // Set-up thread, after `init`: sizes `design` for this equaliser.
    void prepareDesign(VLMFAMEQDesign<T>& design) const;
    // Any thread, allocation-free, while blocks run (it reads only what
    // `init` set): the FIR of a dB curve of bins() values into `design`, taps
    // and partitions. `designer` makes length() taps and `scratch` holds
    // length() doubles, both the caller's. Returns design.flat.
    bool design(VLMFR2FIR<double>& designer, const double* curveDb, double* scratch,
                VLMFAMEQDesign<T>& design) const noexcept;
    // The equaliser would take a design up without crossfading over one it
    // still reads: no crossfade runs and the last FIR handed over is in
    // place (or no block has run yet).
    bool acceptsDesign() const noexcept { return !crossfading && (firstBlock || !newFirReady); }
    // A ready design becomes the next FIR, taken up at the next block (after
    // a running crossfade has ended) as a design made here would be, by
    // pointer: `design` stays alive and unchanged until the crossfade to the
    // FIR after it has ended. An owner with a VLMBackgroundDesigner keeps
    // its designs with kCurrentAndPrevious and adopts only when
    // `acceptsDesign()`. A design not sized by prepareDesign for this
    // equaliser is ignored.
    void loadDesign(const VLMFAMEQDesign<T>& design) noexcept;
    // Filters n <= maxFrames frames of every channel in place.
    void performFir(VLMAudioBuffer<T>* buffer, unsigned n) noexcept;
    // Loads a ready FIR into the spare convolver and starts the crossfade (or
    // switches at once).
    void moveNewFirIntoPlace(bool fade) noexcept;
    // Host reset: silence in both convolvers and the fade's delay line; a
    // running crossfade ends on the newest FIR.
    void reset() noexcept;

    double* curve() noexcept { return curveDb.data(); }
    unsigned length() const noexcept { return N; }
    unsigned bins() const noexcept { return N / 2; }
    bool isCrossfading() const noexcept { return crossfading; }
    // The next `performFir` would leave the signal exactly as it is (a flat
    // minimum-phase FIR in place, nothing to take up): owners may skip it.
    bool passesThrough() const noexcept {
        return !crossfading && !newFirReady && !redesignPending && !firstBlock && activeFlat();
    }
    bool isRedesignPending() const noexcept { return redesignPending; }
    bool isNewFirReady() const noexcept { return newFirReady; }
    // The latest design (kept after it has been moved into place) and its
    // stamp: steady-clock ticks taken when it was made, so a reader copies
    // each design once.
    const VLMFIRCoef<T>& newFir() const noexcept { return *nextFir; }
    std::uint64_t designStamp() const noexcept { return designTime; }

private:
    // The taps of a dB curve of `bins` values into `taps` (2 x bins, with a
    // designer of that length; scratch holds 2 x bins doubles). True when the
    // curve is flat (taps untouched).
    static bool designTaps(VLMFR2FIR<double>& designer, const double* curveDb, unsigned bins, double* scratch,
                           T* taps) noexcept;
    // N ready taps (null: the flat filter) become the next FIR, taken up at
    // the next block (after a running crossfade has ended).
    void loadNewFir(const T* taps) noexcept;
    // Values of the resting spare's state cleared per block (32 KB of floats).
    static constexpr std::size_t kSpareClearPerBlock = 8192;
    VLMUPConv<T>& active() noexcept { return aActive ? *convA : *convB; }
    VLMUPConv<T>& spare() noexcept { return aActive ? *convB : *convA; }
    bool activeFlat() const noexcept { return aActive ? flatA : flatB; }
    bool spareFlat() const noexcept { return aActive ? flatB : flatA; }
    void restWeightAt(double value) noexcept;

    unsigned C = 0;
    double sampleRate = 0;
    std::unique_ptr<VLMEasingFloat<T>> weight;
    std::unique_ptr<VLMAudioBuffer<T>> scratch;
    std::unique_ptr<VLMUPConv<T>> convA, convB;
    std::unique_ptr<VLMFIRCoef<T>> nextFir;
    const VLMUPConvFilter<T>* nextPartitions = nullptr;  // nextFir made ready by loadDesign
    unsigned fftSize = 0;
    bool redesignPending = false;
    bool newFirReady = false;
    bool crossfading = false;
    bool aActive = true;
    bool flatA = false, flatB = false;  // the convolver stands for the flat minimum-phase FIR (never run)
    bool linearPhase = false;
    bool firstBlock = true;
    unsigned settleCount = 0;
    std::uint64_t designTime = 0;  // steady-clock ticks of the last design
    std::vector<double> designOutput;
    std::vector<double> curveDb;
    std::vector<T> taps;
    unsigned N = 0;
    std::unique_ptr<VLMFR2FIR<double>> designer;
    std::vector<T> oldGains, newGains;
    std::unique_ptr<VLMCircularBuffer<T>> weightDelay;  // linear phase only
};

extern template class VLMFAMEQ<float>;
extern template class VLMFAMEQ<double>;
