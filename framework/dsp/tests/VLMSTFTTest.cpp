#include "framework/dsp/VLMSTFT.h"

#include "framework/dsp/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using vlm::testing::whiteNoise;

// Owns the per-channel spectra of one STFT and runs whole signals through it.
struct Spectra {
    std::vector<std::unique_ptr<VLMAudioBuffer<float>>> mag, phase;
    std::vector<VLMAudioBuffer<float>*> magPtr, phasePtr;
    Spectra(unsigned channels, unsigned bins) {
        for (unsigned c = 0; c < channels; ++c) {
            mag.push_back(std::make_unique<VLMAudioBuffer<float>>(2));
            phase.push_back(std::make_unique<VLMAudioBuffer<float>>(2));
            mag.back()->alloc(bins);
            phase.back()->alloc(bins);
            magPtr.push_back(mag.back().get());
            phasePtr.push_back(phase.back().get());
        }
    }
};

template <typename Modify>
std::vector<std::vector<float>> roundTrip(VLMSTFT& stft, const std::vector<std::vector<float>>& x,
                                          Modify modify) {
    const unsigned channels = unsigned(x.size()), block = stft.blockSize();
    Spectra spectra(channels, block);
    VLMAudioBuffer<float> in(channels), out(channels);
    in.alloc(block);
    out.alloc(block);
    std::vector<std::vector<float>> y(channels, std::vector<float>(x[0].size()));
    for (size_t pos = 0; pos + block <= x[0].size(); pos += block) {
        for (unsigned c = 0; c < channels; ++c)
            std::copy_n(x[c].begin() + pos, block, in.channels[c]);
        stft.forward(&in, 0, spectra.magPtr.data(), spectra.phasePtr.data());
        modify(spectra);
        stft.inverse(&out, 0, spectra.magPtr.data(), spectra.phasePtr.data(), true);
        for (unsigned c = 0; c < channels; ++c)
            std::copy_n(out.channels[c], block, y[c].begin() + pos);
    }
    return y;
}

void unchanged(Spectra&) {}

}  // namespace

TEST(VLMSTFT, SizesFollowTheFrameSize) {
    VLMSTFT stft(2, 1000);
    EXPECT_EQ(stft.fftSize(), 1024u);
    EXPECT_EQ(stft.blockSize(), 512u);
    EXPECT_EQ(stft.latency(), 256u);
}

// The spectra hold N/2 bins: the Nyquist bin of each zero-padded frame is
// dropped, which costs a band-limited signal about -60 dB of error (white noise
// would lose far more), so the check uses a sum of sines.
TEST(VLMSTFT, RoundTripReturnsTheInputScaledAndDelayedByAQuarterFrame) {
    VLMSTFT stft(2, 1000);
    std::vector<std::vector<float>> x(2, std::vector<float>(512 * 12));
    for (size_t i = 0; i < x[0].size(); ++i) {
        x[0][i] =
            float(0.4 * std::sin(0.05 * i) + 0.3 * std::sin(0.61 * i + 1) + 0.2 * std::sin(1.7 * i + 2));
        x[1][i] = float(0.8 * std::sin(0.013 * i + 0.5));
    }
    const auto y = roundTrip(stft, x, unchanged);
    const float gain = 0.8165f * 2 * 0.6097561f;  // 0.9957
    for (unsigned c = 0; c < 2; ++c)
        for (size_t i = 0; i < y[c].size(); ++i)
            ASSERT_NEAR(y[c][i], i >= 256 ? gain * x[c][i - 256] : 0.0f, 1e-3)
                << "channel " << c << " at " << i;
}

TEST(VLMSTFT, ConstantInputShowsTwiceItsValueInBinZero) {
    VLMSTFT stft(1, 256);
    Spectra spectra(1, 128);
    VLMAudioBuffer<float> in(1);
    in.alloc(128);
    for (unsigned i = 0; i < 128; ++i)
        in.channels[0][i] = 0.25f;
    for (int call = 0; call < 3; ++call)
        stft.forward(&in, 0, spectra.magPtr.data(), spectra.phasePtr.data());
    for (unsigned j = 0; j < 2; ++j) {
        EXPECT_NEAR(spectra.mag[0]->channels[j][0], 0.5f, 1e-6);
        for (unsigned k = 2; k < 128; k += 2)
            ASSERT_NEAR(spectra.mag[0]->channels[j][k], 0.0f, 1e-6) << k;
    }
}

TEST(VLMSTFT, SilencedSpectraGiveSilenceOnceTheTailsHavePassed) {
    VLMSTFT stft(1, 512);
    const auto y = roundTrip(stft, whiteNoise<float>(1, 256 * 10, 2), [](Spectra& s) {
        for (unsigned j = 0; j < 2; ++j)
            for (unsigned k = 0; k < 256; ++k)
                s.mag[0]->channels[j][k] = s.phase[0]->channels[j][k] = 0;
    });
    for (float v : y[0])
        EXPECT_EQ(v, 0.0f);
}

