/*
 * Reads audio files through libsndfile piece by piece, streams 32-bit float WAVs out, and
 * synthesises a test signal. Reading turns interleaved frames into one buffer per channel; writing
 * does the reverse and passes the bytes to a buffered output. That output goes straight to a
 * stream or device, or into a temporary file that commit() renames over the target. Callers write
 * first, then finish() the WAV so that its header matches the frame count, and commit() last.
 * Without the commit the destructor removes the temporary file and the target stays as it was.
 */
#include "hosts/VLMAudioFile.h"

#include "hosts/VLMAAXHost.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace vlm::host {

namespace {

namespace fs = std::filesystem;

// The default argument reads errno at each call, so call it straight after the failing call,
// before anything else can change errno.
std::string Reason(int error = errno) { return std::strerror(error); }

// Little-endian read: bytes 44 AC 00 00 give 0xAC44, which is 44100. Without the uint8_t casts a
// byte of 0x80 or more would spread ones into the higher bits where char is signed.
uint32_t U32(const char* at) {
    return uint32_t(uint8_t(at[0])) | uint32_t(uint8_t(at[1])) << 8 | uint32_t(uint8_t(at[2])) << 16 |
           uint32_t(uint8_t(at[3])) << 24;
}

// What a RIFF WAVE header says, read by this host itself: libsndfile trims
// the data size to what a file holds and names some faults only as internal
// errors, so the header is what tells a person what is wrong.
struct WavHeader {
    bool wave = false;
    bool hasFormat = false;
    uint32_t channels = 0, sampleRate = 0, frameBytes = 0;
    bool hasData = false;
    uint32_t dataSize = 0;
    uint64_t dataBytesPresent = 0;  // from the data chunk's start to the end of the file
};

// Walks the chunks from the front and stops at the data chunk, so a format chunk placed after the
// data is not seen. Fields not reached keep their zero or false defaults, which the callers test.
WavHeader ReadWavHeader(const std::string& path) {
    WavHeader header;
    std::ifstream file(path, std::ios::binary);
    char riff[12];
    if (!file.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return header;
    header.wave = true;
    std::error_code error;
    const uint64_t size = fs::file_size(path, error);
    char chunk[8];
    while (file.read(chunk, sizeof chunk)) {
        const uint32_t chunkSize = U32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkSize >= 16) {
            char format[16];
            if (!file.read(format, sizeof format))
                break;
            header.hasFormat = true;
            header.channels = uint32_t(uint8_t(format[2])) | uint32_t(uint8_t(format[3])) << 8;
            header.sampleRate = U32(format + 4);
            header.frameBytes = uint32_t(uint8_t(format[12])) | uint32_t(uint8_t(format[13])) << 8;
            // Chunks are padded to an even length. A format chunk of 18 bytes leaves 2 to skip
            // here, and an unknown chunk of 5 bytes below takes up 6.
            file.seekg(std::streamoff(chunkSize - 16 + (chunkSize & 1)), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            header.hasData = true;
            header.dataSize = chunkSize;
            const auto at = uint64_t(file.tellg());
            header.dataBytesPresent = !error && size > at ? size - at : 0;
            break;
        } else {
            file.seekg(std::streamoff(chunkSize) + (chunkSize & 1), std::ios::cur);
        }
    }
    return header;
}

// Why libsndfile refused a file, in words about the file.
std::string Unreadable(const std::string& path, const char* libraryReason) {
    // The first test that fits names the fault. The library's own reason is quoted only when the
    // header shows none of these faults, or when the file is no WAV at all.
    const WavHeader header = ReadWavHeader(path);
    std::string why;
    if (header.wave && !header.hasFormat)
        why = "its WAV header has no format chunk";
    else if (header.wave && header.channels == 0)
        why = "its WAV header gives 0 channels";
    else if (header.wave && header.sampleRate == 0)
        why = "its WAV header gives a sample rate of 0 Hz";
    else if (header.wave && header.frameBytes == 0)
        why = "its WAV header gives 0 bytes a frame";
    else if (header.wave && !header.hasData)
        why = "its WAV header has no data chunk";
    else if (header.wave)
        why = std::string("its WAV format is not one this host reads (") + libraryReason + ")";
    else
        why = std::string("not an audio file this host reads (") + libraryReason + ")";
    return "cannot read " + path + ": " + why;
}

// Writes all of `bytes` to `fd`; false with errno set on a failure.
bool WriteAll(int fd, std::string_view bytes) {
    // write() may take only part of the bytes, so the loop drops what was taken and goes on. EINTR
    // means a signal came before anything was written, so the same bytes are tried again.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i));
}
void PutU16(std::string& out, uint32_t value) {
    out += char(value);
    out += char(value >> 8);
}

}  // namespace

// --- reading ------------------------------------------------------------------------

AudioFileReader::AudioFileReader(const std::string& path) : mPath(path) {
    std::error_code error;
    if (path.empty())
        throw AAXHostError("cannot read an empty file name");
    // Tested ahead of sf_open so that the message names the plain cause and not a library error.
    if (fs::is_directory(path, error))
        throw AAXHostError("cannot read " + path + ": it is a directory");
    if (!fs::exists(path, error))
        throw AAXHostError("cannot read " + path + ": no such file");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw AAXHostError(Unreadable(path, sf_strerror(nullptr)));
    mFile = file;
    if (info.channels < 1 || info.channels > kMaxFileChannels)
        throw AAXHostError(path + " has " + std::to_string(info.channels) +
                           " channels; this host reads files of 1 to " + std::to_string(kMaxFileChannels));
    if (info.samplerate <= 0 || info.frames < 0)
        throw AAXHostError(Unreadable(path, "no sample rate or length"));
    mSampleRate = info.samplerate;
    mChannels = info.channels;
    // A pipe's header is read once, by libsndfile, and may leave the count open.
    const bool regular = fs::is_regular_file(path, error);
    // mFrames stays empty for a pipe or an open count; callers then learn the length by reading to
    // the end.
    if (regular && info.frames != SF_COUNT_MAX)
        mFrames = std::size_t(info.frames);
    if (regular) {
        const WavHeader header = ReadWavHeader(path);
        // Compares the header's claim with what libsndfile found. At 8 bytes a frame, a data size
        // of 8000 announces 1000 frames; if the library counts 600, the warning says so. The open
        // size 0xFFFFFFFF makes no claim and gives no warning.
        if (header.hasData && header.frameBytes != 0 && mFrames) {
            const std::size_t held = std::size_t(header.dataBytesPresent / header.frameBytes);
            if (header.dataSize == 0 && held > 0 && *mFrames == 0)
                mHeaderWarning = path + " announces 0 frames (its data size is 0) and holds " +
                                 std::to_string(held) +
                                 " after its header; rendering none (was it left unfinished?)";
            else if (header.dataSize != 0xFFFFFFFFu && header.dataSize / header.frameBytes > *mFrames)
                mHeaderWarning = path + " announces " + std::to_string(header.dataSize / header.frameBytes) +
                                 " frames and holds " + std::to_string(*mFrames) + "; rendering those";
        }
    }
}

AudioFileReader::~AudioFileReader() {
    if (mFile)
        sf_close(static_cast<SNDFILE*>(mFile));
}

// Repeats library reads until the request is met or the file ends. Interleaved samples L0 R0 L1 R1
// become L0 L1 and R0 R1, placed after the `done` frames already delivered. The interleaved buffer
// only grows, so calls of equal size allocate once.
std::size_t AudioFileReader::read(std::span<float* const> channels, std::size_t frames) {
    const std::size_t count = std::size_t(mChannels);
    if (mInterleaved.size() < frames * count)
        mInterleaved.resize(frames * count);
    std::size_t done = 0;
    while (done < frames) {
        const sf_count_t n =
            sf_readf_float(static_cast<SNDFILE*>(mFile), mInterleaved.data(), sf_count_t(frames - done));
        // No frames means the end or a failure; sf_error tells them apart, so that a damaged file
        // is not taken for a short one.
        if (n <= 0) {
            if (sf_error(static_cast<SNDFILE*>(mFile)) != SF_ERR_NO_ERROR)
                throw AAXHostError("cannot read " + mPath + ": " + sf_strerror(static_cast<SNDFILE*>(mFile)));
            break;
        }
        const float* from = mInterleaved.data();
        for (std::size_t i = 0; i < std::size_t(n); ++i)
            for (std::size_t c = 0; c < count; ++c)
                channels[c][done + i] = *from++;
        done += std::size_t(n);
    }
    return done;
}

AudioData ReadAudioFile(const std::string& path) {
    AudioFileReader reader(path);
    AudioData audio;
    audio.sampleRate = reader.sampleRate();
    audio.channels.resize(std::size_t(reader.channels()));
    constexpr std::size_t kPiece = 65536;
    std::vector<float*> pointers(audio.channels.size());
    // Grows the channels a piece at a time and trims them after the first short read: for 100000
    // frames the second pass starts at 65536, gets 34464 and trims to 100000. The pointers are
    // taken anew in each pass because resize may move the samples.
    for (std::size_t at = 0;; at += kPiece) {
        for (std::size_t c = 0; c < audio.channels.size(); ++c) {
            audio.channels[c].resize(at + kPiece);
            pointers[c] = audio.channels[c].data() + at;
        }
        const std::size_t n = reader.read(pointers, kPiece);
        if (n < kPiece) {
            for (auto& channel : audio.channels)
                channel.resize(at + n);
            break;
        }
    }
    return audio;
}

// --- the output file ------------------------------------------------------------------

namespace {
constexpr std::size_t kOutputBuffer = 1 << 16;
}

// Ends in one of three states: mStream set; only mFd set, for a device, FIFO or socket; or mFd
// with mTemporary and mTarget, for a file. The other methods tell them apart by these members.
OutputFile::OutputFile(const std::string& path, std::ostream* standardOutput) : mPath(path) {
    if (path.empty())
        throw AAXHostError("cannot write to an empty file name");
    if (path == "-" && standardOutput) {
        mStream = standardOutput;
        return;
    }
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        if (errno == ELOOP)
            fail(Reason(ELOOP));
    } else {
        if (S_ISDIR(target.st_mode))
            fail("it is a directory");
        // These are opened as they are, since renaming a file over them would replace the device
        // or pipe itself.
        if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode) || S_ISSOCK(target.st_mode)) {
            mFd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (mFd < 0)
                fail(Reason());
            return;
        }
    }
    // The file the name leads to, through any symlinks (a dangling one
    // included), so that the link itself is kept.
    fs::path file(path);
    for (int hops = 0;; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(file, error))
            break;
        if (hops == 40)
            fail(Reason(ELOOP));
        const fs::path link = fs::read_symlink(file, error);
        if (error)
            fail(error.message());
        // A relative link counts from the folder that holds it: /a/out.wav pointing to b/x.wav
        // leads to /a/b/x.wav.
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    mTarget = file.string();
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // The temporary file sits in the target's own folder because rename() works only within one
    // file system.
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    mFd = ::mkstemp(temporary.data());
    if (mFd < 0)
        fail(Reason());
    mTemporary = temporary;
    // A new file gets the usual permissions; a replaced one keeps its own.
    mode_t mode = 0;
    if (::stat(file.c_str(), &target) == 0) {
        mode = target.st_mode & 07777;
    } else {
        // umask can be read only by setting it, so it is set and put back at once. A mask of 022
        // gives a new file 0644; otherwise it would keep mkstemp's 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(mFd, mode) != 0)
        fail(Reason());
}

