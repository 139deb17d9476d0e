/*
 * Paints the fixed artwork of a control panel and moves and dims its views. VLMClumpsView draws
 * the lines, captions and header for all clumps of one kind straight from the configuration, while
 * VLMClumpView stands for a single clump and handles hits and dimming. Captions are stored as
 * base64 text and decoded while drawing, and one that does not decode is skipped. The views keep
 * plain pointers to the configuration and the clump, so both must outlive them. The functions at
 * the end turn lists of steps into layer transforms and animate between them.
 */
#include "framework/editor/VLMClumpsView.h"

#include <cmath>

#include "framework/controls/VLMPowerBox.h"
#include "framework/controls/VLMUITheme.h"
#include "framework/editor/VLMParameterControl.h"
#include "framework/model/VLMLabelImage.h"
#include "platform/kit/Canvas.h"

namespace kit = vlm::kit;
using vlm::kit::Rect;

namespace {

Rect toRect(const VLMRect& r) { return {r.x, r.y, r.width, r.height}; }

// The image's placement inside rect (at half its pixel size, centred).
Rect placement(const kit::Image& image, const Rect& rect) {
    VLMRect r = SituatedRectInsideRectForImage(
        {static_cast<double>(image.pixelWidth()), static_cast<double>(image.pixelHeight())},
        {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
    return toRect(r);
}

// The callback captures the bare view pointer. The caller must keep the returned token and remove
// the observer in its destructor, or a later theme change would call into a destroyed view.
std::uint64_t observeTheme(kit::View* view) {
    return kit::NotificationCenter::defaultCenter().addObserver(
        view, VLMUIThemeUpdatedNotification, nullptr, [view](const auto&) { view->setNeedsDisplay(); });
}

}  // namespace

std::shared_ptr<kit::Image> VLMImageFromBase64String(std::string_view text) {
    // Text that yields no PNG data gives a null pointer, so callers test the result before
    // drawing.
    std::optional<std::vector<std::uint8_t>> png = VLMPNGDataFromBase64String(text);
    return png ? kit::Image::decodePNG(*png) : nullptr;
}

void DrawLabelImage(kit::Canvas& c, const kit::Image& image, const Rect& rect) {
    const Rect into = placement(image, rect);
    c.save();
    // Only images drawn through this function follow the theme's inversion. Parameter captions and
    // the banner call drawImage themselves and keep their own colours.
    if (VLMUITheme::theme().invertLabels())
        c.drawImage(*image.inverted(), into);
    else
        c.drawImage(image, into);
    c.restore();
}

Rect VLMRectForLayoutLine(const VLMLine& l) {
    // Lines become rectangles 0.5 thick: (10, 20) to (10, 50) gives a width of 0.5 and a height of
    // 30 at (10, 20). The rectangle grows from the first point towards larger coordinates, so that
    // point should be the end with the smaller ones.
    if (l.from.x == l.to.x)
        return {l.from.x, l.from.y, 0.5, std::fabs(l.from.y - l.to.y)};
    return {l.from.x, l.from.y, std::fabs(l.from.x - l.to.x), 0.5};
}

VLMClumpsView::VLMClumpsView(const Rect& frame, const VLMConfig* config) : View(frame), config_(config) {
    setWantsLayer(true);
    // A panel shows its clump views within its own frame only: the advanced
    // panel, shrunk to nothing in the small frame, shows none of them.
    layer()->setMasksToBounds(true);
    themeObserver_ = observeTheme(this);
}

VLMClumpsView::~VLMClumpsView() { kit::NotificationCenter::defaultCenter().removeObserver(themeObserver_); }

// Without metadata or an HQ mode the banner gets the whole strip. Otherwise a panel 200 wide gives
// it 130 from the left edge and leaves 70 free, while one 100 wide gives it 60 starting at x = 18,
// with the free room on both sides.
Rect VLMClumpsView::bannerRect() const {
    const double adv = bounds().size.width;
    const Rect strip{0, 0, adv, 40};
    if (!config_->metadata || !config_->metadata->hasGenericHQMode)
        return strip;
    // Room for the HQ switch beside the banner.
    if (adv >= 170)
        return {0, 0, std::min(adv, 130.0), 40};
    return {18, 0, std::min(adv, 60.0), 40};
}

// Later fills cover earlier ones, so the order matters: lines and captions first, then, for the
// advanced panel, the tint and the header with its banner over them.
void VLMClumpsView::draw(vlm::kit::Canvas& c, const Rect&) {
    const VLMMetadata* m = config_->metadata;
    c.save();
    const vlm::kit::Color& text = VLMUITheme::theme().textColor();
    c.setFillColor(text.withAlpha(0.45));
    // Index 0 holds the main panel's layout lines and index 1 the advanced panel's. The size check
    // below lets the configuration leave a side out.
    std::size_t side = advanced_ ? 1 : 0;
    if (m && side < m->layoutEdges.size())
        for (const VLMLine& l : m->layoutEdges[side])
            c.fillRect(VLMRectForLayoutLine(l));
    c.setFillColor(text.withAlpha(0.2));
    VLMClumpType type = advanced_ ? VLMClumpType::Advanced : VLMClumpType::Main;
    for (const VLMClump* clump : config_->clumps) {
        if (clump->clumpType != type)
            continue;
        // Everything inside a clump is placed relative to the clump's frame, while this view draws
        // in panel coordinates. A caption at (10, 5) in a clump at (100, 50) therefore lands at
        // (110, 55).
        const double ox = clump->frame.x, oy = clump->frame.y;
        if (clump->showInteriorBorders)
            for (const VLMLine& l : clump->edges) {
                Rect r = VLMRectForLayoutLine(l);
                r.origin.x += ox;
                r.origin.y += oy;
                c.fillRect(r);
            }
        Rect caption = toRect(clump->labelFrame);
        caption.origin.x += ox;
        caption.origin.y += oy;
        if (auto image = VLMImageFromBase64String(clump->label); image && !caption.isEmpty())
            DrawLabelImage(c, *image, caption);
        // Tagged captions: a map whose keys only name them; every entry is drawn.
        for (const auto& [key, tag] : clump->taggedLabels.dictionaryValue()) {
            // The frame must be an array of exactly four numbers, read as x, y, width and height
            // within the clump. An entry of another form is passed over and the rest are still
            // drawn.
            const VLMPlist& f = tag.objectForKey("frame");
            const VLMPlist& b64 = tag.objectForKey("base64");
            if (!b64.isString() || !f.isArray() || f.count() != 4)
                continue;
            if (auto image = VLMImageFromBase64String(b64.stringValue()))
                DrawLabelImage(c, *image,
                               {ox + f[0].doubleValue(), oy + f[1].doubleValue(), f[2].doubleValue(),
                                f[3].doubleValue()});
        }
        // Parameter captions: never inverted, at 0.8.
        for (const VLMParameter* p : clump->parameters) {
            if (p->hidden || p->labelFrame.isEmpty())
                continue;
            auto image = VLMImageFromBase64String(p->label);
            if (!image)
                continue;
            // Two offsets add up here, since the caption is placed within the parameter and the
            // parameter within the clump: 100 + 20 + 5 puts it at x = 125.
            const Rect r{ox + p->frame.x + p->labelFrame.x, oy + p->frame.y + p->labelFrame.y,
                         p->labelFrame.width, p->labelFrame.height};
            c.drawImage(*image, placement(*image, r), 0.8);
        }
    }
    c.restore();
    // The main panel is finished at this point; the tint, header strip and edge shading below
    // belong to the advanced panel.
    if (!advanced_)
        return;
    c.setFillColor(kit::Color::rgb(0, 0, 0, 0.035));
    c.fillRect(bounds());
    const Rect strip{0, 0, bounds().size.width, 40};
    // The strip is filled twice on purpose: the pattern goes down opaque or not as the theme
    // defines it, and the metadata colour at 0.7 lets it show through.
    c.setFillColor(VLMUITheme::theme().backgroundPattern());
    c.fillRect(strip);
    if (m)
        c.setFillColor(kit::Color::rgb(m->color.red, m->color.green, m->color.blue, 0.7));
    c.fillRect(strip);
    c.setFillColor(kit::Color::white(1, 0.9));
    // The light line covers the last half unit of the strip, from y = 39.5 to 40.
    c.fillRect({strip.origin.x, strip.maxY() - 0.5, strip.size.width, 0.5});
    const Rect banner = bannerRect();
    if (m)
        if (auto image = VLMImageFromBase64String(m->advBanner))
            c.drawImage(*image, placement(*image, banner));
    const Rect b = bounds();
    VLMFillGenericHeaderFooterOnEdge(c, 0, 6, b.offsetBy(-1, 0));
    VLMFillGenericHeaderFooterOnEdge(c, 2, 10, b.offsetBy(1, 0));
    VLMFillGenericHeaderFooterOnEdge(c, 3, 10, b.offsetBy(0, 1));
    VLMFillGenericHeaderFooterOnEdge(c, 1, 6, banner.offsetBy(0, -2));
}

VLMClumpView::VLMClumpView(const Rect& frame, const VLMClump* clump) : View(frame), clump_(clump) {
    setWantsLayer(true);
    themeObserver_ = observeTheme(this);
}

VLMClumpView::~VLMClumpView() { kit::NotificationCenter::defaultCenter().removeObserver(themeObserver_); }

kit::View* VLMClumpView::hitTest(kit::Point p) {
    // A hit on the clump's own empty area is reported as no hit; only its subviews can receive
    // one.
    View* hit = View::hitTest(p);
    return hit == this ? nullptr : hit;
}

void VLMClumpView::setDimmedPriority(bool dimmed, unsigned priority) {
    dimmed_ = dimmed;
    // Only direct subviews that are parameter controls are told about the dimming and its
    // priority. Other subviews just fade along with the whole view below.
    for (const auto& sub : subviews())
        if (auto* control = dynamic_cast<VLMParameterControl*>(sub.get()))
            control->setDimmedPriorityKey(dimmed, priority, "Clump");
    setAlphaValue(dimmed ? 0.5 : 1.0, true);
}

// Null steps mean the layer's present transform, which lets an animation start from where the view
// is. A value that is not an array gives the identity.
kit::Transform3D VLMTransformFromArray(const VLMPlist* steps, const kit::Layer* layer) {
    if (!steps)
        return layer ? layer->transform() : kit::Transform3D{};
    kit::Transform3D t = kit::Transform3D::identity();
    const Rect b = layer ? layer->bounds() : Rect{};
    if (!steps->isArray())
        return t;
    for (const VLMPlist& step : steps->arrayValue()) {
        // A step is a name followed by two numbers. Malformed steps and unknown names are skipped
        // without stopping the ones after them.
        if (!step.isArray() || step.count() < 3 || !step[0].isString())
            continue;
        const std::string& kind = step[0].stringValue();
        const double x = step[1].doubleValue(), y = step[2].doubleValue();
        // Translations are fractions of the layer's size, rounded down to whole units: 0.5 and
        // -0.25 on a 200 by 100 layer move it by 100 and -25. Without a layer the size is zero and
        // so is the move.
        if (kind == "translate")
            t = t.translated(std::floor(x * b.size.width), std::floor(y * b.size.height), 0);
        else if (kind == "scale")
            t = t.scaled(x, y, 1);
    }
    return t;
}

void VLMAnimateViewToFromDuration(kit::View& view, const VLMPlist& target, const VLMPlist* start,
                                  double duration) {
    // The view must have a layer: VLMTransformFromArray accepts a null one, but the calls further
    // down use it directly.
    kit::Layer* layer = view.layer().get();
    const kit::Transform3D to = VLMTransformFromArray(&target, layer);
    // This has to be read before the target is set. With a null start it takes the layer's current
    // transform, which would otherwise already equal the target, and nothing would move.
    const kit::Transform3D from = VLMTransformFromArray(start, layer);
    // The layer gets its final transform first, so the target is already in place when the
    // animation ends.
    kit::Transaction::run([&] { layer->setTransform(to); }, std::nullopt, true);
    kit::BasicAnimation a;
    a.keyPath = "transform";
    a.from = from;
    a.to = to;
    a.duration = duration;
    a.timing = kit::TimingFunction::EaseOut;
    layer->addAnimation(std::move(a), "transform");
}
