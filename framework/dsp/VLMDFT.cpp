#include "framework/dsp/VLMDFT.h"

#include <algorithm>
#include <cstring>

using vlm::vdsp::DFTDirection;

template <typename T>
VLMDFT<T>::VLMDFT(unsigned n_, bool forward_)
    : forward(forward_),
      n(n_),
      setup(n_, forward_ ? DFTDirection::forward : DFTDirection::inverse),
      inRe(n_),
      inIm(n_),
      outRe(n_),
      outIm(n_) {}

template <typename T>
void VLMDFT<T>::process(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept {
    if (inReal)
        std::copy(inReal, inReal + n, inRe.begin());
    else
        std::fill(inRe.begin(), inRe.end(), T(0));
    if (inImag)
        std::copy(inImag, inImag + n, inIm.begin());
    else
        std::fill(inIm.begin(), inIm.end(), T(0));
    setup.execute(inRe.data(), inIm.data(), outRe.data(), outIm.data());
    const T factor = forward ? T(1) : T(1) / T(n);
    if (outReal)
        for (unsigned i = 0; i < n; ++i)
            outReal[i] = outRe[i] * factor;
    if (outImag)
        for (unsigned i = 0; i < n; ++i)
            outImag[i] = outIm[i] * factor;
}

template <typename T>
VLMDFT2<T>::VLMDFT2(unsigned n_, VLMDFT2Type type_)
    : kind(type_), forward(static_cast<unsigned>(type_) % 2 == 0), n(n_), half(n_ / 2) {
    const auto value = static_cast<unsigned>(type_);
    if (value > 7)
        return;
    const DFTDirection dir = forward ? DFTDirection::forward : DFTDirection::inverse;
    if (value <= 3)
        complexSetup = std::make_unique<vlm::vdsp::ComplexDFT<T>>(n, dir);
    else
        realSetup = std::make_unique<vlm::vdsp::RealDFT<T>>(n, dir);
    for (auto& w : work)
        w.assign(n, T(0));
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
    for (unsigned i = 0; i < count; ++i)
        v[i] *= factor;
}
}  // namespace

template <typename T>
void VLMDFT2<T>::process(T* a, T* b, T* c, T* d) noexcept {
    const T inverseScale = T(1) / T(n);
    T* zeros = work[0].data();  // never written: the imaginary input of type 0
    switch (kind) {
    case VLMDFT2Type::complexForwardOfReal:
        executeFFT(a, zeros, c, d);
        break;
    case VLMDFT2Type::complexInverseRealPart:
        executeFFT(a, b, c, work[1].data());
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
            scaleBy(c, half, inverseScale);
            scaleBy(d, half, inverseScale);
        }
        break;
    }
}

template class VLMDFT<double>;
template class VLMDFT2<float>;
template class VLMDFT2<double>;
