#pragma once
// Pictures of a deliverable's editor drawn by `vlmhost editor --png`
// (VLMHostCommandTesting.h measures them): for a product's own tests, that its
// deliverable's editor opens at the size the product's editor layout gives and
// draws, and that what the editor draws from the description can be seen.
//
// The picture check (registered once per test program of a product, by any
// of its test files that includes this header): the normal and advanced
// frames, light and dark, each after 1.6 s of silence and of loud noise. The
// areas it inspects come from the product's editor laid out in this process
// from the same tables: the clump captions, tagged captions and parameter
// captions (where the label image has ink), the cue glyphs of the sliders
// (their boxes in the laid-out controls) and the sketch areas that the audio
// drives (QK_Sketches rows that are no parameter sketches). It
// fails, naming the product, frame, theme and area, when
//   - a caption or tag shows no ink where its image has ink, or less than a
//     tenth of that ink reads at 3:1 against the panel around it;
//   - a cue glyph's box holds no ink, or its ink reads below 3:1;
//   - any pixel of the editor is not opaque;
//   - a sketch area is identical after silence and after loud noise (but for
//     the areas kVLMStillSketchAreas names, with what they show instead).
// Contrast is the WCAG ratio of relative luminances (sRGB), the panel's being
// the median of a ring of pixels around the area. Controls drawn dimmed on
// purpose (a dimmed clump, a control at reduced opacity) are checked for ink
// only.
// Header-only; the check of a product links the product's tables and editor.
#include "framework/controls/VLMVerticalSlider.h"
#include "framework/editor/VLMClumpsView.h"
#include "framework/editor/VLMGenericUI.h"
#include "framework/editor/VLMProductEditor.h"
#include "framework/model/VLMLabelImage.h"
#include "framework/testing/VLMRecordingEditorHost.h"
#include "hosts/VLMAudioFile.h"
#include "hosts/testing/VLMHostCommandTesting.h"
#include "platform/kit/Image.h"
#include "platform/kit/Offscreen.h"
#include "platform/kit/RunLoop.h"
#include "platform/kit/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vlm::hosttesting {

// `vlmhost editor` in a process of its own, drawing into a scratch folder.
class VLMEditorPictureTest : public VLMHostCommandTest {
protected:
    explicit VLMEditorPictureTest(std::string deliverable) : VLMHostCommandTest(std::move(deliverable)) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    // `plugin`'s editor with `options`, as the PNG `name` in the scratch folder.
    std::shared_ptr<kit::Image> Picture(std::vector<std::string> options, const char* name) {
        return EditorPicture(plugin, options, name);
    }
    // The normal frame is the size the product's editor layout gives, and it
    // is drawn: nearly all opaque, in many colours.
    void ExpectDrawnAtItsSize() {
        const kit::Size size = VLMEditorLayout::forConfig(VLMConfig::inlinedConfig()).sizeForAltFrame(0);
        const auto image = Picture({"--seconds", "0.2"}, "editor.png");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), int(size.width));
        EXPECT_EQ(image->pixelHeight(), int(size.height));
        const Coverage c = Measure(*image);
        EXPECT_GT(c.opaque, 0.95);
        EXPECT_GT(c.colours, 50u);
    }
};

// ---------------------------------------------------------------------------
// What the picture check measures.

