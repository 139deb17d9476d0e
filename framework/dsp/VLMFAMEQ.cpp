/*
 * Filters audio through an FIR and changes that FIR without a jump by keeping two convolvers, one
 * active and one spare. A design, made from the curve or handed over ready, waits in nextFir until
 * the next performFir, where moveNewFirIntoPlace loads it into the spare and starts a fade; once
 * the fade has ended the two exchange roles. The flags newFirReady, redesignPending and
 * crossfading steer this hand-over: while a crossfade runs no further FIR is moved in, so both
 * convolvers keep their filters. init must run before anything else.
 */
#include "framework/dsp/VLMFAMEQ.h"

#include "framework/dsp/VLMAssert.h"
#include "platform/vdsp/vdsp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

template <typename T>
void VLMFAMEQ<T>::init(unsigned maxFrames, double sampleRate_, unsigned channels, unsigned firLength,
                       bool linearPhase_, unsigned partitionLength, VLMFAMEQDesigns designs) {
    C = std::max(channels, 1u);
    sampleRate = sampleRate_;
    linearPhase = linearPhase_;
    fftSize = 2 * vlm::vdsp::nextPowerOfTwo(std::max(partitionLength, 2u));
    // With partitionLength 100 and firLength 3000, fftSize is 2 x 128 = 256 and N is 4096.
    // Including fftSize in the maximum keeps N at two partitions or more.
    N = vlm::vdsp::nextPowerOfTwo(std::max({firLength, fftSize, 256u}));

    weight = std::make_unique<VLMEasingFloat<T>>(maxFrames, &sampleRate);
    weight->rampTime = std::max(75.0, 1000.0 / sampleRate);
    weight->range = 1;
    // A full move from 0 to 1 at 44100 Hz takes 75 ms, about 3308 samples, so the step is near
    // 0.0003.
    weight->maxStep = 1000.0 / weight->rampTime / sampleRate;
    scratch = std::make_unique<VLMAudioBuffer<T>>(C);
    scratch->alloc(maxFrames);
    convA = std::make_unique<VLMUPConv<T>>(C, fftSize, N);
    convB = std::make_unique<VLMUPConv<T>>(C, fftSize, N);
    nextFir = std::make_unique<VLMFIRCoef<T>>(N);
    nextFir->setToFlat(linearPhase);
    nextPartitions = nullptr;
    if (designs == VLMFAMEQDesigns::kInBlock) {
        designOutput.assign(N, 0.0);
        curveDb.assign(N / 2, 0.0);
        taps.assign(N, T(0));
        designer = std::make_unique<VLMFR2FIR<double>>(&sampleRate, N, linearPhase);
    } else {
        designOutput = {};
        curveDb = {};
        taps = {};
        designer.reset();
    }
    oldGains.assign(maxFrames, T(0));
    newGains.assign(maxFrames, T(0));
    if (linearPhase) {
        weightDelay = std::make_unique<VLMCircularBuffer<T>>(1, N + maxFrames, false);
        if (!weightDelay->init())
            throw std::bad_alloc();
        // The N/2 zeros queued first make each weight come out N/2 frames late; the maxFrames of
        // extra capacity leaves room for a block to be added before one is consumed.
        weightDelay->fillWithZeros(N / 2);
    }
    redesignPending = false;
    // The flat FIR counts as a new one, so the first performFir puts it, or a design loaded before
    // then, in place without a fade.
    newFirReady = true;
    crossfading = false;
    aActive = true;
    flatA = flatB = false;
    firstBlock = true;
    // Clearing both convolvers here touches all their memory once, so the
    // first block does not pay for the pages coming in (a first clear of a
    // long FIR's convolver costs hundreds of microseconds, later ones a few).
    convA->clear();
    convB->clear();
}

template <typename T>
void VLMFAMEQ<T>::getFreqs(double* out) const noexcept {
    // At 48000 Hz with N = 4096 the spacing is 11.71875 Hz and the last entry lies one step below
    // 24000 Hz.
    for (unsigned k = 0; k < N / 2; ++k)
        out[k] = k * sampleRate / N;
}

template <typename T>
void VLMFAMEQ<T>::calcCurveWithKnownFreqs(const double* values, unsigned) noexcept {
    VLM_ASSERT(designer != nullptr);
    std::copy(values, values + N / 2, curveDb.begin());
    curveChanged();
}