OutputFile::~OutputFile() {
    if (mFd >= 0)
        ::close(mFd);
    // Reached without commit() when, for instance, a render throws: only the temporary file goes.
    if (!mCommitted && !mTemporary.empty())
        ::unlink(mTemporary.c_str());
}

void OutputFile::fail(const std::string& reason) const {
    throw AAXHostError((mStream ? std::string("cannot write to standard output") : "cannot write " + mPath) +
                       ": " + reason);
}

void OutputFile::flush() {
    if (mBuffer.empty())
        return;
    if (mStream) {
        mStream->write(mBuffer.data(), std::streamsize(mBuffer.size()));
        if (!*mStream)
            fail("the stream refused it");
    } else if (!WriteAll(mFd, mBuffer)) {
        fail(Reason());
    }
    mBuffer.clear();
}

void OutputFile::write(std::string_view bytes) {
    // Flushing first keeps the bytes in order. It also leaves the buffer empty whenever `bytes`
    // alone reaches the buffer size, so the assign below overwrites nothing.
    if (mBuffer.size() + bytes.size() > kOutputBuffer)
        flush();
    if (bytes.size() >= kOutputBuffer) {
        mBuffer.assign(bytes);
        flush();
        return;
    }
    mBuffer.append(bytes);
}

void OutputFile::writeAt(std::size_t offset, std::string_view bytes) {
    // The bytes to rewrite may still be in the buffer, so they go to the file first. pwrite leaves
    // the file position alone, and later writes go on at the end.
    flush();
    if (!seekable() || ::pwrite(mFd, bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size()))
        fail(seekable() ? Reason() : "it cannot be rewritten");
}

