#include "hosts/VLMAUViewHost.h"

#include <dlfcn.h>

#include <filesystem>
#include <sstream>

#include "hosts/VLMAAXHost.h"
#include "hosts/VLMHostCommand.h"

namespace vlm::host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = "_CocoaViewFactory2";

std::optional<std::string> ViewPath(const std::string& name, const std::string& deliverablesDir) {
    if (IsAUViewDeliverable(name))
        return name;
    if (name.find('/') != std::string::npos)
        return std::nullopt;
    for (const fs::path& candidate :
         {fs::path(deliverablesDir) / name, fs::path(deliverablesDir) / (name + ".so")})
        if (IsAUViewDeliverable(candidate.string()))
            return candidate.string();
    return std::nullopt;
}

}  // namespace

bool IsAUViewDeliverable(const std::string& path) {
    std::error_code error;
    const fs::path file(path);
    const std::string stem = file.stem().string();
    return file.extension() == ".so" && stem.size() > kSuffix.size() && stem.ends_with(kSuffix) &&
           fs::is_regular_file(file, error);
}

std::shared_ptr<AUViewBundle> AUViewBundle::Load(const std::string& path) {
    if (!IsAUViewDeliverable(path))
        throw AAXHostError(path + " is no Audio Unit view bundle (<Code>" + std::string(kSuffix) + ".so)");
    auto bundle = std::make_shared<AUViewBundle>();
    bundle->mPath = path;
    bundle->mClass = fs::path(path).stem().string();
    // Local symbols: two bundles in one process each run their own code.
    bundle->mHandle = dlopen(fs::absolute(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (bundle->mHandle == nullptr)
        throw AAXHostError("cannot load " + path + ": " + dlerror());
    const auto function =
        reinterpret_cast<VLMAUCocoaViewFactoryFunction>(dlsym(bundle->mHandle, bundle->mClass.c_str()));
    if (function == nullptr)
        throw AAXHostError(path + " exports no factory class " + bundle->mClass);
    bundle->mFactory = function();
    if (bundle->mFactory == nullptr)
        throw AAXHostError(path + ": the factory class " + bundle->mClass + " gave no factory");
    return bundle;
}

// The library stays loaded: the factory and anything it made live in it for
// the rest of the process.
AUViewBundle::~AUViewBundle() = default;

std::string AUViewBundle::code() const { return mClass.substr(0, mClass.size() - kSuffix.size()); }

std::optional<std::string> AUViewListLine(const std::string& path) {
    if (!IsAUViewDeliverable(path))
        return std::nullopt;
    try {
        const auto bundle = AUViewBundle::Load(path);
        return "au-view\t" + fs::path(path).filename().string() + '\t' + bundle->code() + '\t' +
               bundle->className();
    } catch (const AAXHostError&) {
        return std::nullopt;
    }
}

std::optional<int> RunAUViewCommand(const std::vector<std::string>& args, std::ostream& out,
                                    const std::string& deliverablesDir) {
    if (args.size() < 2 || args.front() != "describe")
        return std::nullopt;
    const auto path = ViewPath(args[1], deliverablesDir);
    if (!path)
        return std::nullopt;
    if (args.size() != 2)
        throw AAXHostError("describe PLUGIN");
    const auto bundle = AUViewBundle::Load(*path);
    CFStringRef description = bundle->factory().copyDescription();
    const char* text = description ? CFStringGetUTF8Pointer(description) : nullptr;
    std::ostringstream json;
    json << "{\"kind\": \"au-view\", \"file\": " << JsonString(fs::path(*path).filename().string())
         << ", \"class\": " << JsonString(bundle->className()) << ", \"code\": " << JsonString(bundle->code())
         << ", \"interfaceVersion\": " << bundle->factory().interfaceVersion()
         << ", \"description\": " << JsonString(text ? text : "") << "}";
    if (description)
        CFRelease(description);
    out << json.str() << '\n';
    return 0;
}

}  // namespace vlm::host
