#pragma once
// Table-driven checks of `vlmhost render` on a product's deliverable: each row
// is one render (its arguments after the plug-in) and what its JSON summary
// and output file must show. Every row also checks that no sample is
// non-finite. With the input files the rows read (a sine, a step onset).
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vlm::hosttesting {

// The text of a top-level field of vlmhost's JSON summary ("" when absent).
inline std::string JsonField(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size() + 4;
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// A cosine of `amplitude` at `hz` into a float WAV; `startAt` seconds of
// silence first, so the sine starts at its peak (a step onset).
inline void WriteSineFile(const std::string& path, double rate, unsigned channels, double seconds, double hz,
                          double amplitude, double startAt = 0) {
    vlm::host::AudioData data;
    data.sampleRate = rate;
    data.channels.assign(channels, std::vector<float>(std::size_t(seconds * rate)));
    const std::size_t start = std::size_t(startAt * rate);
    for (auto& ch : data.channels)
        for (std::size_t i = start; i < ch.size(); ++i)
            ch[i] = float(amplitude * std::cos(2 * std::numbers::pi * hz * double(i - start) / rate));
    vlm::host::WriteFloatWav(path, data);
}

// The peak (dBFS) of the first channel of a file from `fromSeconds` on.
inline double PeakDbOfFirstChannel(const std::string& path, double fromSeconds) {
    const vlm::host::AudioData out = vlm::host::ReadAudioFile(path);
    float peak = 0;
    if (!out.channels.empty())
        for (std::size_t i = std::size_t(fromSeconds * out.sampleRate); i < out.channels[0].size(); ++i)
            peak = std::max(peak, std::abs(out.channels[0][i]));
    return 20 * std::log10(double(peak));
}

struct RenderCheck {
    const char* what;
    std::vector<std::string> args = {};  // after `render PLUGIN --out OUT --json`
    // The reported latency exactly (empty: not checked), or strictly between
    // two bounds (both 0: not checked).
    std::string latency = {};
    int latencyAbove = 0, latencyBelow = 0;
    // The first channel's peak from peakFrom seconds on, within tolerance dB
    // (NaN: not checked).
    double peakDb = std::numeric_limits<double>::quiet_NaN();
    double peakFrom = 0, tolerance = 0;
};

// Runs every row on `plugin` through `vlmhost` (a VLMHostCommandTest's
// Vlmhost), writing outFile.
template <class Vlmhost>
void ExpectRenders(const Vlmhost& vlmhost, const std::string& plugin, const std::string& outFile,
                   const std::vector<RenderCheck>& rows) {
    for (const RenderCheck& row : rows) {
        std::vector<std::string> args = {"render", plugin, "--out", outFile, "--json"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Result r = vlmhost(args);
        ASSERT_EQ(r.status, 0) << row.what << ": " << r.err;
        EXPECT_EQ(JsonField(r.out, "nonFinite"), "0") << row.what << ": " << r.out;
        if (!row.latency.empty()) {
            EXPECT_EQ(JsonField(r.out, "latency"), row.latency) << row.what;
        }
        if (row.latencyAbove != 0 || row.latencyBelow != 0) {
            const int latency = std::stoi(JsonField(r.out, "latency"));
            EXPECT_GT(latency, row.latencyAbove) << row.what;
            EXPECT_LT(latency, row.latencyBelow) << row.what;
        }
        if (!std::isnan(row.peakDb)) {
            EXPECT_NEAR(PeakDbOfFirstChannel(outFile, row.peakFrom), row.peakDb, row.tolerance) << row.what;
        }
    }
}

}  // namespace vlm::hosttesting
