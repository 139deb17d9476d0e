#include "framework/audio/VLMBackgroundDesigner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "framework/testing/VLMAudioThreadMonitor.h"

using vlm::testing::AudioThreadMonitor;

namespace {

constexpr unsigned kBlock = 64;
constexpr std::size_t kCurvePoints = 8192;

struct GainRequest {
    int id;
    float gainDb;
};

// A curve of one gain: long enough that making it is real work.
struct GainCurve {
    std::vector<float> values;
    int id = -1;
};

// What the background made, in order, and a gate that holds a design back
// until the test opens it.
struct Recorder {
    std::mutex lock;
    std::vector<int> made;
    std::atomic<bool> gateOpen{true};
    std::atomic<int> started{0};

    std::vector<int> madeSoFar() {
        std::lock_guard<std::mutex> guard(lock);
        return made;
    }
    void waitUntilStarted(int designs) const {
        while (started.load() < designs)
            std::this_thread::yield();
    }
};

// Opens the gate when a test ends, passed or not, so no worker stays blocked.
struct GateGuard {
    Recorder& recorder;
    ~GateGuard() { recorder.gateOpen = true; }
};

// A small owner of a designer as a product DSP would hold one: it adopts at
// the block start and crossfades over the adopting block from the previous
// curve to the new one (kCurrentAndPrevious), or switches (kCurrent).
struct GainOwner {
    GainOwner(Recorder& recorder, VLMDesignRetention retention, vlm::dispatch::Queue& queue) {
        designer.init(
            retention,
            [this](GainCurve& curve) {
                curve.values.assign(kCurvePoints, 0.0f);
                memory.insert(curve.values.data());
            },
            [&recorder](const GainRequest& request, GainCurve& curve) {
                recorder.started.fetch_add(1);
                while (!recorder.gateOpen.load())
                    std::this_thread::yield();
                const float gain = std::pow(10.0f, request.gainDb / 20);
                std::fill(curve.values.begin(), curve.values.end(), gain);
                curve.id = request.id;
                std::lock_guard<std::mutex> guard(recorder.lock);
                recorder.made.push_back(request.id);
            },
            GainRequest{0, 0}, queue);
    }

    // One block of ones through the curve's first point; returns whether a
    // design was adopted at its start.
    bool process(float* out) noexcept {
        const GainCurve* fresh = designer.adopt();
        const GainCurve* from = fresh ? designer.previous() : nullptr;
        const float to = designer.current().values[0];
        for (unsigned i = 0; i < kBlock; ++i) {
            const float t = static_cast<float>(i + 1) / kBlock;
            out[i] = from ? from->values[0] * (1 - t) + to * t : to;
        }
        return fresh != nullptr;
    }

    std::set<const float*> memory;  // the design memory made at init
    VLMBackgroundDesigner<GainRequest, GainCurve> designer;
};

}  // namespace

TEST(BackgroundDesigner, FirstDesignIsMadeBeforeTheFirstBlockAndANewOneCrossfadesIn) {
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GainOwner owner(recorder, VLMDesignRetention::kCurrentAndPrevious, queue);
    EXPECT_EQ(recorder.madeSoFar(), std::vector<int>{0});
    EXPECT_EQ(owner.designer.current().id, 0);
    EXPECT_EQ(owner.designer.previous(), nullptr);

    AudioThreadMonitor monitor;
    float out[kBlock];
    monitor.run([&] {
        EXPECT_FALSE(owner.process(out));  // the first block runs with the first design
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_TRUE(owner.designer.request({1, -6.0206f}));
    });
    owner.designer.wait();  // the design is made while no block waits for it
    monitor.run([&] {
        EXPECT_TRUE(owner.process(out));  // adopted at the next block start
        EXPECT_EQ(owner.designer.current().id, 1);
        ASSERT_NE(owner.designer.previous(), nullptr);
        EXPECT_EQ(owner.designer.previous()->id, 0);
        EXPECT_FALSE(owner.process(out));
    });
    EXPECT_TRUE(monitor.clean());
    EXPECT_NEAR(out[0], 0.5f, 1e-4f);  // the block after the crossfade: all new
    EXPECT_EQ(out[0], out[kBlock - 1]);
}

// Both retentions through many rounds: every adopted design is the one last
// asked for, made in the memory prepared at init.
TEST(BackgroundDesigner, EveryAdoptionIsTheLatestRequestInTheMemoryMadeAtInit) {
    for (VLMDesignRetention retention :
         {VLMDesignRetention::kCurrent, VLMDesignRetention::kCurrentAndPrevious}) {
        const bool keepsPrevious = retention == VLMDesignRetention::kCurrentAndPrevious;
        vlm::dispatch::Queue queue(8);
        Recorder recorder;
        GainOwner owner(recorder, retention, queue);
        EXPECT_EQ(owner.memory.size(), keepsPrevious ? 4u : 3u);
        AudioThreadMonitor monitor;
        float out[kBlock];
        for (int round = 1; round <= 12; ++round) {
            monitor.run([&] { owner.designer.request({round, -static_cast<float>(round)}); });
            owner.designer.wait();
            monitor.run([&] { EXPECT_TRUE(owner.process(out)); });
            EXPECT_EQ(owner.designer.current().id, round);
            EXPECT_TRUE(owner.memory.count(owner.designer.current().values.data()));
            if (keepsPrevious) {
                ASSERT_NE(owner.designer.previous(), nullptr);
                EXPECT_EQ(owner.designer.previous()->id, round - 1);
            } else {
                EXPECT_EQ(owner.designer.previous(), nullptr);
            }
            EXPECT_NEAR(out[kBlock - 1], std::pow(10.0f, -static_cast<float>(round) / 20), 1e-6f);
        }
        EXPECT_TRUE(monitor.clean()) << (keepsPrevious ? "current and previous" : "current");
    }
}

