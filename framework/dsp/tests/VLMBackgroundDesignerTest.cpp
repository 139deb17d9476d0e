#include "framework/dsp/VLMBackgroundDesigner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "framework/testing/VLMAudioThreadMonitor.h"

using vlm::testing::AudioThreadMonitor;

namespace {

constexpr unsigned kMaxBlock = 64;
constexpr std::size_t kCurvePoints = 8192;
constexpr std::int64_t kLatency = 100;

struct GainRequest {
    int id;
    float gainDb;
    bool operator==(const GainRequest&) const = default;
};

// A curve of one gain: long enough that making it is real work.
struct GainCurve {
    std::vector<float> values;
    int id = -1;
};

// What the background made, in order; a gate that holds a design back until
// the test opens it, and a delay every design takes.
struct Recorder {
    std::mutex lock;
    std::vector<int> made;
    std::atomic<bool> gateOpen{true};
    std::atomic<int> started{0};
    std::atomic<int> delayMicroseconds{0};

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
    GainOwner(Recorder& recorder, VLMDesignRetention retention, vlm::dispatch::Queue& queue,
              std::int64_t latency = kLatency) {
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
                if (const int delay = recorder.delayMicroseconds.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(delay));
                const float gain = std::pow(10.0f, request.gainDb / 20);
                std::fill(curve.values.begin(), curve.values.end(), gain);
                curve.id = request.id;
                std::lock_guard<std::mutex> guard(recorder.lock);
                recorder.made.push_back(request.id);
            },
            GainRequest{0, 0}, latency, queue);
    }

    // One block of ones through the curve's first point, with an optional
    // request at its start; returns whether a design was adopted there.
    bool process(float* out, unsigned frames, bool offline, const GainRequest* request = nullptr) noexcept {
        designer.beginBlock(frames, offline);
        if (request)
            designer.request(*request);
        const GainCurve* fresh = designer.adopt();
        const GainCurve* from = fresh ? designer.previous() : nullptr;
        const float to = designer.current().values[0];
        for (unsigned i = 0; i < frames; ++i) {
            const float t = static_cast<float>(i + 1) / static_cast<float>(frames);
            out[i] = from ? from->values[0] * (1 - t) + to * t : to;
        }
        return fresh != nullptr;
    }

    std::set<const float*> memory;  // the design memory made at init
    VLMBackgroundDesigner<GainRequest, GainCurve> designer;
};

// A render: blocks of the given sizes with requests at given blocks; the
// output and the positions at which designs were adopted.
struct Render {
    std::vector<float> output;
    std::vector<std::int64_t> adoptedAt;
};

struct ScheduledRequest {
    int block;
    GainRequest request;
};

Render RenderSchedule(Recorder& recorder, VLMDesignRetention retention, bool offline,
                      const std::vector<unsigned>& sizes, const std::vector<ScheduledRequest>& schedule) {
    vlm::dispatch::Queue queue(8);
    GainOwner owner(recorder, retention, queue);
    Render render;
    float out[kMaxBlock];
    for (std::size_t block = 0; block < sizes.size(); ++block) {
        const GainRequest* request = nullptr;
        for (const ScheduledRequest& scheduled : schedule)
            if (scheduled.block == int(block))
                request = &scheduled.request;
        if (owner.process(out, sizes[block], offline, request))
            render.adoptedAt.push_back(owner.designer.position());
        render.output.insert(render.output.end(), out, out + sizes[block]);
    }
    owner.designer.cleanup();
    return render;
}

}  // namespace

TEST(BackgroundDesigner, FirstDesignIsMadeAtInitAndTheFirstBlocksSettingsAreDueAtOnce) {
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GateGuard guard{recorder};
    GainOwner owner(recorder, VLMDesignRetention::kCurrentAndPrevious, queue);
    EXPECT_EQ(recorder.madeSoFar(), std::vector<int>{0});
    EXPECT_EQ(owner.designer.current().id, 0);
    EXPECT_EQ(owner.designer.previous(), nullptr);
    EXPECT_EQ(owner.memory.size(), 3u);

    // Unchanged settings in the first block: nothing to design.
    float out[kMaxBlock];
    const GainRequest same{0, 0};
    EXPECT_FALSE(owner.process(out, kMaxBlock, false, &same));
    EXPECT_EQ(out[0], 1.0f);
    owner.designer.wait();
    EXPECT_EQ(recorder.madeSoFar(), std::vector<int>{0});

    // Settings restored after init, in the first block of an offline render:
    // that block waits for their design and starts with it.
    GainOwner restored(recorder, VLMDesignRetention::kCurrentAndPrevious, queue);
    recorder.delayMicroseconds = 20000;
    const GainRequest preset{1, -6.0206f};
    EXPECT_TRUE(restored.process(out, kMaxBlock, true, &preset));
    EXPECT_EQ(restored.designer.current().id, 1);
    EXPECT_EQ(restored.designer.lateAdoptions(), 0u);
}

