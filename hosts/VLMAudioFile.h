// Audio files for the stand-in hosts (libsndfile) and the generated test
// signal that `vlmhost render` uses when no input file is given.
#pragma once

#include <string>
#include <vector>

namespace vlm::host {

struct AudioData {
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;  // channel-major
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Throws AAXHostError with one line for a file that cannot be read.
AudioData ReadAudioFile(const std::string& path);
// Writes a 32-bit float WAV; the file appears only when complete.
void WriteFloatWav(const std::string& path, const AudioData& audio);

// 10 s (by default) of music-like material: a chord progression, a melody of
// plucked tones, a bass line and noise bursts on the off-beats. Deterministic;
// peaks stay below 1.
AudioData GenerateTestSignal(double sampleRate, unsigned channels, double seconds = 10.0);

} // namespace vlm::host