// While a long design runs the blocks go on with the current design; the
// requests made meanwhile collapse into one design of the latest.
TEST(BackgroundDesigner, RequestsDuringADesignAreCoalescedAndTheLatestWins) {
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GateGuard guard{recorder};
    GainOwner owner(recorder, VLMDesignRetention::kCurrentAndPrevious, queue);
    recorder.gateOpen = false;
    AudioThreadMonitor monitor;
    float out[kBlock];
    monitor.run([&] { owner.designer.request({1, -1}); });
    recorder.waitUntilStarted(2);  // the init's design and request 1
    monitor.run([&] {
        for (int block = 0; block < 20; ++block) {
            if (block % 5 == 0)
                owner.designer.request({2 + block / 5, -20});
            EXPECT_FALSE(owner.process(out));
            EXPECT_EQ(owner.designer.current().id, 0);
        }
    });
    recorder.gateOpen = true;
    owner.designer.wait();
    monitor.run([&] { EXPECT_TRUE(owner.process(out)); });
    EXPECT_EQ(owner.designer.current().id, 5);
    EXPECT_EQ(recorder.madeSoFar(), (std::vector<int>{0, 1, 5}));
    EXPECT_TRUE(monitor.clean());
}

// A request that finds every slot of the queue taken is not lost: the next
// block start queues it again.
TEST(BackgroundDesigner, ARequestRefusedByAFullQueueIsQueuedAgainAtTheNextBlock) {
    vlm::dispatch::Queue queue(2);
    Recorder recorder;
    GainOwner owner(recorder, VLMDesignRetention::kCurrent, queue);
    std::atomic<bool> release{false};
    std::atomic<int> blockers{0};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(queue.async(nullptr, [&] {
            blockers.fetch_add(1);
            while (!release.load())
                std::this_thread::yield();
        }));
    AudioThreadMonitor monitor;
    float out[kBlock];
    bool queued = true;
    monitor.run([&] { queued = owner.designer.request({7, -3}); });
    EXPECT_FALSE(queued);
    release = true;
    while (blockers.load() < 2)
        std::this_thread::yield();
    owner.designer.wait();
    monitor.run([&] { EXPECT_FALSE(owner.process(out)); });  // queues it again
    owner.designer.wait();
    monitor.run([&] { EXPECT_TRUE(owner.process(out)); });
    EXPECT_EQ(owner.designer.current().id, 7);
    EXPECT_TRUE(monitor.clean());
}

// Tearing down while a design runs waits for it; the design finishes into
// memory that still exists (the address sanitizer watches this).
TEST(BackgroundDesigner, CleanupWaitsForTheDesignInFlight) {
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GateGuard guard{recorder};
    auto owner = std::make_unique<GainOwner>(recorder, VLMDesignRetention::kCurrentAndPrevious, queue);
    recorder.gateOpen = false;
    owner->designer.request({3, -3});
    recorder.waitUntilStarted(2);
    std::atomic<bool> cleaned{false};
    std::thread teardown([&] {
        owner->designer.cleanup();
        cleaned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cleaned.load());  // still waiting for the gated design
    recorder.gateOpen = true;
    teardown.join();
    EXPECT_TRUE(cleaned.load());
    EXPECT_EQ(recorder.madeSoFar(), (std::vector<int>{0, 3}));
    EXPECT_FALSE(owner->designer.request({4, 0}));  // cleaned up: nothing is queued
    owner.reset();                                  // the destructor's wait finds nothing to wait for

    // The destructor alone waits the same way.
    owner = std::make_unique<GainOwner>(recorder, VLMDesignRetention::kCurrent, queue);
    recorder.gateOpen = false;
    owner->designer.request({5, 0});
    recorder.waitUntilStarted(4);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        recorder.gateOpen = true;
    });
    owner.reset();
    release.join();
    EXPECT_EQ(recorder.madeSoFar().back(), 5);
}

// An audio thread asking for a new design every block while the background
// designs (a knob turned without pause): designs keep arriving, in order,
// each at most as new as the latest request, and the last request is the one
// that stays.
TEST(BackgroundDesigner, DesignsKeepArrivingWhileRequestsComeEveryBlock) {
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GainOwner owner(recorder, VLMDesignRetention::kCurrentAndPrevious, queue);
    AudioThreadMonitor monitor;
    constexpr int kWanted = 50;
    constexpr int kBlockLimit = 5'000'000;  // far beyond what kWanted designs take
    int adoptions = 0;
    int block = 0;
    std::thread audio([&] {
        float out[kBlock];
        monitor.run([&] {
            int lastAdopted = 0;
            while (adoptions < kWanted && block < kBlockLimit) {
                ++block;
                owner.designer.request({block, -static_cast<float>(block % 40)});
                if (owner.process(out)) {
                    const int id = owner.designer.current().id;
                    EXPECT_GT(id, lastAdopted);
                    EXPECT_LE(id, block);
                    lastAdopted = id;
                    ++adoptions;
                }
                std::this_thread::yield();  // the time between two blocks
            }
        });
    });
    audio.join();
    EXPECT_EQ(adoptions, kWanted) << "after " << block << " blocks";
    owner.designer.wait();
    float out[kBlock];
    monitor.run([&] { owner.process(out); });
    EXPECT_EQ(owner.designer.current().id, block);
    EXPECT_TRUE(monitor.clean());
}