// Offline, a design asked for in the block at s is adopted at the first block
// start at or after s + latency, whatever the block sizes and however long the
// design takes; the render is the same bit for bit.
TEST(BackgroundDesigner, OfflineAdoptionPositionIsFixedInSamplesWhateverTheDesignTakes) {
    struct Case {
        unsigned blockSize;
        int requestBlock;
        std::int64_t adoptedAt;  // the first multiple of blockSize at or after s + kLatency
    };
    const Case cases[] = {
        {64, 1, 192},  // s = 64: 164 -> 192
        {50, 2, 200},  // s = 100: exactly 200
        {1, 5, 105},   // one-frame blocks: exactly s + latency
        {33, 3, 231},  // s = 99: 199 -> 231
    };
    for (const Case& c : cases)
        for (VLMDesignRetention retention :
             {VLMDesignRetention::kCurrent, VLMDesignRetention::kCurrentAndPrevious}) {
            const std::vector<unsigned> sizes(std::size_t(400 / c.blockSize + 2), c.blockSize);
            const std::vector<ScheduledRequest> schedule{{c.requestBlock, {1, -6}}};
            Recorder fast, slow;
            slow.delayMicroseconds = 30000;  // far longer than the blocks take
            const Render a = RenderSchedule(fast, retention, true, sizes, schedule);
            const Render b = RenderSchedule(slow, retention, true, sizes, schedule);
            EXPECT_EQ(a.adoptedAt, std::vector<std::int64_t>{c.adoptedAt}) << "blocks of " << c.blockSize;
            EXPECT_EQ(a.adoptedAt, b.adoptedAt);
            EXPECT_EQ(a.output, b.output) << "blocks of " << c.blockSize;
        }
}

// A request made while one is in flight waits, the latest replacing an
// earlier one, and is sent as a request of the block that adopts the one in
// flight: offline, the sequence of adoptions is fixed.
TEST(BackgroundDesigner, RequestsInFlightWaitAndTheLatestIsSentAtTheAdoption) {
    const std::vector<unsigned> sizes(40, 25);
    // Block 2 (s = 50) is due at 150; blocks 3 and 5 ask while it runs, and
    // 5's request (sent at 150) is due at 250; block 12's (s = 300) at 400.
    const std::vector<ScheduledRequest> schedule{{2, {1, -1}}, {3, {2, -2}}, {5, {3, -3}}, {12, {4, -4}}};
    Recorder fast, slow;
    slow.delayMicroseconds = 10000;
    const Render a = RenderSchedule(fast, VLMDesignRetention::kCurrentAndPrevious, true, sizes, schedule);
    const Render b = RenderSchedule(slow, VLMDesignRetention::kCurrentAndPrevious, true, sizes, schedule);
    EXPECT_EQ(a.adoptedAt, (std::vector<std::int64_t>{150, 250, 400}));
    EXPECT_EQ(a.adoptedAt, b.adoptedAt);
    EXPECT_EQ(a.output, b.output);
    EXPECT_EQ(fast.madeSoFar(), (std::vector<int>{0, 1, 3, 4}));  // 2 was replaced before it was sent
    // The end of the render runs at the last request's gain.
    EXPECT_NEAR(a.output.back(), std::pow(10.0f, -4.0f / 20), 1e-6f);

    // A request equal to the latest one designs nothing.
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GainOwner owner(recorder, VLMDesignRetention::kCurrent, queue);
    float out[kMaxBlock];
    const GainRequest one{1, -1};
    for (int block = 0; block < 12; ++block)
        owner.process(out, 25, true, block >= 1 ? &one : nullptr);
    owner.designer.wait();
    EXPECT_EQ(recorder.madeSoFar(), (std::vector<int>{0, 1}));
    EXPECT_EQ(owner.designer.current().id, 1);
}

// In real time the audio thread never waits: a design not ready at its due
// block leaves the current one in place, is counted once as late, and is
// adopted at the first block start where it is ready.
TEST(BackgroundDesigner, RealTimeKeepsTheOldDesignAndCountsALateAdoption) {
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GateGuard guard{recorder};
    GainOwner owner(recorder, VLMDesignRetention::kCurrentAndPrevious, queue);
    AudioThreadMonitor monitor;
    float out[kMaxBlock];
    const GainRequest halve{1, -6.0206f};
    monitor.run([&] { EXPECT_FALSE(owner.process(out, 32, false)); });
    recorder.gateOpen = false;
    monitor.run([&] { EXPECT_FALSE(owner.process(out, 32, false, &halve)); });  // s = 32, due at 132
    recorder.waitUntilStarted(2);
    monitor.run([&] {
        for (int block = 0; block < 10; ++block) {  // 64 .. 352: due and not ready
            EXPECT_FALSE(owner.process(out, 32, false));
            EXPECT_EQ(out[31], 1.0f);
        }
    });
    EXPECT_EQ(owner.designer.lateAdoptions(), 1u);
    EXPECT_TRUE(owner.designer.pending());
    recorder.gateOpen = true;
    owner.designer.wait();
    monitor.run([&] { EXPECT_TRUE(owner.process(out, 32, false)); });
    EXPECT_EQ(owner.designer.current().id, 1);
    EXPECT_NEAR(out[31], 0.5f, 1e-4f);  // crossfaded over the adopting block
    EXPECT_EQ(owner.designer.lateAdoptions(), 1u);
    EXPECT_TRUE(monitor.clean());

    // Ready in time: adopted at its due block, nothing late.
    const GainRequest back{2, 0};
    monitor.run([&] { owner.process(out, 32, false, &back); });  // s = 416, due at 516
    owner.designer.wait();
    int adoptedAt = -1;
    monitor.run([&] {
        for (int block = 0; block < 6 && adoptedAt < 0; ++block)
            if (owner.process(out, 32, false))
                adoptedAt = int(owner.designer.position());
    });
    EXPECT_EQ(adoptedAt, 544);
    EXPECT_EQ(owner.designer.lateAdoptions(), 1u);
}

