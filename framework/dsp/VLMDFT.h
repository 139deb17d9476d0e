#pragma once

// Fourier transforms with fixed scaling conventions over the platform's DFT
// set-ups. Set-ups and work arrays are made at construction (never on the
// audio thread); `process` allocates nothing. Sizes are powers of two.

#include "platform/vdsp/dft.h"

#include <memory>
#include <vector>

// Complex transform in one direction: forward unscaled, inverse scaled by 1/n.
//
// This is the transform of one-shot designs (minimum-phase FIRs, resampling
// kernels), made a few times per instance or parameter change. Up to
// kOwnFFTLargest points it runs on the own radix-2 FFT: a design's few
// transforms take some microseconds more there than with the Fourier library,
// while the library's first plan of a precision costs its planner's set-up,
// about a millisecond once per process, which a product whose audio runs on
// single-precision plans would pay only for its double-precision designs.
// Larger transforms run on the configured back end: there the own FFT's
// extra time per transform (some 25 microseconds at 2048 points) soon
// exceeds what the planner costs.
template <typename T>
class VLMDFT {
public:
    static constexpr unsigned kOwnFFTLargest = 1024;

    VLMDFT(unsigned n, bool forward);

    // A null input counts as all zeros; a null output is not written.
    void process(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept;

    unsigned size() const noexcept { return n; }

private:
    bool forward;
    unsigned n;
    vlm::vdsp::ComplexDFT<T> setup;
    std::vector<T> zeros;    // stands for a null input
    std::vector<T> discard;  // takes the part a null output drops
};

// Argument roles of VLMDFT2::process(a, b, c, d); see the class comment.
enum class VLMDFT2Type : unsigned {
    complexForwardOfReal = 0,    // a real in (b unread) -> c, d
    complexInverseRealPart = 1,  // a, b -> c (d unwritten), x 1/n
    complexForward = 2,          // a, b -> c, d
    complexInverse = 3,          // a, b -> c, d, x 1/n
    realForwardInterleaved = 4,  // a: n samples -> c, d packed, x 0.5
    realInverseInterleaved = 5,  // a, b packed -> c: n samples, x 1/n
    realForwardSplit = 6,        // a even, b odd -> c, d packed, x 0.5
    realInverseSplit = 7,        // a, b packed -> c even, d odd, x 1/n
};

// One of eight complex or real transforms, chosen at construction. Packed
// real spectra hold DC in real[0] and Nyquist in imag[0]. The scaling in the
// comments above applies while `scale` is on; with it cleared a real forward
// followed by a real inverse returns the signal times 2n.
template <typename T>
class VLMDFT2 {
public:
    VLMDFT2(unsigned n, VLMDFT2Type type);

    // Outputs may alias inputs. Does nothing for a type without a set-up.
    void process(T* a, T* b, T* c, T* d) noexcept;

    // The raw, unscaled transform step used by `process`.
    void executeFFT(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept;

    bool scale = true;

    unsigned size() const noexcept { return n; }
    VLMDFT2Type type() const noexcept { return kind; }

private:
    VLMDFT2Type kind;
    bool forward;
    unsigned n, half;
    std::unique_ptr<vlm::vdsp::ComplexDFT<T>> complexSetup;
    std::unique_ptr<vlm::vdsp::RealDFT<T>> realSetup;
    // The complex forward of a real signal: zeros, its imaginary input. The
    // real-part inverse: the imaginary part it drops. Empty for the others.
    std::vector<T> work;
};

extern template class VLMDFT<double>;
extern template class VLMDFT2<float>;
extern template class VLMDFT2<double>;
