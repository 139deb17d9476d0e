#pragma once
// The editor's sketch views over a product's tables (QK_Sketches), for the
// products' sketch tests: the main view and one auxiliary view per further
// row, put into a window and taken out again so that the views have their GL
// but no display link runs, and the test drives the frames itself, feeding
// the sketch from a product's DSP or engine in between.
// Header-only; the test links the product's sketch library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/audio/VLMEngineSupport.h"
#include "framework/audio/VLMProductDSP.h"
#include "framework/dsp/VLMAudioBuffer.h"
#include "framework/model/VLMProductTables.h"
#include "framework/visual/VLMParameterSketch.h"
#include "platform/gl/image.h"
#include "platform/kit/View.h"

// The canvas of the product's area `sid` at its table size.
inline QKGLCanvas VLMAreaCanvas(std::uint32_t sid, float scale = 1) {
    const QKSketch& row = QK_Sketches[sid];
    return QKMakeCanvas(row, row.outer.w, row.outer.h, scale);
}

// The stereo input most sketch tests feed: 220 Hz at 0.6 on the left, 330 Hz
// at 0.4 on the right, `in`'s first `n` frames from `start` samples on.
inline void VLMFillTwoSines(VLMAudioBuffer<float>& in, unsigned n, long start, double rate) {
    for (unsigned i = 0; i < n; ++i) {
        const double t = static_cast<double>(start + i) / rate;
        in.channels[0][i] = static_cast<float>(0.6 * std::sin(2 * M_PI * 220 * t));
        in.channels[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 330 * t + 1));
    }
}

// Puts `view` into a window (the sketch layer joins its layer, the frame loop
// does its GL work from then on) and out again (the display link stops).
inline void VLMRunFramesByHand(const std::shared_ptr<vlm::kit::View>& view) {
    vlm::kit::Window window(view->frame());
    window.contentView()->addSubview(view);
    view->removeFromSuperview();
}

template <typename GLSketch>
struct VLMSketchViews {
    std::shared_ptr<VLMParameterSketch> main;

    double rate;

    VLMSketchViews(double rate, unsigned block, double scale, unsigned parameterCount) : rate(rate) {
        main = std::make_shared<VLMParameterSketch>(VLMSketchFrame(QK_Sketches[0].outer), rate, block, scale,
                                                    2, 2, parameterCount);
        for (unsigned row = 1; row < QK_SketchCount; ++row)
            main->auxiliarySketches().push_back(std::make_shared<VLMAuxiliarySketch>(
                VLMSketchFrame(QK_Sketches[row].outer), rate, block, QK_Sketches[row], parameterCount,
                main->getVizRef(), scale, 2, 2));
        VLMRunFramesByHand(main);
    }
    // What the views hand the engine: the product's sketch as its base class.
    QKGLSketchAbstract* vizRef() const { return static_cast<QKGLSketchAbstract*>(main->getVizRef()); }
    GLSketch& sketch() const { return static_cast<GLSketch&>(*vizRef()); }
    std::vector<VLMSketchGLLayer*> layers() const {
        std::vector<VLMSketchGLLayer*> all{&main->glSketch()};
        for (auto& aux : main->auxiliarySketches())
            all.push_back(&aux->glSketch());
        return all;
    }

