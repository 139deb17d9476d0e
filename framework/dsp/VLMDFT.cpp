/*
 * Wraps the platform's complex and real transforms in fixed scaling. VLMDFT puts its own zero and
 * discard arrays in place of null pointers, then divides an inverse by n. VLMDFT2 makes one set-up
 * from the type given at construction, and process branches on that type to run the transform and
 * scale its result. The spare arrays belong to the object, so two threads must not run process on
 * the same object at once.
 */
#include "framework/dsp/VLMDFT.h"

#include "platform/vdsp/vdsp.h"

#include <algorithm>
#include <cstring>

using vlm::vdsp::DFTDirection;

template <typename T>
VLMDFT<T>::VLMDFT(unsigned n_, bool forward_)
    : forward(forward_),
      n(n_),
      setup(n_, forward_ ? DFTDirection::forward : DFTDirection::inverse,
            n_ <= kOwnFFTLargest ? vlm::vdsp::FFTBackend::own : vlm::vdsp::defaultFFTBackend()),
      zeros(n_),
      discard(n_) {}

template <typename T>
void VLMDFT<T>::process(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept {
    if (!outReal && !outImag)
        return;
    // The set-up reads all of its input before it writes, so outputs may be inputs.
    setup.execute(inReal ? inReal : zeros.data(), inImag ? inImag : zeros.data(),
                  outReal ? outReal : discard.data(), outImag ? outImag : discard.data());
    if (forward)
        return;
    const T factor = T(1) / T(n);
    auto scale = [&](T* out) {
        for (unsigned i = 0; i < n; ++i)
            out[i] *= factor;
    };
    if (outReal)
        scale(outReal);
    // If both outputs are the same array it is scaled once; a second pass would leave a factor of
    // 1/n squared.
    if (outImag && outImag != outReal)
        scale(outImag);
}

template <typename T>
VLMDFT2<T>::VLMDFT2(unsigned n_, VLMDFT2Type type_)
    : kind(type_), forward(static_cast<unsigned>(type_) % 2 == 0), n(n_), half(n_ / 2) {
    const auto value = static_cast<unsigned>(type_);
    // A value outside the enumeration leaves both set-ups null, and process then matches no case.
    if (value > 7)
        return;
    const DFTDirection dir = forward ? DFTDirection::forward : DFTDirection::inverse;
    if (value <= 3)
        complexSetup = std::make_unique<vlm::vdsp::ComplexDFT<T>>(n, dir);
    else
        realSetup = std::make_unique<vlm::vdsp::RealDFT<T>>(n, dir);
    if (value <= 1)
        work.assign(n, T(0));
}

template <typename T>
void VLMDFT2<T>::executeFFT(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept {
    if (complexSetup)
        complexSetup->execute(inReal, inImag, outReal, outImag);
    else if (realSetup)
        realSetup->execute(inReal, inImag, outReal, outImag);
}

namespace {
template <typename T>
void scaleBy(T* v, unsigned count, T factor) noexcept {
    vlm::vdsp::scale(v, factor, v, count);
}
}  // namespace

template <typename T>
void VLMDFT2<T>::process(T* a, T* b, T* c, T* d) noexcept {
    const T inverseScale = T(1) / T(n);
    switch (kind) {
    case VLMDFT2Type::complexForwardOfReal:
        executeFFT(a, work.data(), c, d);  // work is never written here: zeros
        break;
    case VLMDFT2Type::complexInverseRealPart:
        // The transform needs a place for the imaginary part, so work takes it and d stays
        // untouched.
        executeFFT(a, b, c, work.data());
        if (scale)
            scaleBy(c, n, inverseScale);
        break;
    case VLMDFT2Type::complexForward:
        executeFFT(a, b, c, d);
        break;
    case VLMDFT2Type::complexInverse:
        executeFFT(a, b, c, d);
        if (scale) {
            scaleBy(c, n, inverseScale);
            scaleBy(d, n, inverseScale);
        }
        break;
    case VLMDFT2Type::realForwardInterleaved:
        // The set-up takes the signal in sample order (the library's real
        // transform does, with no split and join around it).
        realSetup->forwardSignal(a, c, d);
        // Raw forward and inverse together multiply the signal by 2n. For n = 8 that is 16, undone
        // by 0.5 here and 1/8 in the inverse. A packed spectrum has n/2 values per array, hence
        // the count.
        if (scale) {
            scaleBy(c, half, T(0.5));
            scaleBy(d, half, T(0.5));
        }
        break;
    case VLMDFT2Type::realInverseInterleaved:
        realSetup->inverseSignal(a, b, c);
        if (scale)
            scaleBy(c, n, inverseScale);
        break;
    case VLMDFT2Type::realForwardSplit:
        executeFFT(a, b, c, d);
        if (scale) {
            scaleBy(c, half, T(0.5));
            scaleBy(d, half, T(0.5));
        }
        break;
    case VLMDFT2Type::realInverseSplit:
        executeFFT(a, b, c, d);
        if (scale) {
            // The n samples come back split into n/2 even ones in c and n/2 odd ones in d, so each
            // array is scaled over half only.
            scaleBy(c, half, inverseScale);
            scaleBy(d, half, inverseScale);
        }
        break;
    }
}

template class VLMDFT<double>;
template class VLMDFT2<float>;
template class VLMDFT2<double>;
