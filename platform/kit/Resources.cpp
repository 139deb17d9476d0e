/*
 * Finds the icon font and the images below one folder shared by the whole process. The folder
 * starts as VLM_RESOURCES_DIR and is read again on each lookup, so setResourceDirectory() affects
 * later lookups but not fonts or images already handed out. A lookup that finds nothing usable
 * gives null.
 */
#include "platform/kit/Resources.h"

#include <filesystem>

#include "platform/kit/Image.h"
#include "platform/kit/Text.h"

namespace vlm::kit {

namespace {
std::string& directory() {
    static std::string dir = VLM_RESOURCES_DIR;
    return dir;
}

constexpr char32_t kCodePoints[] = {
    // value glyphs of the product tables: waves, tilts and cuts
    0xE002,
    0xE003,
    0xE005,
    0xE006,
    0xE007,
    0xE008,
    0xE009,
    0xE00A,
    // power, logo, undo/redo, crementer triangles, gear, drop-down
    0xE101,
    0xE10D,
    0xE110,
    0xE111,
    0xE112,
    0xE113,
    0xE114,
    0xE115,
    0xE118,
    0xE11A,
    // HQ off/on, A/B arrows, listen, link, channel modes, noise, side-chain
    0xE205,
    0xE206,
    0xE207,
    0xE208,
    0xE20A,
    0xE20B,
    0xE20C,
    0xE20D,
    0xE210,
    0xE212,
    0xE213,
    0xE217,
    0xE218,
    0xE219,
    0xE220,
    0xE221,
    0xE222,
    0xE223,
    0xE224,
    // note values: plain, triplet, dotted
    0xE300,
    0xE301,
    0xE302,
    0xE303,
    0xE304,
    0xE305,
    0xE400,
    0xE401,
    0xE402,
    0xE403,
    0xE404,
    0xE501,
    0xE502,
    0xE503,
    0xE504,
    0xE505,
    // swing amounts
    0xE701,
    0xE702,
    0xE703,
    0xE704,
    // units: dB/Oct, kHz, Hz, dB, %
    0xE800,
    0xE801,
    0xE802,
    0xE803,
    0xE804,
    // width and pan modes
    0xE901,
    0xE902,
    0xE904,
    0xE905,
};
}  // namespace

// The reference is to the live string: a caller that keeps it sees later changes of folder, so
// copy it to hold on to the old value.
const std::string& resourceDirectory() { return directory(); }
void setResourceDirectory(std::string path) { directory() = std::move(path); }

std::string iconFontPath() { return resourceDirectory() + "/iconfont/VLM-Icons-Regular.otf"; }

std::shared_ptr<Font> iconFont(double size) { return Font::fromFile(iconFontPath(), size); }

std::span<const char32_t> iconCodePoints() { return kCodePoints; }

std::shared_ptr<Image> resourceImage(const std::string& name, double backingScale) {
    namespace fs = std::filesystem;
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return nullptr;  // names only, never paths
    const fs::path dir = fs::path(resourceDirectory()) / "images";
    // The last dot splits the name. A name whose own text has a dot is therefore taken to have an
    // extension, and .png and .jpg are not tried for it.
    fs::path stem = fs::path(name).stem(), ext = fs::path(name).extension();
    std::vector<std::pair<fs::path, double>> candidates;
    auto add = [&](const std::string& base, double scale) {
        if (!ext.empty()) {
            candidates.push_back({dir / (base + ext.string()), scale});
        } else {
            candidates.push_back({dir / (base + ".png"), scale});
            candidates.push_back({dir / (base + ".jpg"), scale});
        }
    };
    if (backingScale >= 2)
        add(stem.string() + "@2x", 2);
    add(stem.string(), 1);
    // A file that exists but fails to load does not end the search; the next candidate still gets
    // its turn.
    for (const auto& [path, scale] : candidates)
        if (fs::exists(path))
            if (auto image = Image::load(path.string(), scale))
                return image;
    return nullptr;
}

}  // namespace vlm::kit