// A request that finds every slot of the queue taken is not lost: in real
// time the next block start queues it again; offline, its due block makes it
// on the calling thread.
TEST(BackgroundDesigner, ARequestRefusedByAFullQueueIsQueuedAgainOrMadeOfflineInPlace) {
    for (const bool offline : {false, true}) {
        vlm::dispatch::Queue queue(2);
        Recorder recorder;
        GainOwner owner(recorder, VLMDesignRetention::kCurrent, queue, 0);
        std::atomic<bool> release{false};
        std::atomic<int> blockers{0};
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(queue.async(nullptr, [&] {
                blockers.fetch_add(1);
                while (!release.load())
                    std::this_thread::yield();
            }));
        float out[kMaxBlock];
        const GainRequest request{7, -3};
        owner.process(out, 16, offline);
        const bool adopted = owner.process(out, 16, offline, &request);  // refused by the full queue
        EXPECT_EQ(adopted, offline);
        release = true;
        while (blockers.load() < 2)
            std::this_thread::yield();
        if (!offline) {
            owner.designer.wait();
            EXPECT_FALSE(owner.process(out, 16, offline));  // queues it again
            owner.designer.wait();
            EXPECT_TRUE(owner.process(out, 16, offline));
        }
        EXPECT_EQ(owner.designer.current().id, 7);
        EXPECT_EQ(recorder.madeSoFar(), (std::vector<int>{0, 7}));
    }
}

// Tearing down while a design runs waits for it; the design finishes into
// memory that still exists (the address sanitizer watches this).
TEST(BackgroundDesigner, CleanupWaitsForTheDesignInFlight) {
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GateGuard guard{recorder};
    auto owner = std::make_unique<GainOwner>(recorder, VLMDesignRetention::kCurrentAndPrevious, queue);
    recorder.gateOpen = false;
    float out[kMaxBlock];
    const GainRequest three{3, -3};
    owner->process(out, 16, false, &three);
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
    owner.reset();  // the destructor's wait finds nothing to wait for

    // The destructor alone waits the same way.
    owner = std::make_unique<GainOwner>(recorder, VLMDesignRetention::kCurrent, queue);
    recorder.gateOpen = false;
    const GainRequest five{5, 0};
    owner->process(out, 16, false, &five);
    recorder.waitUntilStarted(4);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        recorder.gateOpen = true;
    });
    owner.reset();
    release.join();
    EXPECT_EQ(recorder.madeSoFar().back(), 5);
}

// A knob turned without pause on a real-time thread: designs keep arriving,
// in order, each made in the memory of init, and the last request stays.
TEST(BackgroundDesigner, DesignsKeepArrivingWhileRequestsComeEveryBlock) {
    vlm::dispatch::Queue queue(8);
    Recorder recorder;
    GainOwner owner(recorder, VLMDesignRetention::kCurrentAndPrevious, queue, 64);
    AudioThreadMonitor monitor;
    constexpr int kWanted = 30;
    constexpr int kBlockLimit = 5'000'000;  // far beyond what kWanted designs take
    int adoptions = 0;
    int block = 0;
    std::thread audio([&] {
        float out[kMaxBlock];
        monitor.run([&] {
            int lastAdopted = 0;
            while (adoptions < kWanted && block < kBlockLimit) {
                ++block;
                const GainRequest request{block, -static_cast<float>(block % 40)};
                if (owner.process(out, 16, false, &request)) {
                    const int id = owner.designer.current().id;
                    EXPECT_GT(id, lastAdopted);
                    EXPECT_LE(id, block);
                    EXPECT_TRUE(owner.memory.count(owner.designer.current().values.data()));
                    lastAdopted = id;
                    ++adoptions;
                }
                std::this_thread::yield();  // the time between two blocks
            }
        });
    });
    audio.join();
    EXPECT_EQ(adoptions, kWanted) << "after " << block << " blocks";
    float out[kMaxBlock];
    for (int i = 0; i < 3 && owner.designer.pending(); ++i) {
        owner.designer.wait();
        for (int b = 0; b < 5; ++b)
            owner.process(out, 16, false);
    }
    EXPECT_EQ(owner.designer.current().id, block);
    EXPECT_TRUE(monitor.clean());
}