    // `frames` display frames of 1/60 s on a virtual clock with `runner` (a
    // vlm::testing::DSPRunner, its DSP writing into these views' sketch)
    // running in between: each frame `rate / 60` samples, filled by
    // `fill(in, n, start)` (`start`: samples since the first frame), run as
    // blocks of at most `block` with `afterBlock()` after each.
    template <class Runner, class Fill, class AfterBlock>
    void feedFrames(Runner& runner, int frames, unsigned block, Fill fill, AfterBlock afterBlock) const {
        using Product = VLMProduct<std::remove_reference_t<decltype(runner.dsp)>>;
        runner.dsp.vizRef = VLMDSPVizRef<Product>(vizRef());
        const auto perFrame = static_cast<unsigned>(rate / 60);
        VLMAudioBuffer<float> in(2), out(2);
        in.alloc(perFrame);
        out.alloc(perFrame);
        for (int frame = 0; frame < frames; ++frame) {
            fill(in, perFrame, static_cast<long>(frame) * perFrame);
            VLMAudioBuffer<float> inPart(2), outPart(2);
            for (unsigned done = 0; done < perFrame;) {
                const unsigned n = std::min(block, perFrame - done);
                for (unsigned c = 0; c < 2; ++c) {
                    inPart.channels[c] = in.channels[c] + done;
                    outPart.channels[c] = out.channels[c] + done;
                }
                runner.processBlock(&inPart, &outPart, n);
                afterBlock();
                done += n;
            }
            main->getFrameWithDurationAndTime(1 / 60.0, 100.0 + frame / 60.0);
        }
    }
    // The same with the two sines of VLMFillTwoSines.
    template <class Runner, class AfterBlock>
    void feedFrames(Runner& runner, int frames, unsigned block, AfterBlock afterBlock) const {
        feedFrames(
            runner, frames, block,
            [this](VLMAudioBuffer<float>& in, unsigned n, long start) {
                VLMFillTwoSines(in, n, start, rate);
            },
            afterBlock);
    }
    template <class Runner>
    void feedFrames(Runner& runner, int frames, unsigned block) const {
        feedFrames(runner, frames, block, [] {});
    }

    // Plays `channels` through `engine` (a product's engine with this views'
    // sketch attached) in blocks of at most `block`, with display frames of
    // 1/60 s in between on a virtual clock: frame N runs the blocks due by
    // N/60 s, then the views' frame, and displays every area.
    // `beforeFrame(N)` comes first in each frame.
    template <class Engine, class BeforeFrame>
    void play(Engine& engine, const std::vector<std::vector<float>>& channels, unsigned block,
              BeforeFrame beforeFrame) const {
        const std::size_t frames = channels.front().size();
        VLMAudioBuffer<float> in(2), out(2);
        in.alloc(block);
        out.alloc(block);
        std::size_t position = 0;
        const std::vector<VLMSketchGLLayer*> all = layers();
        for (int frame = 1; position < frames; ++frame) {
            beforeFrame(frame);
            const auto due = std::min(frames, static_cast<std::size_t>(frame / 60.0 * rate));
            for (; position < due; position += block) {
                const auto n = static_cast<unsigned>(std::min<std::size_t>(block, frames - position));
                for (unsigned c = 0; c < 2; ++c)
                    std::copy_n(channels[c].begin() + static_cast<long>(position), n, in.channels[c]);
                engine.process(&in, &out, n, nullptr, false);
            }
            main->getFrameWithDurationAndTime(1 / 60.0, 10.0 + frame / 60.0);
            for (VLMSketchGLLayer* layer : all)
                ASSERT_TRUE(layer->display()) << "frame " << frame;
        }
    }
    template <class Engine>
    void play(Engine& engine, const std::vector<std::vector<float>>& channels, unsigned block) const {
        play(engine, channels, block, [](int) {});
    }

    // Draws every area and checks it is as wide as its table row at `scale`
    // and has more than `minLit` lit pixels (none for the areas in `blank`);
    // leaves each as <dir>/<prefix>-<sid>.png over the given background for a
    // person to see.
    void expectAreasDrawnAndWritePNGs(const std::filesystem::path& dir, const std::string& prefix, int minLit,
                                      unsigned char r, unsigned char g, unsigned char b,
                                      std::initializer_list<std::uint32_t> blank = {},
                                      double scale = 2) const {
        std::filesystem::create_directories(dir);
        for (VLMSketchGLLayer* layer : layers()) {
            const std::uint32_t sid = layer->sketch().sid;
            ASSERT_TRUE(layer->display());
            const vlm::gl::Image image = layer->readPixels();
            EXPECT_EQ(image.width, static_cast<int>(QK_Sketches[sid].outer.w * scale));
            int lit = 0;
            for (std::size_t i = 3; i < image.rgba.size(); i += 4)
                lit += image.rgba[i] > 0;
            if (std::find(blank.begin(), blank.end(), sid) != blank.end()) {
                EXPECT_EQ(lit, 0) << prefix << " " << sid;
            } else {
                EXPECT_GT(lit, minLit) << prefix << " " << sid;
            }
            std::string error;
            EXPECT_TRUE(vlm::gl::writePNG((dir / (prefix + "-" + std::to_string(sid) + ".png")).string(),
                                          image.over(r, g, b), &error))
                << error;
        }
    }
};
