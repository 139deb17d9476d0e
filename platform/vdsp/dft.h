#pragma once

// Discrete Fourier transform set-ups in split-complex form.
//
// Conventions every caller relies on:
//  - Forward is X[k] = sum x[m] e^(-2 pi i k m / n), inverse uses e^(+...);
//    neither direction is scaled (the 1/n is the caller's).
//  - The real forward transform takes the signal split into even- and
//    odd-indexed samples (n/2 each) and returns TWICE the DFT in packed form:
//    real[0] = 2 X[0] (DC), imag[0] = 2 X[n/2] (Nyquist), bins 1..n/2-1 in
//    elements 1..n/2-1.
//  - The real inverse transform takes a packed spectrum and returns n times the
//    signal whose DFT it is, again split into even and odd samples.
//  - Inputs and outputs may be the same arrays.
//
// Set-ups (and with them any plan of the Fourier library) are made on the
// constructing thread, which must never be the audio thread; `execute` does
// not allocate, lock or wait and may run on the audio thread. Set-ups of one
// precision, kind and size share one plan of the library (made by the first,
// behind a lock), each running it on its own arrays.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace vlm::vdsp {

enum class DFTDirection { forward, inverse };

// Which implementation computes the transforms. `fftw` is absent from builds
// configured with the own radix-2 transform only.
enum class FFTBackend { fftw, own };

// The back end chosen at configuration time (VLM_FFT).
FFTBackend defaultFFTBackend() noexcept;
bool fftBackendAvailable(FFTBackend backend) noexcept;

// n = 2^k for some k >= 0.
bool isPowerOfTwo(unsigned n) noexcept;
unsigned log2OfPowerOfTwo(unsigned n) noexcept;
unsigned nextPowerOfTwo(unsigned n) noexcept;

// Split arrays in the set-ups' own layout, on which a complex set-up runs
// without copying them (`executeSplit`): one array aligned to
// kSplitAlignment bytes, the real part at [0, n) and the imaginary part at
// [splitStride(n), splitStride(n) + n). Both parts keep the alignment, and
// the stride is one cache line more than the part, so element k of the two
// parts do not compete for the same cache sets at large sizes.
inline constexpr std::size_t kSplitAlignment = 64;
template <typename T>
constexpr std::size_t splitStride(unsigned n) noexcept {
    constexpr std::size_t line = kSplitAlignment / sizeof(T);
    return (n + line - 1) / line * line + line;
}

// Zeroed values aligned to kSplitAlignment bytes, e.g. split arrays of the
// layout above. Made and freed off the audio thread.
template <typename T>
class AlignedArray {
public:
    explicit AlignedArray(std::size_t count)
        : data_(count == 0
                    ? nullptr
                    : static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(kSplitAlignment)))),
          size_(count) {
        std::fill(data_, data_ + count, T(0));
    }
    ~AlignedArray() { ::operator delete(data_, std::align_val_t(kSplitAlignment)); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    T* data_;
    std::size_t size_;
};

template <typename T>
class DFTEngine;  // implementation detail of the set-ups below

enum class DFTKind {
    complex,       // n points (a power of two, at least 2); n values in each array
    real,          // n points (a power of two, at least 4) in the packed, split form above:
                   // forward (even, odd) -> (packed real, packed imag), inverse the other
                   // way; n/2 values in each of the four arrays
    complexSplit,  // the complex kind on split arrays of the layout above only
                   // (`executeSplit`): it keeps no arrays to copy the caller's into
};

template <typename T, DFTKind Kind>
class DFTSetup {
public:
    // Throws std::invalid_argument for a size the kind cannot transform.
    DFTSetup(unsigned n, DFTDirection direction, FFTBackend backend = defaultFFTBackend());
    ~DFTSetup();
    DFTSetup(const DFTSetup&) = delete;
    DFTSetup& operator=(const DFTSetup&) = delete;

    unsigned size() const noexcept { return n_; }
    DFTDirection direction() const noexcept { return direction_; }

    void execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept
        requires(Kind != DFTKind::complexSplit);
    // The complex kinds only, on split arrays of the layout above: `in` and
    // `out` each hold both parts; they must not overlap. The same values as
    // the complex kind's `execute`.
    void executeSplit(const T* in, T* out) noexcept requires(Kind != DFTKind::real);
    // The real kind only, on the signal in sample order (n values) instead of
    // split into even and odd samples; otherwise the same values as `execute`.
    // The forward transform of the signal into packed form, and the inverse
    // from packed form into the signal (n times it, unscaled).
    void forwardSignal(const T* signal, T* outReal, T* outImag) noexcept requires(Kind == DFTKind::real);
    void inverseSignal(const T* inReal, const T* inImag, T* signal) noexcept requires(Kind == DFTKind::real);

private:
    unsigned n_;
    DFTDirection direction_;
    std::unique_ptr<DFTEngine<T>> engine_;  // a real engine for the real kind
};

template <typename T>
using ComplexDFT = DFTSetup<T, DFTKind::complex>;
template <typename T>
using RealDFT = DFTSetup<T, DFTKind::real>;
template <typename T>
using SplitComplexDFT = DFTSetup<T, DFTKind::complexSplit>;

extern template class DFTSetup<float, DFTKind::complex>;
extern template class DFTSetup<double, DFTKind::complex>;
extern template class DFTSetup<float, DFTKind::real>;
extern template class DFTSetup<double, DFTKind::real>;
extern template class DFTSetup<float, DFTKind::complexSplit>;
extern template class DFTSetup<double, DFTKind::complexSplit>;

}  // namespace vlm::vdsp
