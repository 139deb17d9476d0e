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
#include <memory>
#include <numbers>
#include <optional>

namespace vlm::host {

namespace {

// The frames a RIFF WAVE header announces (its data chunk's size over the
// frame size), which libsndfile trims to what a truncated file holds; none
// for other files and for a size left open (0 or 0xFFFFFFFF, as streamed).
std::optional<std::size_t> AnnouncedWavFrames(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char riff[12];
    if (!file.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    const auto u32 = [](const char* at) {
        return uint32_t(uint8_t(at[0])) | uint32_t(uint8_t(at[1])) << 8 | uint32_t(uint8_t(at[2])) << 16 |
               uint32_t(uint8_t(at[3])) << 24;
    };
    uint32_t frameBytes = 0;
    char header[8];
    while (file.read(header, sizeof header)) {
        const uint32_t size = u32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            char format[16];
            if (!file.read(format, sizeof format))
                return std::nullopt;
            frameBytes = uint32_t(uint8_t(format[12])) | uint32_t(uint8_t(format[13])) << 8;
            file.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (frameBytes == 0 || size == 0 || size == 0xFFFFFFFFu)
                return std::nullopt;
            return std::size_t(size / frameBytes);
        } else {
            file.seekg(std::streamoff(size) + (size & 1), std::ios::cur);
        }
    }
    return std::nullopt;
}

}  // namespace

AudioData ReadAudioFile(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw AAXHostError("cannot read " + path + ": it is a directory");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw AAXHostError("cannot read " + path + ": " + sf_strerror(nullptr));
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
    if (info.channels < 1 || info.channels > 8 || info.frames < 0 || info.samplerate <= 0)
        throw AAXHostError(path + ": unsupported audio layout");
    AudioData audio;
    audio.sampleRate = info.samplerate;
    audio.channels.resize(std::size_t(info.channels));
    // In pieces: the header's frame count is only a claim, and the memory
    // taken follows what the file really holds.
    constexpr sf_count_t kPiece = 65536;
    const std::size_t channels = std::size_t(info.channels);
    std::vector<float> interleaved(std::size_t(kPiece) * channels);
    // Room for the frames the header claims, up to what the file's size can
    // hold (at least a byte per sample but for compressed formats, which
    // then grow as they are read), so a long file is not moved as it grows.
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    if (!error)
        for (std::vector<float>& channel : audio.channels)
            channel.reserve(
                std::size_t(std::min<std::uintmax_t>(std::uintmax_t(info.frames), bytes / channels)));
    for (;;) {
        const sf_count_t read = sf_readf_float(file, interleaved.data(), kPiece);
        if (read <= 0)
            break;
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float>& channel = audio.channels[c];
            const std::size_t at = channel.size();
            channel.resize(at + std::size_t(read));
            for (std::size_t i = 0; i < std::size_t(read); ++i)
                channel[at + i] = interleaved[i * channels + c];
        }
        if (read < kPiece)
            break;
    }
    // A pipe's header is read once, by libsndfile, and may leave the count
    // open: then what arrived is what was announced.
    const bool counted = std::filesystem::is_regular_file(path, error) && info.frames != SF_COUNT_MAX;
    audio.announcedFrames =
        counted ? AnnouncedWavFrames(path).value_or(std::size_t(info.frames)) : audio.frames();
    return audio;
}

namespace {

// libsndfile's virtual I/O over a growing string.
struct MemoryFile {
    std::string bytes;
    sf_count_t at = 0;

