#pragma once
// The editor's sketch views over a product's tables (QK_Sketches), for the
// products' sketch tests: the main view and one auxiliary view per further
// row, put into a window and taken out again so that the views have their GL
// but no display link runs, and the test drives the frames itself.
// Header-only; the test links the product's sketch library.
#include <memory>
#include <vector>

#include "framework/model/VLMProductTables.h"
#include "framework/visual/VLMParameterSketch.h"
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
};
