#include "hosts/VLMAudioFile.h"

#include "hosts/VLMAAXHost.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace vlm::host {

AudioData ReadAudioFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw AAXHostError("cannot read " + path + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.channels > 8 || info.frames < 0 || info.samplerate <= 0) {
        sf_close(file);
        throw AAXHostError(path + ": unsupported audio layout");
    }
    std::vector<float> interleaved(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    AudioData audio;
    audio.sampleRate = info.samplerate;
    audio.channels.assign(std::size_t(info.channels), std::vector<float>(std::size_t(read)));
    for (sf_count_t i = 0; i < read; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[std::size_t(c)][std::size_t(i)] = interleaved[std::size_t(i) * std::size_t(info.channels) + std::size_t(c)];
    return audio;
}

void WriteFloatWav(const std::string& path, const AudioData& audio) {
    SF_INFO info{};
    info.samplerate = int(audio.sampleRate);
    info.channels = int(audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string partial = path + ".partial";
    SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (!file) throw AAXHostError("cannot write " + path + ": " + sf_strerror(nullptr));
    // Only matters for integer formats: clip instead of wrapping around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::size_t frames = audio.frames();
    std::vector<float> interleaved(frames * audio.channels.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            interleaved[i * audio.channels.size() + c] = audio.channels[c][i];
    const sf_count_t written = sf_writef_float(file, interleaved.data(), sf_count_t(frames));
    const int closed = sf_close(file);
    if (written != sf_count_t(frames) || closed != 0 || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw AAXHostError("cannot write " + path);
    }
}

AudioData GenerateTestSignal(double sampleRate, unsigned channels, double seconds) {
    constexpr double kBeat = 0.5;  // 120 BPM
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // MIDI notes: a four-chord progression, two bars each, and a melody of
    // eighth notes over it.
    static const int kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    static const int kMelody[16] = {72, 74, 76, 79, 76, 74, 72, 69, 71, 72, 74, 71, 67, 69, 71, 74};
    auto hz = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };

    const std::size_t frames = std::size_t(std::llround(seconds * sampleRate));
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(std::max(channels, 1u), std::vector<float>(frames));
    uint32_t noise = 0x12345678u;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        const int bar = int(t / (4 * kBeat));
        const double inBeat = std::fmod(t, kBeat);
        const double inEighth = std::fmod(t, kBeat / 2);

        double pad = 0.0;
        const double chordAttack = std::min(1.0, std::fmod(t, 4 * kBeat) / 0.05);
        for (int note : kChords[bar % 4]) pad += std::sin(kTwoPi * hz(note) * t) + 0.3 * std::sin(2 * kTwoPi * hz(note) * t);
        pad *= 0.06 * chordAttack;

        const int step = int(t / (kBeat / 2)) % 16;
        const double melody = 0.22 * std::exp(-inEighth * 12.0) * std::sin(kTwoPi * hz(kMelody[step]) * t);
        const double bass = 0.25 * std::exp(-inBeat * 4.0) * std::sin(kTwoPi * hz(kChords[bar % 4][0] - 24) * t);

        noise = noise * 1664525u + 1013904223u;
        const double white = double(int32_t(noise)) / 2147483648.0;
        const bool offBeat = inBeat >= kBeat / 2;
        const double burst = offBeat ? 0.12 * std::exp(-(inBeat - kBeat / 2) * 60.0) * white : 0.0;

        const double centre = pad + bass;
        if (audio.channels.size() == 1) {
            audio.channels[0][i] = float(centre + melody + burst);
        } else {
            audio.channels[0][i] = float(centre + 0.8 * melody + 0.5 * burst);
            audio.channels[1][i] = float(centre + 0.5 * melody + 0.8 * burst);
            for (std::size_t c = 2; c < audio.channels.size(); ++c) audio.channels[c][i] = float(centre);
        }
    }
    return audio;
}

} // namespace vlm::host