void OutputFile::commit() {
    flush();
    if (mStream) {
        mStream->flush();
        if (!*mStream)
            fail("the stream refused it");
        mCommitted = true;
        return;
    }
    // mFd is given up before close() so that the destructor does not close it again if close()
    // fails. close() can report a late write error, so it comes before the rename and a damaged
    // file does not replace the target.
    const int fd = mFd;
    mFd = -1;
    if (::close(fd) != 0)
        fail(Reason());
    if (!mTemporary.empty() && ::rename(mTemporary.c_str(), mTarget.c_str()) != 0)
        fail(Reason());
    mCommitted = true;
}

void CheckOutputPath(const std::string& path) {
    struct stat target {};
    if (!path.empty() && ::stat(path.c_str(), &target) == 0 &&
        (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode) || S_ISSOCK(target.st_mode))) {
        // Opening a FIFO for writing would wait for its reader.
        if (::access(path.c_str(), W_OK) != 0)
            throw AAXHostError("cannot write " + path + ": " + Reason());
        return;
    }
    OutputFile probe(path);  // removed again, uncommitted
}

void WriteOutputFile(const std::string& path, std::string_view bytes) {
    OutputFile file(path);
    file.write(bytes);
    file.commit();
}

// --- writing a WAV ----------------------------------------------------------------------

