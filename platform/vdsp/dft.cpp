#include "platform/vdsp/dft.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <type_traits>
#include <vector>

#if VLM_HAVE_FFTW
#include <fftw3.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vlm::vdsp {

template <typename T>
class DFTEngine {
public:
    virtual ~DFTEngine() = default;
    virtual void execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept = 0;
};

FFTBackend defaultFFTBackend() noexcept {
#if VLM_HAVE_FFTW
    return FFTBackend::fftw;
#else
    return FFTBackend::own;
#endif
}

bool fftBackendAvailable(FFTBackend backend) noexcept {
    switch (backend) {
    case FFTBackend::own:
        return true;
    case FFTBackend::fftw:
        return VLM_HAVE_FFTW != 0;
    }
    return false;
}

bool isPowerOfTwo(unsigned n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

unsigned log2OfPowerOfTwo(unsigned n) noexcept {
    unsigned k = 0;
    while ((1u << k) < n)
        ++k;
    return k;
}

unsigned nextPowerOfTwo(unsigned n) noexcept {
    unsigned p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

namespace {

// The complex transforms also on split arrays of the set-ups' layout.
template <typename T>
class ComplexDFTEngine : public DFTEngine<T> {
public:
    virtual void executeSplit(const T* in, T* out) noexcept = 0;
};

// The real transforms of n points also on the signal in sample order.
template <typename T>
class RealDFTEngine : public DFTEngine<T> {
public:
    virtual void forwardSignal(const T* signal, T* outReal, T* outImag) noexcept = 0;
    virtual void inverseSignal(const T* inReal, const T* inImag, T* signal) noexcept = 0;
};

// ---------------------------------------------------------------------------
// Own radix-2 transforms: the fallback back end and the reference the tests
// hold the Fourier library to. Twiddles are computed in double precision.

template <typename T>
class OwnComplexFFT final : public ComplexDFTEngine<T> {
public:
    OwnComplexFFT(unsigned n, DFTDirection direction)
        : n_(n),
          stride_(splitStride<T>(n)),
          sign_(direction == DFTDirection::forward ? T(-1) : T(1)),
          bitReversed_(n),
          cosTable_(n / 2),
          sinTable_(n / 2),
          re_(n),
          im_(n) {
        const unsigned bits = log2OfPowerOfTwo(n);
        for (unsigned i = 0; i < n; ++i) {
            unsigned r = 0;
            for (unsigned b = 0; b < bits; ++b)
                if (i & (1u << b))
                    r |= 1u << (bits - 1 - b);
            bitReversed_[i] = r;
        }
        for (unsigned k = 0; k < n / 2; ++k) {
            const double angle = 2.0 * std::numbers::pi * double(k) / double(n);
            cosTable_[k] = T(std::cos(angle));
            sinTable_[k] = T(std::sin(angle));
        }
    }

    void execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept override {
        for (unsigned i = 0; i < n_; ++i) {
            re_[bitReversed_[i]] = inReal[i];
            im_[bitReversed_[i]] = inImag[i];
        }
        for (unsigned len = 2; len <= n_; len <<= 1) {
            const unsigned half = len / 2;
            const unsigned step = n_ / len;
            for (unsigned start = 0; start < n_; start += len) {
                for (unsigned j = 0; j < half; ++j) {
                    const T wr = cosTable_[j * step];
                    const T wi = sign_ * sinTable_[j * step];
                    const unsigned a = start + j, b = a + half;
                    const T tr = wr * re_[b] - wi * im_[b];
                    const T ti = wr * im_[b] + wi * re_[b];
                    re_[b] = re_[a] - tr;
                    im_[b] = im_[a] - ti;
                    re_[a] += tr;
                    im_[a] += ti;
                }
            }
        }
        std::memcpy(outReal, re_.data(), n_ * sizeof(T));
        std::memcpy(outImag, im_.data(), n_ * sizeof(T));
    }

    void executeSplit(const T* in, T* out) noexcept override {
        execute(in, in + stride_, out, out + stride_);
    }

private:
    unsigned n_;
    size_t stride_;
    T sign_;
    std::vector<unsigned> bitReversed_;
    std::vector<T> cosTable_, sinTable_;
    std::vector<T> re_, im_;
};

// Real transform of n points through a complex one of n/2 points: the even
// samples are the real and the odd samples the imaginary input.
template <typename T>
class OwnRealFFT final : public RealDFTEngine<T> {
public:
    OwnRealFFT(unsigned n, DFTDirection direction)
        : half_(n / 2),
          direction_(direction),
          complex_(n / 2, direction),
          cosTable_(n / 2),
          sinTable_(n / 2),
          re_(n / 2),
          im_(n / 2),
          split_(n) {
        for (unsigned k = 0; k < half_; ++k) {
            const double angle = 2.0 * std::numbers::pi * double(k) / double(n);
            cosTable_[k] = T(std::cos(angle));
            sinTable_[k] = T(std::sin(angle));
        }
    }

    void execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept override {
        if (direction_ == DFTDirection::forward)
            forward(inReal, inImag, outReal, outImag);
        else
            inverse(inReal, inImag, outReal, outImag);
    }

    // The even and odd samples go through split_.
    void forwardSignal(const T* signal, T* outReal, T* outImag) noexcept override {
        for (unsigned i = 0; i < half_; ++i) {
            split_[i] = signal[2 * i];
            split_[half_ + i] = signal[2 * i + 1];
        }
        execute(split_.data(), split_.data() + half_, outReal, outImag);
    }
    void inverseSignal(const T* inReal, const T* inImag, T* signal) noexcept override {
        execute(inReal, inImag, split_.data(), split_.data() + half_);
        for (unsigned i = 0; i < half_; ++i) {
            signal[2 * i] = split_[i];
            signal[2 * i + 1] = split_[half_ + i];
        }
    }

private:
    // 2X[k] = (Z[k] + conj Z[N-k]) - i W^k (Z[k] - conj Z[N-k]), W = e^(-2 pi i / n)
    void forward(const T* even, const T* odd, T* outReal, T* outImag) noexcept {
        const unsigned N = half_;
        complex_.execute(even, odd, re_.data(), im_.data());
        outReal[0] = T(2) * (re_[0] + im_[0]);
        outImag[0] = T(2) * (re_[0] - im_[0]);
        for (unsigned k = 1; k < N; ++k) {
            const T ar = re_[k], ai = im_[k];
            const T br = re_[N - k], bi = -im_[N - k];
            const T dr = ar - br, di = ai - bi;
            const T c = cosTable_[k], s = sinTable_[k];
            outReal[k] = (ar + br) + (-s * dr + c * di);
            outImag[k] = (ai + bi) + (-s * di - c * dr);
        }
    }

    // 2Z[k] = (Y[k] + conj Y[N-k]) + i W^-k (Y[k] - conj Y[N-k]); its unscaled
    // inverse is n times the interleaved signal.
    void inverse(const T* packedReal, const T* packedImag, T* even, T* odd) noexcept {
        const unsigned N = half_;
        re_[0] = packedReal[0] + packedImag[0];
        im_[0] = packedReal[0] - packedImag[0];
        for (unsigned k = 1; k < N; ++k) {
            const T ar = packedReal[k], ai = packedImag[k];
            const T br = packedReal[N - k], bi = -packedImag[N - k];
            const T dr = ar - br, di = ai - bi;
            const T c = cosTable_[k], s = sinTable_[k];
            re_[k] = (ar + br) + (-s * dr - c * di);
            im_[k] = (ai + bi) + (c * dr - s * di);
        }
        complex_.execute(re_.data(), im_.data(), even, odd);
    }

    unsigned half_;
    DFTDirection direction_;
    OwnComplexFFT<T> complex_;
    std::vector<T> cosTable_, sinTable_;
    std::vector<T> re_, im_;
    std::vector<T> split_;  // the signal's even, then its odd samples
};

#if VLM_HAVE_FFTW
// ---------------------------------------------------------------------------
// FFTW back end. Plans are made with FFTW_ESTIMATE, which picks the same
// algorithm on every run (no timing, no wisdom). Planning and destroying plans
// is not thread-safe in FFTW: its planner keeps process-wide state in the
// shared library. Every plug-in module links its own copy of this file, so a
// mutex here would only order the plans of one module, and two plug-ins
// planning at once in one host would still corrupt the planner. FFTW's own
// planner lock lives in the shared library, the same for every module in the
// process; it is switched on before the first plan. Executing a plan is
// thread-safe and lock-free, also on other arrays than it was made on.
//
// Plans are shared. FFTW runs a plan on any arrays (its new-array execute
// functions) that are aligned as the arrays it was made on, in place or out of
// place as they were and, for split arrays, with the same distance from real to
// imaginary part. So every set-up keeps its arrays in one fixed layout (split
// arrays in the layout of dft.h, a real set-up's from the library's
// allocator), and one plan per precision, shape and size serves every
// set-up of this module: the first set-up that needs it makes it, and it stays
// until the module is unloaded (or its last set-up is gone, if later).

void makePlannerThreadSafe() {
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
    });
}

template <typename T>
struct Fftw;

template <>
struct Fftw<double> {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static void* alloc(size_t bytes) { return fftw_malloc(bytes); }
    static void free(void* p) { fftw_free(p); }
    static Plan splitPlan(unsigned n, double* ri, double* ii, double* ro, double* io) {
        fftw_iodim dim{int(n), 1, 1};
        return fftw_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ro, io, FFTW_ESTIMATE);
    }
    static Plan r2c(unsigned n, double* in, Complex* out) {
        return fftw_plan_dft_r2c_1d(int(n), in, out, FFTW_ESTIMATE);
    }
    static Plan c2r(unsigned n, Complex* in, double* out) {
        return fftw_plan_dft_c2r_1d(int(n), in, out, FFTW_ESTIMATE);
    }
    static void split(Plan p, double* ri, double* ii, double* ro, double* io) {
        fftw_execute_split_dft(p, ri, ii, ro, io);
    }
    static void r2c(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
    static void c2r(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};

template <>
struct Fftw<float> {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static void* alloc(size_t bytes) { return fftwf_malloc(bytes); }
    static void free(void* p) { fftwf_free(p); }
    static Plan splitPlan(unsigned n, float* ri, float* ii, float* ro, float* io) {
        fftwf_iodim dim{int(n), 1, 1};
        return fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ro, io, FFTW_ESTIMATE);
    }
    static Plan r2c(unsigned n, float* in, Complex* out) {
        return fftwf_plan_dft_r2c_1d(int(n), in, out, FFTW_ESTIMATE);
    }
    static Plan c2r(unsigned n, Complex* in, float* out) {
        return fftwf_plan_dft_c2r_1d(int(n), in, out, FFTW_ESTIMATE);
    }
    static void split(Plan p, float* ri, float* ii, float* ro, float* io) {
        fftwf_execute_split_dft(p, ri, ii, ro, io);
    }
    static void r2c(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
    static void c2r(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

// Aligned array from the library's allocator (so plans may use SIMD).
template <typename T, typename E>
class FftwArray {
public:
    explicit FftwArray(size_t count) : data_(static_cast<E*>(Fftw<T>::alloc(count * sizeof(E)))) {
        if (!data_)
            throw std::bad_alloc();
        std::memset(static_cast<void*>(data_), 0, count * sizeof(E));
    }
    ~FftwArray() { Fftw<T>::free(data_); }
    FftwArray(const FftwArray&) = delete;
    FftwArray& operator=(const FftwArray&) = delete;
    E* get() const noexcept { return data_; }

private:
    E* data_;
};

// Split plans are made on arrays of the set-ups' layout (dft.h), whose
// alignment is at least the library's, so they run on any such arrays.
static_assert(kSplitAlignment % 32 == 0);

// The split plan computes the forward transform; the inverse is the forward
// with real and imaginary parts exchanged on both sides, which is a plan of
// its own: one made on the exchanged parts, whose imaginary part lies before
// the real part.
enum class PlanShape { split, splitExchanged, realForward, realInverse };

template <typename T>
class FftwPlan {
public:
    using Complex = typename Fftw<T>::Complex;

    // Plans on arrays of the set-ups' layout, out of place as they run it.
    FftwPlan(PlanShape shape, unsigned n) {
        makePlannerThreadSafe();
        if (shape == PlanShape::split || shape == PlanShape::splitExchanged) {
            const size_t stride = splitStride<T>(n);
            AlignedArray<T> in(2 * stride), out(2 * stride);
            const size_t re = shape == PlanShape::split ? 0 : stride;
            const size_t im = stride - re;
            plan_ = Fftw<T>::splitPlan(n, in.data() + re, in.data() + im, out.data() + re, out.data() + im);
        } else {
            FftwArray<T, T> signal(n);
            FftwArray<T, Complex> spectrum(n / 2 + 1);
            plan_ = shape == PlanShape::realForward ? Fftw<T>::r2c(n, signal.get(), spectrum.get())
                                                    : Fftw<T>::c2r(n, spectrum.get(), signal.get());
        }
        if (!plan_)
            throw std::runtime_error("FFTW could not plan the transform");
    }
    ~FftwPlan() { Fftw<T>::destroy(plan_); }
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    void split(T* ri, T* ii, T* ro, T* io) const noexcept { Fftw<T>::split(plan_, ri, ii, ro, io); }
    void forward(T* signal, Complex* spectrum) const noexcept { Fftw<T>::r2c(plan_, signal, spectrum); }
    void inverse(Complex* spectrum, T* signal) const noexcept { Fftw<T>::c2r(plan_, spectrum, signal); }

private:
    typename Fftw<T>::Plan plan_ = nullptr;
};

// This module's plan of a shape and size, made on first use. Set-up time only.
template <typename T>
std::shared_ptr<const FftwPlan<T>> sharedPlan(PlanShape shape, unsigned n) {
    struct Entry {
        PlanShape shape;
        unsigned n;
        std::shared_ptr<const FftwPlan<T>> plan;
    };
    static std::mutex mutex;
    static std::vector<Entry> plans;
    const std::lock_guard lock(mutex);
    for (const Entry& e : plans)
        if (e.shape == shape && e.n == n)
            return e.plan;
    auto plan = std::make_shared<const FftwPlan<T>>(shape, n);
    plans.push_back({shape, n, plan});
    return plan;
}

// `execute` copies the caller's arrays into split arrays of its own and back;
// a set-up made without them runs on split arrays of the layout only.
template <typename T>
class FftwComplex final : public ComplexDFTEngine<T> {
public:
    FftwComplex(unsigned n, DFTDirection direction, bool copies)
        : n_(n),
          stride_(splitStride<T>(n)),
          forward_(direction == DFTDirection::forward),
          in_(copies ? 2 * stride_ : 0),
          out_(copies ? 2 * stride_ : 0),
          plan_(sharedPlan<T>(forward_ ? PlanShape::split : PlanShape::splitExchanged, n)) {}

    void execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept override {
        std::memcpy(in_.data(), inReal, n_ * sizeof(T));
        std::memcpy(in_.data() + stride_, inImag, n_ * sizeof(T));
        executeSplit(in_.data(), out_.data());
        std::memcpy(outReal, out_.data(), n_ * sizeof(T));
        std::memcpy(outImag, out_.data() + stride_, n_ * sizeof(T));
    }

    void executeSplit(const T* in, T* out) noexcept override {
        // The library reads but does not write the input of an out-of-place complex plan.
        T* re = const_cast<T*>(in);
        if (forward_)
            plan_->split(re, re + stride_, out, out + stride_);
        else
            plan_->split(re + stride_, re, out + stride_, out);
    }

private:
    unsigned n_;
    size_t stride_;
    bool forward_;
    AlignedArray<T> in_, out_;
    std::shared_ptr<const FftwPlan<T>> plan_;
};

// The library's half spectrum (re, im pairs) and the split arrays: re[k] =
// 2 pairs[2k], im[k] = 2 pairs[2k + 1] and back, for k < count. Doubling is
// exact, so every version gives the same values.
template <typename T>
void splitTwice(const T* pairs, T* re, T* im, unsigned count, unsigned from = 0) noexcept {
    for (unsigned k = from; k < count; ++k) {
        re[k] = T(2) * pairs[2 * k];
        im[k] = T(2) * pairs[2 * k + 1];
    }
}

template <typename T>
void interleave(const T* re, const T* im, T* pairs, unsigned count, unsigned from = 0) noexcept {
    for (unsigned k = from; k < count; ++k) {
        pairs[2 * k] = re[k];
        pairs[2 * k + 1] = im[k];
    }
}

#if defined(__x86_64__)
// Eight pairs at a time in single precision.
__attribute__((target("avx2"))) void splitTwiceAVX2(const float* pairs, float* re, float* im,
                                                    unsigned count) noexcept {
    const __m256 two = _mm256_set1_ps(2.0f);
    unsigned k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 a = _mm256_loadu_ps(pairs + 2 * k), b = _mm256_loadu_ps(pairs + 2 * k + 8);
        // Per 128-bit half: a0 a2 b0 b2 (real parts) and a1 a3 b1 b3; the
        // 64-bit permute puts them in order.
        const __m256 evens = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 odds = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 r = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(evens), 0xD8));
        const __m256 i = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odds), 0xD8));
        _mm256_storeu_ps(re + k, _mm256_mul_ps(two, r));
        _mm256_storeu_ps(im + k, _mm256_mul_ps(two, i));
    }
    _mm256_zeroupper();  // before the plain loop
    splitTwice(pairs, re, im, count, k);
}

