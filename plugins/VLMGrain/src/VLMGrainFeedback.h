#pragma once

// Grain Floor's quantiser loop and the transforms of its error feedback's
// far taps (VLMGrainDSP holds the state and calls them per block). Each
// comes in versions for the default instruction set, AVX2 and AVX-512,
// chosen per call; all give the same bits.
namespace vlm::grain {

// The feedback taps that run directly at every sample: the newest errors'
// kHeldErrors taps on values held in registers, the others' on the error
// history, whose latest kHeldErrors values a sample never reads (a wide read
// of a value just written waits for the write to reach the cache).
constexpr unsigned kNearTaps = 32;
constexpr unsigned kHeldErrors = 4;

// The two channels of a pair side by side: lane 0 the first, lane 1 the
// second; PairBits for choices on the bits, PairAt to read and write two
// doubles at any 8-byte aligned address.
using Pair = double __attribute__((vector_size(16)));
using PairBits = long long __attribute__((vector_size(16)));
using PairAt = double __attribute__((vector_size(16), aligned(8), may_alias));

inline Pair& pairAt(double* p) noexcept { return *reinterpret_cast<PairAt*>(p); }
inline Pair pairAt(const double* p) noexcept { return *reinterpret_cast<const PairAt*>(p); }

// A pair of channels' part of a run of samples through the quantiser
// (a mono instance's second channel is silence, its output discarded): the
// samples, the dither, the outputs, the last errors and, with error
// feedback, the place of the run's first errors in the pair's error history
// (both channels interleaved, with 36 errors each before it) and the far
// taps' sums for the run's samples (interleaved). Errors and feedback are
// counted in quantiser steps.
struct PairRun {
    const double* xa;
    const double* xb;
    const double* da;
    const double* db;
    double* ya;
    double* yb;
    double* recent;  // null: no feedback
    const double* far;
    Pair e;
    Pair held[kHeldErrors - 1];  // the errors before e, newest first
};

// The near taps: h'(0) .. h'(3) for the newest errors, and h'(35) .. h'(4)
// on the history, each twice for the two channels (zero for h'(35) ..
// h'(32), far taps).
struct NearTaps {
    const double* history;  // 64
    double newest[kHeldErrors];
};

// The transform of the feedback's segment pairs: kPoints complex points in
// split form, radix 2, decimation in frequency. Its bins come out in
// bit-reversed order, which the products with the filter's partitions
// (transformed the same way) do not mind, and the inverse (decimation in
// time from that order, conjugate twiddles) puts them back:
// inverse(forward(x) forward(h)) = kPoints (x circularly convolved with h).
// The points stay in vector registers from the first stage to the last.
// The stages of half size w (the lanes) and more run on whole vectors; on
// eight lanes, half size 4 on the halves of two vectors side by side; the
// last two as a four-point transform within each four points.
constexpr unsigned kPoints = 64;

// Twiddles of the stage of half size h (4 .. 32): h real parts, then h
// imaginary parts, e^(-2 pi i j / 2h) for j = 0 .. h - 1.
constexpr unsigned twiddleOffset(unsigned h) noexcept { return 2 * (kPoints - 2 * h); }
constexpr unsigned kTwiddleCount = twiddleOffset(2);

// n samples of a pair of channels through the quantiser (with feedback
// where run.recent is set): each sample waits for the one before it.
void quantiseRun(PairRun& run, unsigned n, const NearTaps& taps, double scale, double step) noexcept;
// The transform of kPoints split points in place.
void transformSplit(double* re, double* im, const double* twiddles) noexcept;
// A segment pair's spectrum: the two channels' interleaved errors (kPoints
// each) split into re and im, then transformed.
void segmentSpectrum(const double* errors, double* re, double* im, const double* twiddles) noexcept;
// The far sums of one segment for a pair of channels: the products of the
// `count` newest segment spectra (from `newest` down, one after another)
// with the partitions in order, summed bin by bin, then the inverse
// transform; the second half of the circular result is the segment's (both
// channels interleaved into far).
void farSums(const double* newest, const double* partitions, unsigned count, const double* twiddles,
             double* far) noexcept;

}  // namespace vlm::grain