// A host reset forgets the earlier audio: the output equals a fresh instance's.
TEST(VLMSTFT, ResetEqualsAFreshInstance) {
    VLMSTFT used(2, 512), fresh(2, 512);
    // Spectral changes leave tails behind.
    auto scramble = [](Spectra& s) {
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned k = 0; k < 256; ++k)
                s.phase[c]->channels[0][k] += 0.7f * k;
    };
    roundTrip(used, whiteNoise<float>(2, 256 * 7, 3), scramble);
    used.reset();
    const auto x = whiteNoise<float>(2, 256 * 8, 4);
    const auto a = roundTrip(used, x, scramble), b = roundTrip(fresh, x, scramble);
    EXPECT_EQ(a, b);
}

// One spectrum at a time gives the hop calls' output bit for bit, however the
// channels' spectra interleave: here channel 1 runs a whole hop behind channel
// 0, and the spectra are changed between analysis and resynthesis. With the
// window off too, and after a reset in the middle of a hop.
TEST(VLMSTFT, OneSpectrumAtATimeEqualsWholeHops) {
    constexpr unsigned channels = 2, frameSize = 256, hop = frameSize / 4, bins = frameSize / 2;
    const auto x = whiteNoise<float>(channels, hop * 40, 5);
    auto scramble = [](float* phase, unsigned spectrum) {
        for (unsigned k = 0; k < bins; ++k)
            phase[k] += 0.3f * float(k % 7) + 0.1f * float(spectrum);
    };
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "window on" : "window off");
        // Whole hops: both spectra of a hop of every channel, then resynthesis.
        VLMSTFT hops(channels, frameSize);
        Spectra spectra(channels, bins);
        VLMAudioBuffer<float> in(channels), out(channels);
        in.alloc(2 * hop);
        out.alloc(2 * hop);
        std::vector<std::vector<float>> expected(channels, std::vector<float>(x[0].size()));
        for (size_t pos = 0; pos < x[0].size(); pos += 2 * hop) {
            for (unsigned c = 0; c < channels; ++c)
                std::copy_n(x[c].begin() + pos, 2 * hop, in.channels[c]);
            hops.forward(&in, 0, spectra.magPtr.data(), spectra.phasePtr.data());
            for (unsigned c = 0; c < channels; ++c)
                for (unsigned j = 0; j < 2; ++j)
                    scramble(spectra.phase[c]->channels[j], unsigned(pos / hop) + j);
            hops.inverse(&out, 0, spectra.magPtr.data(), spectra.phasePtr.data(), window);
            for (unsigned c = 0; c < channels; ++c)
                std::copy_n(out.channels[c], 2 * hop, expected[c].begin() + pos);
        }
        // One spectrum per call, channel 1 two spectra behind channel 0.
        VLMSTFT single(channels, frameSize);
        std::vector<float> mag(bins), phase(bins);
        std::vector<std::vector<float>> y(channels, std::vector<float>(x[0].size()));
        const unsigned spectraCount = unsigned(x[0].size() / hop);
        auto step = [&](unsigned c, unsigned s) {
            single.forwardSpectrum(c, x[c].data() + s * hop, mag.data(), phase.data());
            scramble(phase.data(), s);
            single.inverseSpectrum(c, mag.data(), phase.data(), window, y[c].data() + s * hop);
        };
        for (unsigned s = 0; s < spectraCount + 2; ++s) {
            if (s < spectraCount)
                step(0, s);
            if (s >= 2)
                step(1, s - 2);
        }
        EXPECT_EQ(y, expected);

        // A reset between the spectra of a hop starts both ways afresh.
        hops.reset();
        single.reset();
        single.forwardSpectrum(0, x[0].data(), mag.data(), phase.data());
        single.reset();
        for (unsigned c = 0; c < channels; ++c)
            std::copy_n(x[c].begin(), 2 * hop, in.channels[c]);
        hops.forward(&in, 0, spectra.magPtr.data(), spectra.phasePtr.data());
        hops.inverse(&out, 0, spectra.magPtr.data(), spectra.phasePtr.data(), window);
        for (unsigned c = 0; c < channels; ++c)
            for (unsigned j = 0; j < 2; ++j) {
                single.forwardSpectrum(c, x[c].data() + j * hop, mag.data(), phase.data());
                single.inverseSpectrum(c, mag.data(), phase.data(), window, y[c].data());
                EXPECT_TRUE(std::equal(y[c].begin(), y[c].begin() + hop, out.channels[c] + j * hop))
                    << "channel " << c << ", spectrum " << j;
            }
    }
}

