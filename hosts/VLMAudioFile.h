// Audio files for the stand-in hosts (libsndfile) and the generated test
// signal that `vlmhost render` uses when no input file is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

struct AudioData {
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;  // channel-major
    // A file read: the frames its header announced (a truncated file holds
    // fewer: `frames()` is what was read).
    std::size_t announcedFrames = 0;
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Throws AAXHostError with one line for a file that cannot be read. Reads
// what the file holds, however many frames its header claims.
AudioData ReadAudioFile(const std::string& path);
// The bytes of a 32-bit float WAV.
std::string EncodeFloatWav(const AudioData& audio);
// Writes a 32-bit float WAV with WriteOutputFile.
void WriteFloatWav(const std::string& path, const AudioData& audio);

// Writes `bytes` to `path`. A FIFO, a character device or a socket is written
// straight into; anything else (a regular file, a new name) appears only when
// complete, through a temporary file of a unique name in the target's folder
// that is renamed over it (a symlink is followed and stays a symlink). Throws
// AAXHostError with the reason; a failure leaves no temporary file behind.
void WriteOutputFile(const std::string& path, std::string_view bytes);

// 10 s (by default) of music-like material: a chord progression, a melody of
// plucked tones, a bass line and noise bursts on the off-beats. Deterministic;
// peaks stay below 1.
AudioData GenerateTestSignal(double sampleRate, unsigned channels, double seconds = 10.0);

}  // namespace vlm::host
