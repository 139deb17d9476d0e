#include "platform/vdsp/complex_vector.h"

namespace vlm::vdsp {

template <class T>
void complexMultiplyAdd(const T* aRe, const T* aIm, const T* bRe, const T* bIm, const T* cRe, const T* cIm, T* outRe,
    T* outIm, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i) {
        const T re = cRe[i] + (aRe[i] * bRe[i] - aIm[i] * bIm[i]);
        const T im = cIm[i] + (aRe[i] * bIm[i] + aIm[i] * bRe[i]);
        outRe[i] = re;
        outIm[i] = im;
    }
}

template void complexMultiplyAdd<float>(const float*, const float*, const float*, const float*, const float*,
    const float*, float*, float*, std::size_t) noexcept;
template void complexMultiplyAdd<double>(const double*, const double*, const double*, const double*, const double*,
    const double*, double*, double*, std::size_t) noexcept;

}  // namespace vlm::vdsp
