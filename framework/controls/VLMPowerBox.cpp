/*
 * Lays out and paints the strip beside the editor. create() makes the buttons and starts listening
 * for theme changes, the first setMetadata() with real metadata adds the logo stamp, and draw()
 * puts down the product colour, the shaded left edge and the separator in that order. The stamp
 * draws its image through a sublayer whose delegate is the view itself. The two free functions at
 * the end only need a canvas and a rectangle.
 */
#include "framework/controls/VLMPowerBox.h"

#include "framework/controls/VLMUITheme.h"
#include "framework/model/VLMLabelImage.h"
#include "platform/kit/RunLoop.h"

using namespace vlm;
using kit::Rect;

VLMLogoStamp::VLMLogoStamp(const Rect& frame, std::shared_ptr<const kit::Image> logo)
    : View(frame), logo_(std::move(logo)) {}

void VLMLogoStamp::create() {
    setWantsLayer(true);
    layer()->setMasksToBounds(true);
    drawing_ = kit::Layer::make();
    drawing_->setDelegate(this);
    kit::Transaction::run([&] { drawing_->setFrame(bounds()); }, std::nullopt, true);
    drawing_->setContentsScale(backingScaleFactor());
    layer()->addSublayer(drawing_);
    drawing_->setNeedsDisplay();
}

// Both the view's backing layer and the sublayer can ask for content here, so the layer's address
// decides: only drawing_ gets the logo, anything else goes to the base class.
void VLMLogoStamp::drawLayerInContext(kit::Layer& l, kit::Canvas& c) {
    if (&l != drawing_.get()) {
        View::drawLayerInContext(l, c);
        return;
    }
    if (logo_)
        c.drawImage(*logo_, bounds(), 1);
}

VLMPowerBox::VLMPowerBox(const Rect& frame, bool hasAdvanced)
    : View(frame), normalFrame_(frame), hasAdvanced_(hasAdvanced) {}

// The observer's callback captures this, so it has to be gone before the box is.
VLMPowerBox::~VLMPowerBox() { kit::NotificationCenter::defaultCenter().removeObserver(observer_); }

void VLMPowerBox::create() {
    if (hasAdvanced_) {
        gear_ = btnWithFrameGlyph({4, 76, 54, 40}, 0xE118);
        gear_->setToolTip("Advanced Controls");
    }
    logo_ = btnWithFrameGlyph({4, 8, 54, 34}, 0xE10D);
    logo_->setToolTip("Get Current Settings");
    observer_ = kit::NotificationCenter::defaultCenter().addObserver(
        this, VLMUIThemeUpdatedNotification, nullptr, [this](const auto&) { themeUpdated(); });
}

std::shared_ptr<VLMSymbolButton> VLMPowerBox::btnWithFrameGlyph(const Rect& frame, char32_t glyph) {
    auto b = VLMSymbolButton::make<VLMSymbolButton>(frame, kit::utf8(glyph), 22, kit::Color::white(1, 0.9));
    addSubview(b);
    return b;
}

// The metadata is kept as a bare pointer and read again on each draw, so it must outlive its use
// here. A null first call leaves the next one still counting as the first; once the stamp exists,
// later calls leave it alone.
void VLMPowerBox::setMetadata(const VLMMetadata* m) {
    const bool first = metadata_ == nullptr && !logoStamp_;
    metadata_ = m;
    if (!first || !m)
        return;
    const VLMBase64Decoder decoder(m->logo);
    auto image = kit::Image::decodePNG(decoder.b64());
    logoStamp_ =
        std::make_shared<VLMLogoStamp>(Rect{7, normalFrame_.height() - 54, 50, 50}, std::move(image));
    logoStamp_->create();
    logoStamp_->setMetadata(m);
    addSubview(logoStamp_);
}

// The gear ends at y 76 + 40 = 116, so with a gear the line sits 8 points above it.
Rect VLMPowerBox::separatorRect() const { return {8, gear_ ? 124.0 : 90.0, 46, 0.5}; }

void VLMPowerBox::draw(kit::Canvas& c, const Rect&) {
    if (metadata_) {
        c.setFillColor(VLMKitColor(metadata_->color).withAlpha(1));
        c.fillRect(bounds());
    }
    // Shifted left by 1, the one-point line covers x -1.5 to -0.5 for bounds starting at 0; only
    // its blurred shadow reaches into the strip.
    VLMFillGenericHeaderFooterOnEdge(c, 0, 10, bounds().offsetBy(-1, 0));
    if (frame() == normalFrame_) {
        c.setFillColor(VLMUITheme::theme().backgroundColor().withAlpha(0.4));
        c.fillRect(separatorRect());
    }
}

void VLMFillGenericHeaderFooterOnEdge(kit::Canvas& c, int edge, double blur, const Rect& r) {
    c.save();
    c.setShadow(kit::Shadow{{0, 0}, blur, kit::Color::white(0, 1)});
    c.setStrokeColor(kit::Color::white(0, 1));
    c.setLineWidth(1);
    kit::Path line;
    switch (edge) {
    case 0:
        line.moveTo({r.minX(), r.minY()});
        line.lineTo({r.minX(), r.maxY()});
        break;
    case 1:
        line.moveTo({r.minX(), r.minY()});
        line.lineTo({r.maxX(), r.minY()});
        break;
    case 2:
        line.moveTo({r.maxX(), r.minY()});
        line.lineTo({r.maxX(), r.maxY()});
        break;
    case 3:
        line.moveTo({r.minX(), r.maxY()});
        line.lineTo({r.maxX(), r.maxY()});
        break;
    default:
        break;
    }
    if (!line.empty())
        c.strokePath(line);
    c.restore();
}

// The top and right lines lie just outside the rectangle, the bottom and left ones just inside.
// For a rectangle 20 high at y 0, the top line covers 20 to 20.5 and the bottom one 0 to 0.5.
void VLMBorderRectWithBorderSpec(kit::Canvas& c, const std::array<int, 4>& spec, const Rect& r) {
    if (spec[0])
        c.fillRect({r.minX(), r.maxY(), r.width(), 0.5});
    if (spec[1])
        c.fillRect({r.maxX(), r.minY(), 0.5, r.height()});
    if (spec[2])
        c.fillRect({r.minX(), r.minY(), r.width(), 0.5});
    if (spec[3])
        c.fillRect({r.minX(), r.minY(), 0.5, r.height()});
}