namespace {
// RIFF header, "fmt " chunk of 16 bytes, "fact" chunk, "data" chunk header.
constexpr std::size_t kWavHeaderBytes = 12 + 24 + 12 + 8;
constexpr uint32_t kOpenSize = 0xFFFFFFFFu;
}  // namespace

// Writes the header at once, before any samples, and keeps a reference to the file, which must
// outlive the writer.
FloatWavWriter::FloatWavWriter(OutputFile& file, double sampleRate, int channels,
                               std::optional<std::size_t> frames)
    : mFile(file), mSampleRate(sampleRate), mChannels(channels), mAnnounced(frames) {
    if (sampleRate < 1.0 || sampleRate > double(INT32_MAX) || sampleRate != std::floor(sampleRate))
        throw AAXHostError("cannot write a WAV at " + std::to_string(sampleRate) +
                           " Hz: the rate must be a whole number");
    if (channels < 1 || channels > kMaxFileChannels)
        throw AAXHostError("cannot write a WAV of " + std::to_string(channels) + " channels");
    mFile.write(header(frames));
}

// Gives 56 bytes whatever the count, so finish() can lay a new header exactly over the first. For
// 1000 stereo frames the data size is 1000 * 8 = 8000 and the RIFF size 48 + 8000 = 8048. Without
// a count, these two and the fact chunk hold the open size.
std::string FloatWavWriter::header(std::optional<std::size_t> frames) const {
    const uint64_t frameBytes = uint64_t(mChannels) * sizeof(float);
    const bool fits = frames && *frames * frameBytes <= kOpenSize - kWavHeaderBytes;
    if (frames && !fits)
        throw AAXHostError("the output is too long for a WAV file (4 GB at most)");
    const uint32_t data = fits ? uint32_t(*frames * frameBytes) : kOpenSize;
    std::string out = "RIFF";
    PutU32(out, fits ? uint32_t(kWavHeaderBytes - 8 + data) : kOpenSize);
    out += "WAVEfmt ";
    PutU32(out, 16);
    PutU16(out, 3);  // IEEE float
    PutU16(out, uint32_t(mChannels));
    PutU32(out, uint32_t(mSampleRate));
    PutU32(out, uint32_t(mSampleRate * double(frameBytes)));
    PutU16(out, uint32_t(frameBytes));
    PutU16(out, 32);
    out += "fact";
    PutU32(out, 4);
    PutU32(out, fits ? uint32_t(*frames) : kOpenSize);
    out += "data";
    PutU32(out, data);
    return out;
}

