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
// not allocate, lock or wait and may run on the audio thread.

#include <memory>

namespace vlm::vdsp {

enum class DFTDirection { forward, inverse };

// Which implementation computes the transforms. `fftw` is absent from builds
// configured with the own radix-2 transform only.
enum class FFTBackend { fftw, own };

// The back end chosen at configuration time (VLM_FFT).
FFTBackend defaultFFTBackend() noexcept;
bool fftBackendAvailable(FFTBackend backend) noexcept;

// True for n = 2^k with k >= 1 (complex) or k >= 2 (real).
bool isPowerOfTwo(unsigned n) noexcept;
unsigned log2OfPowerOfTwo(unsigned n) noexcept;
unsigned nextPowerOfTwo(unsigned n) noexcept;

template <typename T>
class DFTEngine;  // implementation detail of the set-ups below

// Complex transform of n points (n a power of two, at least 2).
template <typename T>
class ComplexDFT {
public:
    ComplexDFT(unsigned n, DFTDirection direction, FFTBackend backend = defaultFFTBackend());
    ~ComplexDFT();
    ComplexDFT(const ComplexDFT&) = delete;
    ComplexDFT& operator=(const ComplexDFT&) = delete;

    unsigned size() const noexcept { return n_; }
    DFTDirection direction() const noexcept { return direction_; }

    // n values in each array.
    void execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept;

private:
    unsigned n_;
    DFTDirection direction_;
    std::unique_ptr<DFTEngine<T>> engine_;
};

// Real transform of n points (n a power of two, at least 4) in the packed,
// split form described above: n/2 values in each of the four arrays.
template <typename T>
class RealDFT {
public:
    RealDFT(unsigned n, DFTDirection direction, FFTBackend backend = defaultFFTBackend());
    ~RealDFT();
    RealDFT(const RealDFT&) = delete;
    RealDFT& operator=(const RealDFT&) = delete;

    unsigned size() const noexcept { return n_; }
    DFTDirection direction() const noexcept { return direction_; }

    // forward: (even, odd) -> (packed real, packed imag)
    // inverse: (packed real, packed imag) -> (even, odd)
    void execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept;

private:
    unsigned n_;
    DFTDirection direction_;
    std::unique_ptr<DFTEngine<T>> engine_;
};

extern template class ComplexDFT<float>;
extern template class ComplexDFT<double>;
extern template class RealDFT<float>;
extern template class RealDFT<double>;

}  // namespace vlm::vdsp
