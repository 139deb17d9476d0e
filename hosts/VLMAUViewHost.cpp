/*
 * Finds, loads and describes Audio Unit view bundles, which are shared libraries that export a
 * factory function named like the file. The routes into AUViewBundle::Load differ: a name or path
 * from the command line goes through AUViewPath, while OfEffect asks a running effect for its
 * bundle and class and has LoadBundle check them against the bundle folder. AUEffectForView goes
 * the other way, from a view to an effect that carries it. A loaded library is never unloaded, so
 * its factory stays valid for the life of the process.
 */
#include "hosts/VLMAUViewHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hosts/VLMAAXHost.h"
#include "hosts/VLMAUHost.h"
#include "hosts/VLMHostCommand.h"

namespace vlm::host {

namespace {

namespace fs = std::filesystem;

// The file stem is the class name, and what stands before this suffix is the code:
// Abc_CocoaViewFactory2.so has the code Abc.
constexpr std::string_view kSuffix = "_CocoaViewFactory2";

}  // namespace

std::optional<std::string> AUViewPath(const std::string& name, const std::string& deliverablesDir) {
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

bool IsAUViewDeliverable(const std::string& path) {
    std::error_code error;
    const fs::path file(path);
    const std::string stem = file.stem().string();
    // The stem must be longer than the suffix, so the code is never empty. The error_code form
    // makes an unreadable path give false and not throw.
    return file.extension() == ".so" && stem.size() > kSuffix.size() && stem.ends_with(kSuffix) &&
           fs::is_regular_file(file, error);
}

std::shared_ptr<AUViewBundle> AUViewBundle::Load(const std::string& path) {
    if (!IsAUViewDeliverable(path))
        throw AAXHostError(path + " is no Audio Unit view bundle (<Code>" + std::string(kSuffix) + ".so)");
    auto bundle = std::make_shared<AUViewBundle>();
    bundle->mPath = path;
    bundle->mClass = fs::path(path).stem().string();
    // Comes before dlopen, which already runs the library's initialisers.
    CheckSharedObject(path);
    // Local symbols: two bundles in one process each run their own code.
    bundle->mHandle = dlopen(fs::absolute(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (bundle->mHandle == nullptr)
        throw AAXHostError("cannot load " + path + ": " + dlerror());
    // The symbol looked up is the file stem, so a renamed library no longer finds its factory.
    const auto function =
        reinterpret_cast<VLMAUCocoaViewFactoryFunction>(dlsym(bundle->mHandle, bundle->mClass.c_str()));
    if (function == nullptr)
        throw AAXHostError(path + " exports no factory class " + bundle->mClass);
    bundle->mFactory = function();
    if (bundle->mFactory == nullptr)
        throw AAXHostError(path + ": the factory class " + bundle->mClass + " gave no factory");
    return bundle;
}

std::shared_ptr<AUViewBundle> AUViewBundle::LoadBundle(const std::string& bundle,
                                                       const std::string& className) {
    std::error_code error;
    const fs::path root = fs::canonical(bundle, error);
    if (error || !fs::is_directory(root, error))
        throw AAXHostError("no view bundle at " + bundle);
    std::ifstream info(root / "Contents" / "Info.txt");
    if (!info)
        throw AAXHostError(bundle + " has no Contents/Info.txt");
    std::string line, named, executable;
    // Takes the text after "Class=" (6 characters) and "Executable=" (11) exactly as it stands,
    // trailing blanks included. Other lines are skipped, and of repeated keys the last one counts.
    while (std::getline(info, line)) {
        if (line.starts_with("Class="))
            named = line.substr(6);
        else if (line.starts_with("Executable="))
            executable = line.substr(11);
    }
    if (named != className)
        throw AAXHostError(bundle + " holds the class \"" + named + "\", not " + className);
    // The executable is named relative to the bundle and stays inside it.
    const fs::path relative(executable);
    // Refuses any ".." part, even one that would end up inside the bundle again.
    const bool climbs =
        std::any_of(relative.begin(), relative.end(), [](const fs::path& p) { return p == ".."; });
    if (executable.empty() || relative.is_absolute() || climbs)
        throw AAXHostError(bundle + ": the executable \"" + executable +
                           "\" is not a path inside the bundle");
    // Resolves symbolic links, so a link inside the bundle that leads out of it is judged by its
    // target. The comparison goes by path parts: /a/X.bundle2/f does not count as inside
    // /a/X.bundle, as a plain text prefix would. The file must also lie below the root and not be
    // the root itself.
    const fs::path file = fs::canonical(root / relative, error);
    const auto [inside, rest] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (error || inside != root.end() || rest == file.end())
        throw AAXHostError(bundle + ": the executable \"" + executable +
                           "\" is not a file inside the bundle");
    // Load takes the class from the file name, so the resolved name has to match the class asked
    // for.
    if (file.filename() != className + ".so")
        throw AAXHostError(bundle + ": the executable \"" + executable + "\" is not " + className + ".so");
    return Load(file.string());
}

// Only the first class in the property is used.
std::shared_ptr<AUViewBundle> AUViewBundle::OfEffect(AudioUnit unit) {
    AudioUnitCocoaViewInfo info{};
    std::uint32_t size = sizeof info;
    const OSStatus status =
        AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size);
    if (status != noErr)
        throw AAXHostError("the effect names no view (Cocoa-view property: " + std::to_string(status) + ")");
    CFStringRef location = CFURLCopyFileSystemPath(info.mCocoaAUViewBundleLocation);
    const char* path = location ? CFStringGetUTF8Pointer(location) : nullptr;
    const char* name =
        info.mCocoaAUViewClass[0] ? CFStringGetUTF8Pointer(info.mCocoaAUViewClass[0]) : nullptr;
    // Copies both texts before the releases below, since the pointers belong to the CF strings.
    // The two objects in `info` are released here as well as the copied path.
    const std::string bundle = path ? path : "", className = name ? name : "";
    if (location)
        CFRelease(location);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    return LoadBundle(bundle, className);
}

std::string AUEffectForView(const std::string& viewPath) {
    const fs::path view = fs::absolute(viewPath);
    const std::string bundle = view.stem().string() + ".bundle";
    std::error_code error;
    // The view's own folder comes first, then au-view-effects next to that folder. For
    // Abc_CocoaViewFactory2.so, an effect X.so matches if
    // X.bundle/Contents/Resources/Abc_CocoaViewFactory2.bundle is a folder. A missing folder
    // yields no entries and no exception. Directory order is unspecified, so among several
    // matching effects any may be returned.
    for (const fs::path& dir : {view.parent_path(), view.parent_path().parent_path() / "au-view-effects"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
            const fs::path effect = entry.path();
            if (effect.extension() == ".so" && IsAUEffectDeliverable(effect.string()) &&
                fs::is_directory(
                    fs::path(effect).replace_extension(".bundle") / "Contents" / "Resources" / bundle, error))
                return effect.string();
        }
    }
    throw AAXHostError("no Audio Unit effect serves " + view.filename().string() + " (beside it or in " +
                       (view.parent_path().parent_path() / "au-view-effects").string() + ")");
}

// The library stays loaded: the factory and anything it made live in it for
// the rest of the process.
AUViewBundle::~AUViewBundle() = default;

// Relies on Load having checked the suffix; with a shorter mClass the subtraction would wrap
// around.
std::string AUViewBundle::code() const { return mClass.substr(0, mClass.size() - kSuffix.size()); }

// Really loads the library, so a view that cannot be loaded or gives no factory is left out of the
// list without an error.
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
    // Returns none for anything that is not a view, before the argument count is checked, so extra
    // arguments are an error only once the plug-in is known to be one.
    const auto path = AUViewPath(args[1], deliverablesDir);
    if (!path)
        return std::nullopt;
    if (args.size() != 2)
        throw AAXHostError("describe PLUGIN");
    const auto bundle = AUViewBundle::Load(*path);
    CFStringRef description = bundle->factory().copyDescription();
    const char* text = description ? CFStringGetUTF8Pointer(description) : nullptr;
    // Built in full before anything goes to `out`, so an exception on the way leaves no half line
    // there. `text` belongs to `description`, which is why the release comes after.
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