// WCAG relative luminance of a premultiplied 0xAARRGGBB pixel as it shows
// (a pixel that is not opaque shows as what lies under the editor: measured
// as black, and reported apart).
inline double RelativeLuminance(uint32_t pixel) {
    const auto linear = [](uint32_t channel) {
        const double c = double(channel & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(pixel >> 16) + 0.7152 * linear(pixel >> 8) + 0.0722 * linear(pixel);
}

inline double ContrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The grey level (0..255, sRGB) of a relative luminance, for the reports.
inline int GreyOf(double luminance) {
    const double c =
        luminance <= 0.0031308 ? 12.92 * luminance : 1.055 * std::pow(luminance, 1.0 / 2.4) - 0.055;
    return int(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

// A rectangle of whole picture pixels: columns [x0, x1), rows [y0, y1) from the top.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The pixels a rectangle of window points (y up, backing scale 1) covers in a
// picture `height` rows high, clipped to `width` x `height`.
inline PixelBox PixelsOf(const kit::Rect& r, int width, int height) {
    PixelBox b;
    b.x0 = std::max(0, int(std::floor(r.minX())));
    b.x1 = std::min(width, int(std::ceil(r.maxX())));
    b.y0 = std::max(0, height - int(std::ceil(r.maxY())));
    b.y1 = std::min(height, height - int(std::floor(r.minY())));
    return b;
}

// The panel an area sits on: the median luminance of the ring `margin` pixels
// wide around the box (inside the picture).
inline double PanelLuminance(const kit::Image& picture, const PixelBox& box, int margin = 3) {
    std::vector<double> ring;
    for (int y = box.y0 - margin; y < box.y1 + margin; ++y)
        for (int x = box.x0 - margin; x < box.x1 + margin; ++x) {
            if (x < 0 || y < 0 || x >= picture.pixelWidth() || y >= picture.pixelHeight())
                continue;
            if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
                continue;
            ring.push_back(RelativeLuminance(picture.row(y)[x]));
        }
    if (ring.empty())
        return 0;
    std::nth_element(ring.begin(), ring.begin() + std::ptrdiff_t(ring.size() / 2), ring.end());
    return ring[ring.size() / 2];
}

// One area of the editor that the check inspects.
struct EditorPictureArea {
    enum class Kind { caption, tag, glyph, sketch };
    Kind kind;
    std::string name;  // says which area, for the report
    kit::Rect rect;    // window points, y up
    // Captions and tags: the label image drawn into `rect` (at half its pixel
    // size), whose ink says where the picture must show ink; null when the
    // description gives none that can be read.
    std::shared_ptr<kit::Image> label;
    // Drawn at reduced opacity on purpose (a dimmed clump or control): ink is
    // checked, contrast is not.
    bool dimmed = false;
    unsigned sid = 0;  // sketch areas: the QK_Sketches row
};

// How long each picture runs: the editor adds its sketch views after 0.5 s
// and fades them in over 1 s; the meters then have run a while.
constexpr double kEditorPictureSeconds = 1.6;

// The smallest contrast a text or glyph must reach against its panel.
constexpr double kMinimumContrast = 3.0;
// Below this the area shows nothing a user could see.
constexpr double kNoInkContrast = 1.15;

// What is wrong with a caption or tag in the picture; empty when nothing is.
inline std::string LabelFault(const kit::Image& picture, const EditorPictureArea& area) {
    if (!area.label)
        return "it has no label image to draw";
    const kit::Image& label = *area.label;
    const int height = picture.pixelHeight();
    const PixelBox box = PixelsOf(area.rect, picture.pixelWidth(), height);
    // The label's coverage of each picture pixel: its 2 x 2 image pixels' alpha.
    const int top = height - int(std::lround(area.rect.maxY()));
    const int left = int(std::lround(area.rect.minX()));
    const auto coverage = [&](int x, int y) {
        double sum = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const int ix = 2 * (x - left) + dx, iy = 2 * (y - top) + dy;
                if (ix >= 0 && iy >= 0 && ix < label.pixelWidth() && iy < label.pixelHeight())
                    sum += double(label.row(iy)[ix] >> 24) / 255.0;
            }
        return sum / 4;
    };
    double most = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            most = std::max(most, coverage(x, y));
    if (most < 0.25)
        return "its label image has no ink";
    const double panel = PanelLuminance(picture, box);
    // The ink pixels by their contrast: a caption may be a dark fill in a
    // light edge, one of which reads on each panel. It reads when a tenth of
    // its ink reaches the contrast (as the label images' own test asks).
    std::vector<std::pair<double, double>> ink;  // (contrast, luminance)
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            if (coverage(x, y) >= 0.75 * most) {
                const double l = RelativeLuminance(picture.row(y)[x]);
                ink.emplace_back(ContrastRatio(l, panel), l);
            }
    std::sort(ink.begin(), ink.end(), std::greater<>());
    const auto [contrast, luminance] = ink[ink.size() / 10];
    std::ostringstream why;
    why.precision(2);
    why << std::fixed;
    if (contrast < kNoInkContrast)
        why << "no ink where its image has ink (grey " << GreyOf(luminance) << " on a panel of grey "
            << GreyOf(panel) << ")";
    else if (!area.dimmed && contrast < kMinimumContrast)
        why << "contrast " << contrast << ":1 below 3:1 (ink grey " << GreyOf(luminance)
            << " on a panel of grey " << GreyOf(panel) << ")";
    return why.str();
}

// What is wrong with a cue glyph's box in the picture; empty when nothing is.
// A glyph's ink is its strongest pixels against the panel: the fifth
// strongest of the box, so that a stray pixel or two does not stand for it.
inline std::string GlyphFault(const kit::Image& picture, const EditorPictureArea& area) {
    const PixelBox box = PixelsOf(area.rect, picture.pixelWidth(), picture.pixelHeight());
    if (box.empty())
        return "";
    const double panel = PanelLuminance(picture, box);
    std::vector<std::pair<double, double>> byContrast;  // (contrast, luminance)
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const double l = RelativeLuminance(picture.row(y)[x]);
            byContrast.emplace_back(ContrastRatio(l, panel), l);
        }
    std::sort(byContrast.begin(), byContrast.end(), std::greater<>());
    const auto [contrast, luminance] = byContrast[std::min<std::size_t>(4, byContrast.size() - 1)];
    std::ostringstream why;
    why.precision(2);
    why << std::fixed;
    if (contrast < kNoInkContrast)
        why << "no ink in its box (panel grey " << GreyOf(panel) << ")";
    else if (!area.dimmed && contrast < kMinimumContrast)
        why << "contrast " << contrast << ":1 below 3:1 (ink grey " << GreyOf(luminance)
            << " on a panel of grey " << GreyOf(panel) << ")";
    return why.str();
}

// Pixels that are not opaque, with the box around them; empty when none.
inline std::string TransparencyFault(const kit::Image& picture) {
    std::size_t count = 0;
    PixelBox around{picture.pixelWidth(), picture.pixelHeight(), 0, 0};
    for (int y = 0; y < picture.pixelHeight(); ++y)
        for (int x = 0; x < picture.pixelWidth(); ++x)
            if ((picture.row(y)[x] >> 24) != 0xFF) {
                ++count;
                around = {std::min(around.x0, x), std::min(around.y0, y), std::max(around.x1, x + 1),
                          std::max(around.y1, y + 1)};
            }
    if (count == 0)
        return "";
    std::ostringstream why;
    why << count << " pixels are not opaque, within columns " << around.x0 << ".." << around.x1 - 1
        << " and rows " << around.y0 << ".." << around.y1 - 1 << " (from the top)";
    return why.str();
}

// ---------------------------------------------------------------------------
// The areas of a product's editor, from the editor laid out in this process.

// Sketch views that only mark where the editor puts its sketch areas.
class EditorAreaSketches final : public VLMEditorSketchFactory {
public:
    class Main final : public VLMEditorSketch {
    public:
        using VLMEditorSketch::VLMEditorSketch;
        void* getVizRef() const override { return nullptr; }
        void setDelegate(VLMEditorSketchDelegate*) override {}
        void setAuxiliarySketches(std::vector<std::shared_ptr<VLMEditorAuxiliarySketch>>) override {}
        void setNumericMeter(VLMMeterButton*) override {}
        void resetNumericMeter() override {}
        void setFocusedPid(int) override {}
        void performParameterConversionWithValues(unsigned, float*) override {}
    };
    class Auxiliary final : public VLMEditorAuxiliarySketch {
    public:
        Auxiliary(const kit::Rect& frame, const QKSketch& row) : VLMEditorAuxiliarySketch(frame), row(row) {}
        void backgroundDrawWithContext(kit::Canvas&) override {}
        QKSketch row;
    };
    std::shared_ptr<VLMEditorSketch> makeSketch(const kit::Rect& frame,
                                                const VLMEditorSketchSetup&) override {
        return std::make_shared<Main>(frame);
    }
    std::shared_ptr<VLMEditorAuxiliarySketch> makeAuxiliarySketch(const kit::Rect& frame, const QKSketch& row,
                                                                  void*,
                                                                  const VLMEditorSketchSetup&) override {
        return std::make_shared<Auxiliary>(frame, row);
    }
};

// The opacity a view shows at: its own and its superviews' alpha.
inline double ShownOpacity(const kit::View& view) {
    double alpha = 1;
    for (const kit::View* v = &view; v; v = v->superview())
        alpha *= v->alphaValue();
    return alpha;
}

inline void CollectSliders(kit::View& view, std::vector<VLMVerticalSlider*>& sliders) {
    if (auto* slider = dynamic_cast<VLMVerticalSlider*>(&view))
        sliders.push_back(slider);
    for (const auto& sub : view.subviews())
        CollectSliders(*sub, sliders);
}

// The areas of the product's editor in the frame `altFrame` (0 normal, 1
// advanced), in window points of an editor drawn at backing scale 1; `size`
// receives the editor's size.
inline std::vector<EditorPictureArea> EditorPictureAreas(int altFrame, kit::Size& size) {
    using Kind = EditorPictureArea::Kind;
    VLMConfig config = VLMConfig::inlinedConfig();
    const kit::Size normal = VLMEditorLayout::forConfig(config).sizeForAltFrame(0);
    kit::Window window({{0, 0}, normal}, 1);
    const std::shared_ptr<VLMGenericUI> ui = VLMMakeProductEditor({{0, 0}, normal}, std::move(config), 2, 2);
    ui->setSketchFactory(std::make_shared<EditorAreaSketches>());
    VLMRecordingEditorHost host;
    int vizState = 0;
    host.vizRef = &vizState;
    ui->completeInterfaceSetup();
    ui->setDelegate(&host);
    window.contentView()->addSubview(ui);
    // The first display frame brings the engine's values back (the defaults):
    // controls that the values dim are dimmed as in the deliverable.
    const std::vector<float> values = ui->memoizedPValues();
    std::vector<VLMParameterState> states(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        states[i].value = values[i];
    ui->takeParameterStatesFromVizRef(&vizState, states.data());
    // The editor adds its sketch views half a second after it opens: run
    // its timers that far on the toolkit's virtual clock.
    kit::Clock& clock = kit::Clock::shared();
    const kit::Clock::Mode mode = clock.mode();
    clock.setMode(kit::Clock::Mode::Virtual);
    kit::RunLoop::main().runFor(kEditorPictureSeconds);
    clock.setMode(mode);
    ui->assumeAltFrameScaleChanged(altFrame, false);
    size = ui->frame().size;
    window.setFrame({{0, 0}, size});
    // Drawing the editor once lays out what drawing places (the sliders' cue glyphs).
    kit::renderWindow(window, 1);

    std::vector<EditorPictureArea> areas;
    const VLMConfig& c = ui->config();
    const auto shown = [](const kit::View& v) { return !v.isHiddenOrHasHiddenAncestor(); };
    // Captions and tags of the clumps on each panel shown.
    for (const auto& [panel, type] : {std::pair{ui->clumpsView().get(), VLMClumpType::Main},
                                      std::pair{ui->advClumpsView().get(), VLMClumpType::Advanced}}) {
        if (!panel || !shown(*panel) || panel->bounds().isEmpty())
            continue;
        const auto add = [&](Kind kind, std::string name, const std::string& text, const kit::Rect& into,
                             bool dimmed) {
            if (into.isEmpty())
                return;
            auto image = VLMImageFromBase64String(text);
            if (!image) {
                // A caption given as plain text is not drawn from an image;
                // a tag always is, and image text must be an image.
                if (kind == Kind::tag || text.starts_with("base64,"))
                    areas.push_back(
                        {kind, std::move(name), panel->convertRectToView(into, nullptr), nullptr, dimmed});
                return;
            }
            const VLMRect p = SituatedRectInsideRectForImage(
                {double(image->pixelWidth()), double(image->pixelHeight())},
                {into.origin.x, into.origin.y, into.size.width, into.size.height});
            areas.push_back({kind, std::move(name),
                             panel->convertRectToView({p.x, p.y, p.width, p.height}, nullptr),
                             std::move(image), dimmed});
        };
        for (std::size_t index = 0; index < c.clumps.size(); ++index) {
            const VLMClump& clump = *c.clumps[index];
            if (clump.clumpType != type)
                continue;
            const double ox = clump.frame.x, oy = clump.frame.y;
            const std::string of = " of clump " + std::to_string(index) + " \"" + clump.name + "\"";
            add(Kind::caption, "caption" + of, clump.label,
                {ox + clump.labelFrame.x, oy + clump.labelFrame.y, clump.labelFrame.width,
                 clump.labelFrame.height},
                false);
            if (clump.taggedLabels.isDictionary())
                for (const auto& [key, tag] : clump.taggedLabels.dictionaryValue()) {
                    const VLMPlist& f = tag.objectForKey("frame");
                    const VLMPlist& b64 = tag.objectForKey("base64");
                    const VLMPlist& text = tag.objectForKey("text");
                    if (!f.isArray() || f.count() != 4)
                        continue;
                    add(Kind::tag,
                        "tagged caption " + (key.isString() ? key.stringValue() : std::string("?")) +
                            (text.isString() ? " \"" + text.stringValue() + "\"" : "") + of,
                        b64.isString() ? b64.stringValue() : std::string(),
                        {ox + f[0].doubleValue(), oy + f[1].doubleValue(), f[2].doubleValue(),
                         f[3].doubleValue()},
                        false);
                }
            for (const VLMParameter* p : clump.parameters) {
                if (p->hidden || p->labelFrame.isEmpty())
                    continue;
                const VLMParameterControl* control = ui->parameterControlWithPid(p->pid);
                add(Kind::caption, "caption of " + p->name, p->label,
                    {ox + p->frame.x + p->labelFrame.x, oy + p->frame.y + p->labelFrame.y,
                     p->labelFrame.width, p->labelFrame.height},
                    control && ShownOpacity(*control) < 1);
            }
        }
    }
    // Cue glyphs: the first entries of each slider's hit list are its glyphs' boxes, 6 points wider.
    std::vector<VLMVerticalSlider*> sliders;
    CollectSliders(*ui, sliders);
    for (VLMVerticalSlider* slider : sliders) {
        const VLMParameter& p = slider->parameter();
        const std::vector<VLMCueRect>* hits = slider->cueRects();
        if (!shown(*slider) || !hits || p.cueSymbols.empty() || p.cueSymbolDisplay == 2)
            continue;
        // A glyph under the handle's pill (the value sits on its cue) is
        // covered by design: only the glyphs beside it are read.
        const kit::Layer& pill = *slider->readoutBg();
        const kit::Rect pb = pill.bounds();
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;  // the (turned) pill's bounding box
        for (const kit::Point corner : {pb.origin, kit::Point{pb.maxX(), pb.minY()},
                                        kit::Point{pb.minX(), pb.maxY()}, kit::Point{pb.maxX(), pb.maxY()}}) {
            const kit::Point q = pill.convertPointToLayer(corner, slider->layer().get());
            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
        }
        const kit::Rect handle = slider->convertRectToView({x0, y0, x1 - x0, y1 - y0}, nullptr);
        for (std::size_t i = 0; i < p.cueSymbols.size() && i < hits->size(); ++i) {
            const kit::Rect box = slider->convertRectToView((*hits)[i].rect.insetBy(6, 0), nullptr);
            if (p.cueSymbols[i] != "_" && !box.intersects(handle))
                areas.push_back({Kind::glyph, "cue glyph " + std::to_string(i) + " of " + p.name, box,
                                 nullptr, ShownOpacity(*slider) < 1});
        }
    }
    // Sketch areas the audio drives.
    const auto addSketch = [&](const kit::View* view, const QKSketch& row) {
        if (view && shown(*view) && !row.parameterSketch && !view->bounds().isEmpty())
            areas.push_back({Kind::sketch, "sketch area " + std::to_string(row.sid),
                             view->convertRectToView(view->bounds(), nullptr), nullptr, false, row.sid});
    };
    if (QK_SketchCount > 0)
        addSketch(ui->sketch().get(), QK_Sketches[0]);
    for (const auto& aux : ui->auxiliarySketches())
        if (auto* area = dynamic_cast<EditorAreaSketches::Auxiliary*>(aux.get()))
            addSketch(area, area->row);
    ui->setDelegate(nullptr);
    ui->removeFromSuperview();
    // What lies outside the frame (the advanced panel beside the normal frame) is not in the picture.
    std::erase_if(areas, [&](const EditorPictureArea& a) { return !a.rect.intersects({{0, 0}, size}); });
    return areas;
}

// ---------------------------------------------------------------------------
// The check.

// Sketch areas that are no parameter sketches and yet do not follow the
// audio, by deliverable and QK_Sketches row, with what they show instead.
struct VLMStillSketchArea {
    const char* deliverable;
    unsigned sid;
    const char* shows;
};
inline constexpr VLMStillSketchArea kVLMStillSketchAreas[] = {
    {"vlm2-Fixture-FX2X.so", 0,
     "nothing: the fixture's sketch stand-in only records what the engine hands it"},
    {"vlm2-Fixture-FX2X.so", 1,
     "nothing: the fixture's sketch stand-in only records what the engine hands it"},
    {"vlm2-DriftEngine-DE2X.so", 0, "the wow display: the tape's wow over time, as the parameters set it"},
    {"vlm2-DriftEngine-DE2X.so", 1, "Speed's random motion over time"},
    {"vlm2-DriftEngine-DE2X.so", 2, "Amount's random motion over time"},
    {"vlm2-DriftEngine-DE2X.so", 3, "Shape's random motion over time"},
    {"vlm2-DriftEngine-DE2X.so", 7, "Stereo Phase's random motion over time"},
    {"vlm2-DriftEngine-DE2X.so", 8, "Phase Offset's random motion over time"},
    {"vlm2-PulseEngine-PE2X.so", 0, "the LFO display: the tremolo's wave over time"},
    {"vlm2-Smearline-CL2X.so", 0, "the band grid the parameters set"},
    {"vlm2-SumdiffGrid-SG2X.so", 0, "nothing: the product's own sketch row draws no picture"},
    {"vlm2-ShadeEngine-SE2X.so", 5, "the EQ's impulse response, designed from the parameters"},
    {"vlm2-Swoopline-SL2X.so", 1, "Filter Mix's value"},
    {"vlm2-GrainFloor-GF2X.so", 2,
     "the no-dither indicator, lit while the output carries no dither: always at the defaults (Bit Depth "
     "Pass Thru)"},
};

inline bool VLMIsStillSketchArea(const std::string& deliverable, unsigned sid) {
    return std::any_of(
        std::begin(kVLMStillSketchAreas), std::end(kVLMStillSketchAreas),
        [&](const VLMStillSketchArea& a) { return deliverable == a.deliverable && sid == a.sid; });
}

// Three seconds of independent white noise on two channels, peaking 6 dB
// above full scale (a float file carries it): a limiter or compressor whose
// default threshold is at full scale acts on it, so its history moves.
inline host::AudioData VLMLoudNoise(double rate = 48000) {
    host::AudioData loud{rate, std::vector<std::vector<float>>(2, std::vector<float>(std::size_t(3 * rate)))};
    std::mt19937 generator(44);
    std::uniform_real_distribution<float> noise(-2, 2);
    for (auto& channel : loud.channels)
        for (float& x : channel)
            x = noise(generator);
    return loud;
}

class VLMEditorPictureCheck : public VLMEditorPictureTest {
public:
    explicit VLMEditorPictureCheck(std::string deliverable) : VLMEditorPictureTest(std::move(deliverable)) {}

    void TestBody() override {
        host::AudioData silence{48000, std::vector<std::vector<float>>(2, std::vector<float>(48000))};
        host::WriteFloatWav(file("silence.wav"), silence);
        host::WriteFloatWav(file("loud.wav"), VLMLoudNoise());
        const std::string product = std::filesystem::path(plugin).filename().string();
        for (const int altFrame : {0, 1}) {
            kit::Size size;
            const std::vector<EditorPictureArea> areas = EditorPictureAreas(altFrame, size);
            const char* frame = altFrame ? "advanced" : "normal";
            // What the check looks at, for the log.
            std::size_t counts[4] = {0, 0, 0, 0};
            for (const EditorPictureArea& area : areas)
                ++counts[std::size_t(area.kind)];
            std::cout << product << ", " << frame << " frame: " << counts[0] << " captions, " << counts[1]
                      << " tagged captions, " << counts[2] << " cue glyphs, " << counts[3]
                      << " sketch areas\n";
            for (const char* theme : {"light", "dark"}) {
                const std::string where = product + ", " + frame + " frame, " + theme + " theme: ";
                std::shared_ptr<kit::Image> pictures[2];
                for (int loud = 0; loud < 2; ++loud) {
                    pictures[loud] = Picture({"--frame", frame, "--theme", theme, "--seconds",
                                              std::to_string(kEditorPictureSeconds), "--in",
                                              file(loud ? "loud.wav" : "silence.wav")},
                                             loud ? "loud.png" : "silence.png");
                    ASSERT_TRUE(pictures[loud]) << where;
                    ASSERT_EQ(pictures[loud]->pixelWidth(), int(size.width)) << where;
                    ASSERT_EQ(pictures[loud]->pixelHeight(), int(size.height)) << where;
                    if (const std::string why = TransparencyFault(*pictures[loud]); !why.empty())
                        ADD_FAILURE() << where << (loud ? "after loud noise, " : "after silence, ") << why;
                }
                const kit::Image& picture = *pictures[0];
                for (const EditorPictureArea& area : areas) {
                    std::string why;
                    switch (area.kind) {
                    case EditorPictureArea::Kind::caption:
                    case EditorPictureArea::Kind::tag:
                        why = LabelFault(picture, area);
                        break;
                    case EditorPictureArea::Kind::glyph:
                        why = GlyphFault(picture, area);
                        break;
                    case EditorPictureArea::Kind::sketch: {
                        if (VLMIsStillSketchArea(product, area.sid))
                            break;
                        const PixelBox b = PixelsOf(area.rect, picture.pixelWidth(), picture.pixelHeight());
                        if (!b.empty() &&
                            DifferingPixels(*pictures[0], *pictures[1], b.x0, picture.pixelHeight() - b.y1,
                                            b.x1 - b.x0, b.y1 - b.y0) == 0)
                            why = "the same after silence and after loud noise";
                        break;
                    }
                    }
                    if (!why.empty())
                        ADD_FAILURE()
                            << where << area.name << " at (" << area.rect.minX() << ", " << area.rect.minY()
                            << ", " << area.rect.size.width << ", " << area.rect.size.height << "): " << why;
                }
            }
        }
    }
};

#ifdef VLM_PRODUCT_DELIVERABLE
// A product's tests: its own deliverable.
class VLMProductEditorPicture : public VLMEditorPictureTest {
protected:
    VLMProductEditorPicture() : VLMEditorPictureTest(VLM_PRODUCT_DELIVERABLE) {}
};

// The picture check, registered once however many of the product's test files
// include this header.
inline const bool kVLMEditorPictureCheckRegistered =
    (::testing::RegisterTest(
         "ProductEditorPictures", "CaptionsTagsGlyphsAndMetersShowInBothFramesAndThemes", nullptr, nullptr,
         __FILE__, __LINE__,
         []() -> ::testing::Test* { return new VLMEditorPictureCheck(VLM_PRODUCT_DELIVERABLE); }),
     true);
#endif

}  // namespace vlm::hosttesting