__attribute__((target("avx2"))) void interleaveAVX2(const float* re, const float* im, float* pairs,
                                                    unsigned count) noexcept {
    unsigned k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 r = _mm256_loadu_ps(re + k), i = _mm256_loadu_ps(im + k);
        const __m256 lo = _mm256_unpacklo_ps(r, i), hi = _mm256_unpackhi_ps(r, i);
        _mm256_storeu_ps(pairs + 2 * k, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(pairs + 2 * k + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    _mm256_zeroupper();  // before the plain loop
    interleave(re, im, pairs, count, k);
}
#endif

template <typename T>
void splitTwiceFast(const T* pairs, T* re, T* im, unsigned count) noexcept {
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, float>) {
        if (__builtin_cpu_supports("avx2")) {
            splitTwiceAVX2(pairs, re, im, count);
            return;
        }
    }
#endif
    splitTwice(pairs, re, im, count);
}

template <typename T>
void interleaveFast(const T* re, const T* im, T* pairs, unsigned count) noexcept {
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, float>) {
        if (__builtin_cpu_supports("avx2")) {
            interleaveAVX2(re, im, pairs, count);
            return;
        }
    }
#endif
    interleave(re, im, pairs, count);
}

template <typename T>
class FftwReal final : public RealDFTEngine<T> {
public:
    using Complex = typename Fftw<T>::Complex;