    static sf_count_t length(void* self) { return sf_count_t(static_cast<MemoryFile*>(self)->bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto& file = *static_cast<MemoryFile*>(self);
        const sf_count_t base = whence == SEEK_CUR   ? file.at
                                : whence == SEEK_END ? sf_count_t(file.bytes.size())
                                                     : 0;
        file.at = std::max<sf_count_t>(0, base + offset);
        return file.at;
    }
    static sf_count_t read(void* to, sf_count_t count, void* self) {
        auto& file = *static_cast<MemoryFile*>(self);
        const sf_count_t available = std::max<sf_count_t>(0, sf_count_t(file.bytes.size()) - file.at);
        const sf_count_t n = std::min(count, available);
        std::memcpy(to, file.bytes.data() + file.at, std::size_t(n));
        file.at += n;
        return n;
    }
    static sf_count_t write(const void* from, sf_count_t count, void* self) {
        auto& file = *static_cast<MemoryFile*>(self);
        const std::size_t end = std::size_t(file.at + count);
        if (end > file.bytes.size())
            file.bytes.resize(end);
        std::memcpy(file.bytes.data() + file.at, from, std::size_t(count));
        file.at += count;
        return count;
    }
    static sf_count_t tell(void* self) { return static_cast<MemoryFile*>(self)->at; }
};

std::string Reason() { return std::strerror(errno); }

// Writes all of `bytes` to `fd`; false with errno set on a failure.
bool WriteAll(int fd, std::string_view bytes) {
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

}  // namespace

std::string EncodeFloatWav(const AudioData& audio) {
    if (audio.sampleRate < 1.0 || audio.sampleRate > double(INT32_MAX) ||
        audio.sampleRate != std::floor(audio.sampleRate))
        throw AAXHostError("cannot write a WAV at " + std::to_string(audio.sampleRate) +
                           " Hz: the rate must be a whole number");
    SF_INFO info{};
    info.samplerate = int(audio.sampleRate);
    info.channels = int(audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    MemoryFile memory;
    SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write,
                     &MemoryFile::tell};
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file)
        throw AAXHostError(std::string("cannot make a WAV: ") + sf_strerror(nullptr));
    // Only matters for integer formats: clip instead of wrapping around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The peak chunk carries the time of writing: without it the same audio
    // always makes the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const std::size_t frames = audio.frames();
    const std::size_t channels = audio.channels.size();
    // The bytes are known in advance (a header of well under 4 kB), and the
    // frames are interleaved a slice at a time: a long render is not held
    // twice more while it is encoded.
    memory.bytes.reserve(frames * channels * sizeof(float) + 4096);
    constexpr std::size_t kSlice = 8192;
    std::vector<float> interleaved(std::min(frames, kSlice) * channels);
    sf_count_t written = 0;
    for (std::size_t first = 0; first < frames; first += kSlice) {
        const std::size_t n = std::min(kSlice, frames - first);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                interleaved[i * channels + c] = audio.channels[c][first + i];
        written += sf_writef_float(file, interleaved.data(), sf_count_t(n));
    }
    if (sf_close(file) != 0 || written != sf_count_t(frames))
        throw AAXHostError("cannot make a WAV of the output");
    return std::move(memory.bytes);
}

void WriteFloatWav(const std::string& path, const AudioData& audio) {
    WriteOutputFile(path, EncodeFloatWav(audio));
}

void WriteOutputFile(const std::string& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    const auto fail = [&](const std::string& reason) {
        return AAXHostError("cannot write " + path + ": " + reason);
    };
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode))
            throw fail("it is a directory");
        if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode) || S_ISSOCK(target.st_mode)) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                throw fail(Reason());
            const bool ok = WriteAll(fd, bytes);
            const std::string reason = ok ? std::string() : Reason();
            ::close(fd);
            if (!ok)
                throw fail(reason);
            return;
        }
    }
    // The file the name leads to, through any symlinks (a dangling one
    // included), so that the link itself is kept.
    fs::path file(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(file, error))
            break;
        const fs::path link = fs::read_symlink(file, error);
        if (error)
            throw fail(error.message());
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw fail(Reason());
    // A new file gets the usual permissions; a replaced one keeps its own.
    mode_t mode = 0;
    if (::stat(file.c_str(), &target) == 0) {
        mode = target.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes);
    std::string reason = ok ? std::string() : Reason();
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = Reason();
    }
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
        ok = false;
        reason = Reason();
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        throw fail(reason);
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
        for (int note : kChords[bar % 4])
            pad += std::sin(kTwoPi * hz(note) * t) + 0.3 * std::sin(2 * kTwoPi * hz(note) * t);
        pad *= 0.06 * chordAttack;

        const int step = int(t / (kBeat / 2)) % 16;
        const double melody = 0.22 * std::exp(-inEighth * 12.0) * std::sin(kTwoPi * hz(kMelody[step]) * t);
        const double bass =
            0.25 * std::exp(-inBeat * 4.0) * std::sin(kTwoPi * hz(kChords[bar % 4][0] - 24) * t);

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
            for (std::size_t c = 2; c < audio.channels.size(); ++c)
                audio.channels[c][i] = float(centre);
        }
    }
    return audio;
}

}  // namespace vlm::host
