#pragma once
// The editor's sketch views over a product's tables (QK_Sketches), for the
// products' sketch tests: the main view and one auxiliary view per further
// row, taken out of a window again so that no display link runs and the
// test drives the frames itself. Header-only; the test links the product's
// sketch library.
#include <memory>
#include <vector>

#include "framework/model/VLMProductTables.h"
#include "framework/visual/VLMParameterSketch.h"

template <typename GLSketch>
struct VLMSketchViews {
    std::unique_ptr<VLMParameterSketch> main;

    VLMSketchViews(double rate, unsigned block, double scale, unsigned parameterCount) {
        main = std::make_unique<VLMParameterSketch>(QK_Sketches[0].outer, rate, block, scale, 2, 2,
                                                    parameterCount);
        for (unsigned row = 1; row < QK_SketchCount; ++row)
            main->auxiliarySketches().push_back(
                std::make_unique<VLMAuxiliarySketch>(QK_Sketches[row].outer, rate, block, QK_Sketches[row],
                                                     parameterCount, main->getVizRef(), scale, 2, 2));
        main->viewDidMoveToWindow(true);
        main->viewDidMoveToWindow(false);  // no display link: frames come from the test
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