    FftwReal(unsigned n, DFTDirection direction)
        : n_(n),
          direction_(direction),
          signal_(n),
          spectrum_(n / 2 + 1),
          plan_(sharedPlan<T>(
              direction == DFTDirection::forward ? PlanShape::realForward : PlanShape::realInverse, n)) {}

    void execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept override {
        const unsigned half = n_ / 2;
        T* signal = signal_.get();
        if (direction_ == DFTDirection::forward) {
            interleaveFast(inReal, inImag, signal, half);
            plan_->forward(signal, spectrum_.get());
            unpack(outReal, outImag);
        } else {
            pack(inReal, inImag);
            plan_->inverse(spectrum_.get(), signal);
            for (unsigned i = 0; i < half; ++i) {
                outReal[i] = signal[2 * i];
                outImag[i] = signal[2 * i + 1];
            }
        }
    }

    // The library's real transforms take the signal in sample order: no split.
    void forwardSignal(const T* signal, T* outReal, T* outImag) noexcept override {
        std::memcpy(signal_.get(), signal, n_ * sizeof(T));
        plan_->forward(signal_.get(), spectrum_.get());
        unpack(outReal, outImag);
    }
    void inverseSignal(const T* inReal, const T* inImag, T* signal) noexcept override {
        pack(inReal, inImag);
        plan_->inverse(spectrum_.get(), signal_.get());
        std::memcpy(signal, signal_.get(), n_ * sizeof(T));
    }

private:
    // Packed: the real DC in re[0], the real Nyquist in im[0].
    void unpack(T* outReal, T* outImag) const noexcept {
        const unsigned half = n_ / 2;
        const Complex* spectrum = spectrum_.get();
        splitTwiceFast(&spectrum[0][0], outReal, outImag, half);
        outImag[0] = T(2) * spectrum[half][0];
    }
    void pack(const T* inReal, const T* inImag) noexcept {
        const unsigned half = n_ / 2;
        Complex* spectrum = spectrum_.get();
        interleaveFast(inReal, inImag, &spectrum[0][0], half);
        spectrum[0][1] = 0;
        spectrum[half][0] = inImag[0];
        spectrum[half][1] = 0;
    }

