// The stand-in host's side of Audio Unit view bundles (au-view deliverables):
// loading <Code>_CocoaViewFactory2.so, its factory class, and the vlmhost
// lines and commands on it.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/au/AUCocoaUI.h"

namespace vlm::host {

class AUViewBundle {
public:
    // Throws AAXHostError with one line when the file is no view bundle.
    static std::shared_ptr<AUViewBundle> Load(const std::string& path);
    // The bundle directory <Class>.bundle, as an effect's Cocoa-view property
    // names it with its factory class: Contents/Info.txt names the class
    // ("Class=", which must be `className`) and the executable ("Executable=",
    // a relative path that stays inside the bundle, links resolved). Throws
    // AAXHostError for a bundle that names anything else.
    static std::shared_ptr<AUViewBundle> LoadBundle(const std::string& bundle, const std::string& className);
    // The view bundle an effect instance names in its Cocoa-view property.
    static std::shared_ptr<AUViewBundle> OfEffect(AudioUnit unit);
    ~AUViewBundle();

    const std::string& path() const { return mPath; }
    // The factory class name (the exported function) and the product code.
    const std::string& className() const { return mClass; }
    std::string code() const;
    vlm::au::AUCocoaUIBase& factory() const { return *mFactory; }

private:
    std::string mPath, mClass;
    void* mHandle = nullptr;
    vlm::au::AUCocoaUIBase* mFactory = nullptr;
};

// A file named <Code>_CocoaViewFactory2.so.
bool IsAUViewDeliverable(const std::string& path);
// The au-view deliverable a plug-in argument names (a path, or a file name in
// the deliverables folder), or none.
std::optional<std::string> AUViewPath(const std::string& name, const std::string& deliverablesDir);
// The effect a view deliverable binds to: the au-effect whose bundle holds
// the view's bundle among its resources, in the view's folder (a product's
// own effect) or in the test effects' folder beside it (au-view-effects/).
// Throws AAXHostError when there is none.
std::string AUEffectForView(const std::string& viewPath);
// The `vlmhost list` line of a view bundle.
std::optional<std::string> AUViewListLine(const std::string& path);
// `describe` on a view bundle; nullopt when the plug-in argument names none.
std::optional<int> RunAUViewCommand(const std::vector<std::string>& args, std::ostream& out,
                                    const std::string& deliverablesDir);

}  // namespace vlm::host