void FloatWavWriter::write(std::span<const float* const> channels, std::size_t frames) {
    const std::size_t count = std::size_t(mChannels);
    if (mInterleaved.size() < frames * count)
        mInterleaved.resize(frames * count);
    float* to = mInterleaved.data();
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < count; ++c)
            *to++ = channels[c][i];
    mFile.write(
        std::string_view(reinterpret_cast<const char*>(mInterleaved.data()), frames * count * sizeof(float)));
    mWritten += frames;
}

// Call after the last write() and before commit(), which closes the file. A count that came true
// needs no change. Otherwise a file gets a new header, while a stream keeps its open size or, if
// it announced a wrong count, makes this throw.
void FloatWavWriter::finish() {
    if (mAnnounced == mWritten)
        return;
    if (!mFile.seekable()) {
        if (mAnnounced)
            throw AAXHostError("wrote " + std::to_string(mWritten) + " frames after announcing " +
                               std::to_string(*mAnnounced) + " in a stream that cannot be rewritten");
        return;  // the open size stands
    }
    mFile.writeAt(0, header(mWritten));
}

void WriteFloatWav(const std::string& path, const AudioData& audio) {
    OutputFile file(path);
    FloatWavWriter writer(file, audio.sampleRate, int(audio.channels.size()), audio.frames());
    std::vector<const float*> pointers;
    for (const auto& channel : audio.channels)
        pointers.push_back(channel.data());
    writer.write(pointers, audio.frames());
    writer.finish();
    file.commit();
}

AudioData GenerateTestSignal(double sampleRate, unsigned channels, double seconds) {
    constexpr double kBeat = 0.5;  // 120 BPM
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // MIDI notes: a four-chord progression, two bars each, and a melody of
    // eighth notes over it.
    static const int kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    static const int kMelody[16] = {72, 74, 76, 79, 76, 74, 72, 69, 71, 72, 74, 71, 67, 69, 71, 74};
    // Note 69 is 440 Hz and 12 notes double the pitch, so note 81 gives 880 Hz.
    auto hz = [](int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };

    const std::size_t frames = std::size_t(std::llround(seconds * sampleRate));
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(std::max(channels, 1u), std::vector<float>(frames));
    // The fixed start value makes the noise the same on each run.
    uint32_t noise = 0x12345678u;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        // A bar is four beats, 2 s. At t = 5 s the bar is 2, which picks the chord on 53, and the
        // melody step is 20 % 16 = 4, note 76.
        const int bar = int(t / (4 * kBeat));
        const double inBeat = std::fmod(t, kBeat);
        const double inEighth = std::fmod(t, kBeat / 2);

        double pad = 0.0;
        const double chordAttack = std::min(1.0, std::fmod(t, 4 * kBeat) / 0.05);
        for (int note : kChords[bar % 4])
            pad += std::sin(kTwoPi * hz(note) * t) + 0.3 * std::sin(2 * kTwoPi * hz(note) * t);
        pad *= 0.06 * chordAttack;

        const int step = int(t / (kBeat / 2)) % 16;
        const double melody = 0.22 * std::exp(-inEighth * 12.0) * std::sin(kTwoPi * hz(kMelody[step]) * t);
        const double bass =
            0.25 * std::exp(-inBeat * 4.0) * std::sin(kTwoPi * hz(kChords[bar % 4][0] - 24) * t);

        // The multiplication is meant to wrap at 32 bits. Read as signed and divided by 2^31, the
        // result lies from -1 to just below 1.
        noise = noise * 1664525u + 1013904223u;
        const double white = double(int32_t(noise)) / 2147483648.0;
        const bool offBeat = inBeat >= kBeat / 2;
        const double burst = offBeat ? 0.12 * std::exp(-(inBeat - kBeat / 2) * 60.0) * white : 0.0;

        const double centre = pad + bass;
        // Melody and noise are weighted in opposite ways on the two sides; channels past the
        // second carry only pad and bass.
        if (audio.channels.size() == 1) {
            audio.channels[0][i] = float(centre + melody + burst);
        } else {
            audio.channels[0][i] = float(centre + 0.8 * melody + 0.5 * burst);
            audio.channels[1][i] = float(centre + 0.5 * melody + 0.8 * burst);
            for (std::size_t c = 2; c < audio.channels.size(); ++c)
                audio.channels[c][i] = float(centre);
        }
    }
    return audio;
}

}  // namespace vlm::host