// A spectrum passed on without the transforms sounds as its unchanged
// analysis and resynthesis would, within float rounding: white noise (whose
// Nyquist bin, dropped by the spectra, is far from negligible) through every
// frame size the lanes of the pass treat differently, with and without the
// window, passed spectra mixed with transformed ones (halved on every fifth
// spectrum), so the overlap and the tails carry across the two ways.
TEST(VLMSTFT, PassedSpectraEqualUnchangedTransformedOnes) {
    for (const unsigned frameSize : {16u, 32u, 256u, 4096u})
        for (const bool window : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "N " << frameSize << (window ? ", window on" : ", window off"));
            const unsigned hop = frameSize / 4, bins = frameSize / 2;
            const auto x = whiteNoise<float>(1, hop * 60, 7)[0];
            VLMSTFT transformed(1, frameSize), passed(1, frameSize);
            std::vector<float> mag(bins), phase(bins), expected(hop), y(hop);
            float largest = 0;
            for (unsigned s = 0; s < 60; ++s) {
                const bool halve = s % 5 == 4;
                transformed.forwardSpectrum(0, x.data() + s * hop, mag.data(), phase.data());
                if (halve)
                    for (float& m : mag)
                        m *= 0.5f;
                transformed.inverseSpectrum(0, mag.data(), phase.data(), window, expected.data());
                passed.takeInput(0, x.data() + s * hop);
                if (halve || s % 3 == 0) {
                    passed.analyse(0, mag.data(), phase.data());
                    if (halve)
                        for (float& m : mag)
                            m *= 0.5f;
                    passed.inverseSpectrum(0, mag.data(), phase.data(), window, y.data());
                } else {
                    passed.passSpectrum(0, window, y.data());
                }
                for (unsigned k = 0; k < hop; ++k) {
                    ASSERT_NEAR(y[k], expected[k], 2e-6f) << "spectrum " << s << " sample " << k;
                    largest = std::max(largest, std::fabs(expected[k]));
                }
            }
            EXPECT_GT(largest, 0.3f);  // the comparison saw the signal
        }
}

// The polar spectra against a DFT in double precision: magnitudes 4/N |X[k]|
// and phases atan2(Im, Re) in every quadrant and on the axes (a constant,
// its negation and a cosine at a bin's centre put bins on the real axis, a
// sine on the imaginary one), wherever the bin is not negligible.
TEST(VLMFFT, PolarSpectraMatchADoublePrecisionDFT) {
    constexpr unsigned N = 64;
    const auto noise = whiteNoise<float>(1, N, 9)[0];
    struct Case {
        const char* name;
        std::vector<float> x;
    };
    std::vector<Case> cases = {{"noise", noise},
                               {"constant", std::vector<float>(N, 0.5f)},
                               {"negative constant", std::vector<float>(N, -0.5f)},
                               {"cosine", {}},
                               {"sine", {}}};
    for (unsigned n = 0; n < N; ++n) {
        cases[3].x.push_back(float(std::cos(2 * M_PI * 5 * n / N)));
        cases[4].x.push_back(float(std::sin(2 * M_PI * 5 * n / N)));
    }
    VLMFFT<float> fft(N);
    std::vector<float> mag(N / 2), phase(N / 2);
    for (const Case& c : cases) {
        fft.forwardPolar(c.x.data(), mag.data(), phase.data());
        for (unsigned k = 0; k < N / 2; ++k) {
            double re = 0, im = 0;
            for (unsigned n = 0; n < N; ++n) {
                re += c.x[n] * std::cos(2 * M_PI * k * n / N);
                im -= c.x[n] * std::sin(2 * M_PI * k * n / N);
            }
            const double magnitude = 4.0 / N * std::hypot(re, im);
            ASSERT_NEAR(mag[k], magnitude, 1e-5) << c.name << " bin " << k;
            if (magnitude < 1e-4)
                continue;
            const double difference = std::remainder(phase[k] - std::atan2(im, re), 2 * M_PI);
            ASSERT_NEAR(difference, 0.0, 2e-6) << c.name << " bin " << k;
            ASSERT_LE(std::fabs(phase[k]), float(M_PI)) << c.name << " bin " << k;
        }
    }
}

// Resynthesis from polar spectra against a sum of cosines in double
// precision (x[n] = 0.5 sum mag_k cos(2 pi k n / N + phase_k) without bin 0),
// with phases on the quadrant boundaries, across several turns and far out.
TEST(VLMFFT, PolarResynthesisMatchesASumOfCosines) {
    constexpr unsigned N = 64;
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> magnitude(0.0f, 1.0f), turns(-3.0f, 3.0f);
    const float special[] = {0.0f,          float(M_PI_2),     float(-M_PI_2), float(M_PI), float(-M_PI),
                             float(M_PI_4), float(3 * M_PI_4), 100.0f,         -1000.5f,    12345.6f};
    std::vector<float> mag(N / 2), phase(N / 2), time(N);
    for (int round = 0; round < 20; ++round) {
        mag[0] = phase[0] = 0;
        for (unsigned k = 1; k < N / 2; ++k) {
            mag[k] = magnitude(gen);
            phase[k] = k < 11 && round == 0 ? special[k - 1] : float(2 * M_PI) * turns(gen);
        }
        VLMFFT<float> fft(N);
        fft.inversePolar(mag.data(), phase.data(), time.data());
        for (unsigned n = 0; n < N; ++n) {
            double expected = 0;
            for (unsigned k = 1; k < N / 2; ++k)
                expected += 0.5 * mag[k] * std::cos(2 * M_PI * k * n / N + double(phase[k]));
            ASSERT_NEAR(time[n], expected, 1e-5) << "round " << round << " sample " << n;
        }
    }
}