template <typename T>
void VLMFAMEQ<T>::curveChanged() noexcept {
    // Several changes during one crossfade cost a single design, made afterwards from whatever
    // curveDb holds by then.
    if (crossfading)
        redesignPending = true;
    else
        calcCurve();
}

template <typename T>
bool VLMFAMEQ<T>::designTaps(VLMFR2FIR<double>& designer, const double* curveDb, unsigned bins,
                             double* scratch, T* taps) noexcept {
    double total = 0;
    for (unsigned i = 0; i < bins; ++i)
        total += std::abs(curveDb[i]);
    // The limit applies to the sum over the bins: 2048 bins of 0.0004 dB add up to about 0.82 and
    // count as flat, a single bin at 1 dB does not.
    if (total < 1)
        return true;
    designer.calcWithKnownFreqs(curveDb, scratch);
    for (unsigned i = 0; i < 2 * bins; ++i) {
        const T v = T(scratch[i]);
        // Subnormal taps become zero, because arithmetic on them can be very slow.
        taps[i] = std::abs(v) < std::numeric_limits<T>::min() ? T(0) : v;
    }
    return false;
}

template <typename T>
void VLMFAMEQ<T>::calcCurve() noexcept {
    VLM_ASSERT(designer != nullptr);
    const bool flat = designTaps(*designer, curveDb.data(), N / 2, designOutput.data(), taps.data());
    loadNewFir(flat ? nullptr : taps.data());
}

template <typename T>
void VLMFAMEQ<T>::prepareDesign(VLMFAMEQDesign<T>& d) const {
    d.taps.assign(N, T(0));
    d.partitions = std::make_unique<VLMUPConvFilter<T>>(fftSize, N);
    d.flat = true;
}

template <typename T>
bool VLMFAMEQ<T>::design(VLMFR2FIR<double>& designer, const double* curve, double* designScratch,
                         VLMFAMEQDesign<T>& d) const noexcept {
    d.flat = designTaps(designer, curve, N / 2, designScratch, d.taps.data());
    // This is the impulse setToFlat(true) writes, so the partitions prepared here agree with the
    // taps nextFir receives in loadDesign.
    if (d.flat && linearPhase) {
        std::fill(d.taps.begin(), d.taps.end(), T(0));
        d.taps[N / 2] = T(1);
    }
    // A flat minimum-phase FIR is never run (see moveNewFirIntoPlace).
    if (!d.flat || linearPhase)
        d.partitions->prepare(d.taps.data());
    return d.flat;
}

template <typename T>
void VLMFAMEQ<T>::loadDesign(const VLMFAMEQDesign<T>& d) noexcept {
    if (d.taps.size() != N || !d.partitions)
        return;
    loadNewFir(d.flat ? nullptr : d.taps.data());
    // Has to follow loadNewFir, which resets this pointer.
    nextPartitions = d.partitions.get();
}