    unsigned n_;
    DFTDirection direction_;
    FftwArray<T, T> signal_;
    FftwArray<T, Complex> spectrum_;
    std::shared_ptr<const FftwPlan<T>> plan_;
};
#endif

template <typename T>
std::unique_ptr<ComplexDFTEngine<T>> makeComplex(unsigned n, DFTDirection direction, FFTBackend backend,
                                                 bool copies) {
    if (n < 2 || !isPowerOfTwo(n))
        throw std::invalid_argument("complex DFT size must be a power of two >= 2");
    switch (backend) {
    case FFTBackend::own:
        return std::make_unique<OwnComplexFFT<T>>(n, direction);
    case FFTBackend::fftw:
#if VLM_HAVE_FFTW
        return std::make_unique<FftwComplex<T>>(n, direction, copies);
#else
        break;
#endif
    }
    throw std::invalid_argument("Fourier back end not built");
}

template <typename T>
std::unique_ptr<RealDFTEngine<T>> makeReal(unsigned n, DFTDirection direction, FFTBackend backend) {
    if (n < 4 || !isPowerOfTwo(n))
        throw std::invalid_argument("real DFT size must be a power of two >= 4");
    switch (backend) {
    case FFTBackend::own:
        return std::make_unique<OwnRealFFT<T>>(n, direction);
    case FFTBackend::fftw:
#if VLM_HAVE_FFTW
        return std::make_unique<FftwReal<T>>(n, direction);
#else
        break;
#endif
    }
    throw std::invalid_argument("Fourier back end not built");
}

}  // namespace

