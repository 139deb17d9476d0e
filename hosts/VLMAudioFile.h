// Audio files for the stand-in hosts: a reader that hands out a file a piece
// at a time (libsndfile), a 32-bit float WAV writer that streams into an
// output file, the output file itself (written through to a device or FIFO,
// or through a temporary file that replaces the target when complete), and
// the generated test signal that `vlmhost render` uses when no input file is
// given. Whole-file helpers sit on top for the tests and the editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

struct AudioData {
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;  // channel-major
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// The channel counts a file may have, here and in every host of the family.
constexpr int kMaxFileChannels = 8;

// An audio file opened for reading. Every failure throws AAXHostError with
// one line that says what is wrong with the file.
class AudioFileReader {
public:
    explicit AudioFileReader(const std::string& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    const std::string& path() const { return mPath; }
    double sampleRate() const { return mSampleRate; }
    int channels() const { return mChannels; }
    // The frames the file holds, when that is known before reading (a pipe's
    // may not be).
    std::optional<std::size_t> frames() const { return mFrames; }
    // A word for stderr when the header and the data disagree (a truncated
    // file, a data size of 0 over audio); empty otherwise.
    const std::string& headerWarning() const { return mHeaderWarning; }

    // Up to `frames` frames into `channels` (one pointer per channel, each
    // with room for `frames`); fewer only at the end of the file. Returns the
    // frames read.
    std::size_t read(std::span<float* const> channels, std::size_t frames);

private:
    std::string mPath;
    void* mFile = nullptr;  // SNDFILE
    double mSampleRate = 0.0;
    int mChannels = 0;
    std::optional<std::size_t> mFrames;
    std::string mHeaderWarning;
    std::vector<float> mInterleaved;
};

// Where output bytes go. A FIFO, a character device, a socket or standard
// output ("-", into `standardOutput`) is written straight into; anything else
// (a regular file, a new name) appears only when commit() is called, through
// a temporary file of a unique name in the target's folder that is renamed
// over it (a symlink is followed and stays a symlink; a loop of links is
// refused). A folder that cannot take the file fails at construction, before
// any work. Throws AAXHostError with the reason; without commit() the
// temporary file is removed.
class OutputFile {
public:
    OutputFile(const std::string& path, std::ostream* standardOutput = nullptr);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);
    // Whether bytes already written can be rewritten (a regular file).
    bool seekable() const { return !mTemporary.empty(); }
    // Rewrites bytes at `offset` of what was written; seekable files only.
    void writeAt(std::size_t offset, std::string_view bytes);
    void commit();

private:
    [[noreturn]] void fail(const std::string& reason) const;
    void flush();

    std::string mPath, mTemporary, mTarget;
    std::ostream* mStream = nullptr;
    int mFd = -1;
    std::string mBuffer;
    bool mCommitted = false;
};

// Checks, before any work, that `path` can take an output file (as
// OutputFile does, without writing): throws AAXHostError with the reason.
void CheckOutputPath(const std::string& path);

// Writes `bytes` to `path` through an OutputFile.
void WriteOutputFile(const std::string& path, std::string_view bytes);

// A 32-bit float WAV streamed into an OutputFile. The header announces
// `frames` when known; finish() corrects it in a seekable file, and a stream
// of unknown length announces the open size (0xFFFFFFFF) that readers take as
// "up to the end".
class FloatWavWriter {
public:
    FloatWavWriter(OutputFile& file, double sampleRate, int channels, std::optional<std::size_t> frames);
    // `frames` frames of every channel (one pointer per channel).
    void write(std::span<const float* const> channels, std::size_t frames);
    void finish();
    std::size_t written() const { return mWritten; }

private:
    std::string header(std::optional<std::size_t> frames) const;

    OutputFile& mFile;
    double mSampleRate;
    int mChannels;
    std::optional<std::size_t> mAnnounced;
    std::size_t mWritten = 0;
    std::vector<float> mInterleaved;
};

// The whole file at once (tests, the editor's looping input).
AudioData ReadAudioFile(const std::string& path);
void WriteFloatWav(const std::string& path, const AudioData& audio);

// 10 s (by default) of music-like material: a chord progression, a melody of
// plucked tones, a bass line and noise bursts on the off-beats. Deterministic;
// peaks stay below 1.
AudioData GenerateTestSignal(double sampleRate, unsigned channels, double seconds = 10.0);

}  // namespace vlm::host
