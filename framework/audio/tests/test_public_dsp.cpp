// The DSP host driven as a binding drives it: init, setParameter, process,
// reset, cleanup, with the fixture product; every block runs under the
// audio-thread monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/audio/VLMPublicDSP.h"
#include "framework/testing/VLMAudioThreadMonitor.h"
#include "framework/testing/fixture/VLMFixtureProduct.h"
#include "plugins/VLMShade/src/VLMShadeWarp.h"

namespace {

using vlm::testing::AudioThreadMonitor;
using Signal = std::vector<std::vector<float>>;  // channels x frames

template <VLMHostFormat Format = VLMHostFormat::AAX, class Product = VLMFixtureProduct>
using Engine = VLMPublicDSP<Product, Format>;

struct PropertyLog {
  std::atomic<int> calls{0};
  static std::int32_t record(void* context, unsigned property) {
    if (property == kVLMLatencyProperty) static_cast<PropertyLog*>(context)->calls.fetch_add(1);
    return 0;
  }
};

Signal silence(unsigned channels, unsigned frames) { return Signal(channels, std::vector<float>(frames, 0.0f)); }

Signal impulse(unsigned channels, unsigned frames, unsigned at = 0) {
  Signal s = silence(channels, frames);
  for (auto& c : s) c[at] = 1.0f;
  return s;
}

Signal constant(unsigned channels, unsigned frames, float v) { return Signal(channels, std::vector<float>(frames, v)); }

// A view over the channels of a signal, the way a binding aims its views.
struct View {
  explicit View(Signal& s) : buffer(static_cast<unsigned>(s.size())) {
    for (unsigned c = 0; c < s.size(); ++c) buffer.channels[c] = s[c].data();
  }
  void aim(Signal& s, unsigned offset) {
    for (unsigned c = 0; c < s.size(); ++c) buffer.channels[c] = s[c].data() + offset;
  }
  VLMAudioBuffer<float> buffer;
};

// Runs `in` through the engine in blocks of `block` frames (the last may be
// shorter); `beforeBlock(offset)` runs before each block on the same thread,
// as a binding's parameter hand-over does. Blocks run under the monitor.
template <class E, class Before>
Signal run(E& engine, Signal in, unsigned outputs, unsigned block, AudioThreadMonitor& monitor, Before beforeBlock) {
  const unsigned frames = static_cast<unsigned>(in[0].size());
  Signal out = silence(outputs, frames);
  View inView(in), outView(out);
  for (unsigned offset = 0; offset < frames; offset += block) {
    const unsigned n = std::min(block, frames - offset);
    inView.aim(in, offset);
    outView.aim(out, offset);
    monitor.run([&] {
      beforeBlock(offset);
      engine.process(&inView.buffer, &outView.buffer, n, nullptr, false);
    });
  }
  return out;
}

template <class E> Signal run(E& engine, Signal in, unsigned outputs, unsigned block, AudioThreadMonitor& monitor) {
  return run(engine, std::move(in), outputs, block, monitor, [](unsigned) {});
}

unsigned peakIndex(const std::vector<float>& x) {
  return static_cast<unsigned>(std::max_element(x.begin(), x.end(), [](float a, float b) {
                                 return std::fabs(a) < std::fabs(b);
                               }) -
                               x.begin());
}

// Waits (no time limit of its own; ctest's applies) for background work.
template <class Condition> void waitFor(Condition condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

class PublicDSPTest : public ::testing::Test {
 protected:
  void SetUp() override { gVLMFixtureSettings.restoreDefaults(); }
  void TearDown() override { gVLMFixtureSettings.restoreDefaults(); }

  template <class E> void install(E& engine) {
    engine.propertyCallback = &PropertyLog::record;
    engine.propertyContext = &properties;
  }

  PropertyLog properties;
  AudioThreadMonitor monitor;
};

TEST_F(PublicDSPTest, SmokeRunsBlocks) {
  Engine<> engine;
  install(engine);
  engine.init(256, 48000, 2, 2, 0);
  Signal out = run(engine, impulse(2, 1024), 2, 256, monitor);
  EXPECT_EQ(peakIndex(out[0]), 0u);
  EXPECT_TRUE(monitor.clean());
}

}  // namespace