template <typename T, DFTKind Kind>
DFTSetup<T, Kind>::DFTSetup(unsigned n, DFTDirection direction, FFTBackend backend)
    : n_(n), direction_(direction) {
    if constexpr (Kind == DFTKind::real)
        engine_ = makeReal<T>(n, direction, backend);
    else
        engine_ = makeComplex<T>(n, direction, backend, Kind == DFTKind::complex);
}

template <typename T, DFTKind Kind>
DFTSetup<T, Kind>::~DFTSetup() = default;

template <typename T, DFTKind Kind>
void DFTSetup<T, Kind>::execute(const T* inReal, const T* inImag, T* outReal, T* outImag) noexcept
    requires(Kind != DFTKind::complexSplit) {
    engine_->execute(inReal, inImag, outReal, outImag);
}

template <typename T, DFTKind Kind>
void DFTSetup<T, Kind>::executeSplit(const T* in, T* out) noexcept requires(Kind != DFTKind::real) {
    static_cast<ComplexDFTEngine<T>*>(engine_.get())->executeSplit(in, out);
}

template <typename T, DFTKind Kind>
void DFTSetup<T, Kind>::forwardSignal(const T* signal, T* outReal, T* outImag) noexcept
    requires(Kind == DFTKind::real) {
    static_cast<RealDFTEngine<T>*>(engine_.get())->forwardSignal(signal, outReal, outImag);
}

template <typename T, DFTKind Kind>
void DFTSetup<T, Kind>::inverseSignal(const T* inReal, const T* inImag, T* signal) noexcept
    requires(Kind == DFTKind::real) {
    static_cast<RealDFTEngine<T>*>(engine_.get())->inverseSignal(inReal, inImag, signal);
}

template class DFTSetup<float, DFTKind::complex>;
template class DFTSetup<double, DFTKind::complex>;
template class DFTSetup<float, DFTKind::real>;
template class DFTSetup<double, DFTKind::real>;
template class DFTSetup<float, DFTKind::complexSplit>;
template class DFTSetup<double, DFTKind::complexSplit>;

}  // namespace vlm::vdsp
