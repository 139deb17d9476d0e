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
// The `vlmhost list` line of a view bundle.
std::optional<std::string> AUViewListLine(const std::string& path);
// `describe` on a view bundle; nullopt when the plug-in argument names none.
std::optional<int> RunAUViewCommand(const std::vector<std::string>& args, std::ostream& out,
                                    const std::string& deliverablesDir);

}  // namespace vlm::host
