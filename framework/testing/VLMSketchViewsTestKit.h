#pragma once
// The editor's sketch views over a product's tables (QK_Sketches), for the
// products' sketch tests: the main view and one auxiliary view per further
// row, put into a window and taken out again so that the views have their GL
// but no display link runs, and the test drives the frames itself.
// Header-only; the test links the product's sketch library.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/model/VLMProductTables.h"
#include "framework/visual/VLMParameterSketch.h"
#include "platform/gl/image.h"
#include "platform/kit/View.h"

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

    VLMSketchViews(double rate, unsigned block, double scale, unsigned parameterCount) {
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
    // Draws every area at the views' scale of 2 and checks it is as wide as
    // its table row and has more than `minLit` lit pixels; leaves each as
    // <dir>/<prefix>-<sid>.png over the given background for a person to see.
    void expectAreasDrawnAndWritePNGs(const std::filesystem::path& dir, const std::string& prefix, int minLit,
                                      unsigned char r, unsigned char g, unsigned char b) const {
        std::filesystem::create_directories(dir);
        for (VLMSketchGLLayer* layer : layers()) {
            const std::uint32_t sid = layer->sketch().sid;
            ASSERT_TRUE(layer->display());
            const vlm::gl::Image image = layer->readPixels();
            EXPECT_EQ(image.width, static_cast<int>(QK_Sketches[sid].outer.w * 2));
            int lit = 0;
            for (std::size_t i = 3; i < image.rgba.size(); i += 4)
                lit += image.rgba[i] > 0;
            EXPECT_GT(lit, minLit) << prefix << " " << sid;
            std::string error;
            EXPECT_TRUE(vlm::gl::writePNG((dir / (prefix + "-" + std::to_string(sid) + ".png")).string(),
                                          image.over(r, g, b), &error))
                << error;
        }
    }
};