template <typename T>
void VLMFAMEQ<T>::loadNewFir(const T* newTaps) noexcept {
    if (newTaps == nullptr)
        nextFir->setToFlat(linearPhase);
    else
        nextFir->set(newTaps);
    // Partitions left from an earlier loadDesign belong to other taps and must not be paired with
    // these.
    nextPartitions = nullptr;
    redesignPending = false;
    newFirReady = true;
    designTime = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

template <typename T>
void VLMFAMEQ<T>::restWeightAt(double value) noexcept {
    // Setting previousValue to the same value gives the next cubic a starting slope of zero.
    weight->value = weight->destination = weight->previousValue = value;
    weight->ramping = false;
}

template <typename T>
void VLMFAMEQ<T>::moveNewFirIntoPlace(bool fade) noexcept {
    firstBlock = false;
    // A design put off during a crossfade is made here, and it sets newFirReady for the test that
    // follows.
    if (redesignPending && !crossfading)
        calcCurve();
    if (!newFirReady || crossfading)
        return;
    VLMUPConv<T>& target = spare();
    target.clear();
    // A flat minimum-phase FIR passes its input: the convolver holding it is
    // never run (not in a crossfade either), so its partitions are not made.
    const bool flat = nextFir->flat && !linearPhase;
    // Ready partitions are tried first; if there are none, or setFilter refuses them, the taps are
    // loaded through setH instead.
    if (!flat && !(nextPartitions && target.setFilter(*nextPartitions)))
        target.setH(nextFir->data(), N);
    nextPartitions = nullptr;
    (aActive ? flatB : flatA) = flat;
    if (fade) {
        // The weight must be at 0 before the move is planned: restWeightAt also overwrites the
        // destination, so the reverse order would cancel the fade.
        restWeightAt(0);
        weight->setDestWithMinPerc(1, 0.25);
        crossfading = true;
    } else {
        restWeightAt(1);
        aActive = !aActive;
    }
    if (linearPhase) {
        weightDelay->clear();
        weightDelay->fillWithZeros(N / 2);
        settleCount = 0;
    }
    newFirReady = false;
}

template <typename T>
void VLMFAMEQ<T>::performFir(VLMAudioBuffer<T>* buffer, unsigned n) noexcept {
    moveNewFirIntoPlace(!firstBlock);
    if (!crossfading) {
        if (!activeFlat())
            active().process(buffer, buffer, n);
        // The spare is cleared a part at a time while it rests, so that the
        // block that takes the next FIR up does not clear all of it at once.
        spare().clearSome(kSpareClearPerBlock);
        return;
    }
    weight->vRamp(n);
    T* w = weight->ramp;
    // Keeps both square roots below real, even if the cubic overshoots its end points.
    vlm::vdsp::clip(w, T(0), T(1), w, n);
    if (linearPhase)
        weightDelay->fillAndTap(w, n, 0, false);

    // These gains are applied before and again after the convolvers, so each path is scaled by
    // their product. At w = 0.25 the old path gets 0.866 x 0.866 = 0.75 and the new one 0.5 x 0.5
    // = 0.25, which sum to 1. Fading the input as well lets the freshly cleared spare start from
    // silence.
    for (unsigned i = 0; i < n; ++i) {
        oldGains[i] = std::sqrt(T(1) - w[i]);
        newGains[i] = std::sqrt(w[i]);
    }
    for (unsigned c = 0; c < C; ++c) {
        // The old path's copy must be taken first, since the next line overwrites the input in
        // place.
        vlm::vdsp::multiply(buffer->channels[c], oldGains.data(), scratch->channels[c], n);
        vlm::vdsp::multiply(buffer->channels[c], newGains.data(), buffer->channels[c], n);
    }
    if (!activeFlat())
        active().process(scratch.get(), scratch.get(), n);
    if (!spareFlat())
        spare().process(buffer, buffer, n);

    if (linearPhase) {
        // The output gains follow the fade delayed by the FIR's group delay.
        const T* delayed = weightDelay->readPointers[0];
        for (unsigned i = 0; i < n; ++i) {
            oldGains[i] = std::sqrt(T(1) - delayed[i]);
            newGains[i] = std::sqrt(delayed[i]);
        }
    }
    for (unsigned c = 0; c < C; ++c) {
        vlm::vdsp::multiply(buffer->channels[c], newGains.data(), buffer->channels[c], n);
        vlm::vdsp::multiplyAdd(scratch->channels[c], oldGains.data(), buffer->channels[c],
                               buffer->channels[c], n);
    }

    // In linear phase the delayed weight is still moving when the ramp stops. With N = 4096 and
    // blocks of 512, four blocks bring settleCount to 2048 and the fifth exchanges the convolvers.
    if (!weight->ramping) {
        if (linearPhase && settleCount < N / 2) {
            settleCount += n;
        } else {
            aActive = !aActive;
            crossfading = false;
        }
    }
    // Runs last because the output gains above were read from the front of this line.
    if (linearPhase)
        weightDelay->consume(n);
}

template <typename T>
void VLMFAMEQ<T>::reset() noexcept {
    // The fade's target becomes the active convolver at once. A FIR still waiting is kept, and the
    // next performFir takes it up.
    if (crossfading) {
        aActive = !aActive;
        crossfading = false;
        restWeightAt(1);
    }
    convA->clear();
    convB->clear();
    scratch->clear();
    if (linearPhase) {
        weightDelay->clear();
        weightDelay->fillWithZeros(N / 2);
        settleCount = 0;
    }
}

template class VLMFAMEQ<float>;
template class VLMFAMEQ<double>;
