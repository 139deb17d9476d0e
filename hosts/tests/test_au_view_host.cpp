// Every product's Audio Unit view bundle in the stand-in host: its factory
// class and the vlmhost lines on it (a product with an Audio Unit effect
// opens its view on the effect in its own tests).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hosts/VLMAUHost.h"
#include "hosts/VLMAUViewHost.h"
#include "hosts/testing/VLMHostCommandTesting.h"

namespace {

namespace fs = std::filesystem;

// The paths come from the build as one string, which is split here; both tests go through every
// entry.
std::vector<std::string> ViewBundles() { return vlm::hosttesting::SplitList(VLM_AU_VIEW_DELIVERABLES); }

TEST(AUViewBundles, EveryProductHasOneWithItsFactoryClassListedAndDescribed) {
    const std::vector<std::string> views = ViewBundles();
    // The count is fixed, so a product added or dropped has to change it here, and a bundle lost
    // from the build's list does not pass unnoticed.
    ASSERT_EQ(views.size(), 13u);
    // One folder serves for the whole list, which requires all the view bundles to lie beside the
    // first one.
    const std::string dir = fs::path(views.front()).parent_path().string();
    const auto list = vlm::hosttesting::Vlmhost({"list"}, dir);
    ASSERT_EQ(list.status, 0) << list.err;
    for (const std::string& path : views) {
        const auto bundle = vlm::host::AUViewBundle::Load(path);
        const std::string file = fs::path(path).filename().string();
        EXPECT_EQ(bundle->className() + ".so", file);
        EXPECT_EQ(bundle->factory().interfaceVersion(), 131073u);
        // The copied description belongs to the caller, and the text pointer is only good while
        // the string lives, so the comparison comes before the release.
        CFStringRef description = bundle->factory().copyDescription();
        EXPECT_STREQ(CFStringGetUTF8Pointer(description), "Cocoa View 2");
        CFRelease(description);
        // The searched text ends with the newline, so the class name must close its line; other
        // lines in the list are allowed.
        EXPECT_NE(
            list.out.find("au-view\t" + file + '\t' + bundle->code() + '\t' + bundle->className() + '\n'),
            std::string::npos)
            << file;
        const auto described = vlm::hosttesting::Vlmhost({"describe", path}, dir);
        ASSERT_EQ(described.status, 0) << described.err;
        EXPECT_EQ(described.out,
                  "{\"kind\": \"au-view\", \"file\": \"" + file + "\", \"class\": \"" + bundle->className() +
                      "\", \"code\": \"" + bundle->code() +
                      "\", \"interfaceVersion\": 131073, \"description\": \"Cocoa View 2\"}\n");
    }
}

// A view bundle names its executable by a path inside the bundle; the host
// loads every product's bundle that way and refuses a bundle whose Info.txt
// points anywhere else or names another class.
TEST(AUViewBundles, TheBundleNamesItsExecutableInsideItselfAndNothingElseLoads) {
    const std::vector<std::string> views = ViewBundles();
    ASSERT_FALSE(views.empty());
    for (const std::string& path : views) {
        const fs::path so(path);
        const std::string name = so.stem().string();
        // The bundle folder lies beside the plain .so and carries the same stem, which is also
        // passed as the class the loader must find.
        const auto bundle =
            vlm::host::AUViewBundle::LoadBundle((so.parent_path() / (name + ".bundle")).string(), name);
        EXPECT_EQ(bundle->className(), name);
        EXPECT_EQ(bundle->path(),
                  fs::canonical(so.parent_path() / (name + ".bundle/Contents/Linux") / so.filename()));
    }

    const fs::path real(views.front());
    const std::string name = real.stem().string();
    const fs::path root = fs::temp_directory_path() / ("vlm-view-bundle-" + std::to_string(::getpid()));
    const fs::path bundle = root / (name + ".bundle");
    fs::create_directories(bundle / "Contents" / "Linux");
    // A hard link is a real entry inside the bundle, so its canonical path stays there, while a
    // symbolic link would resolve to the original outside. It needs the temporary folder and the
    // deliverables on one filesystem.
    fs::create_hard_link(fs::canonical(real), bundle / "Contents" / "Linux" / real.filename());
    // These two links, one to a file and one to a folder, have paths that look as if they were
    // inside the bundle but resolve outside it.
    fs::create_symlink(fs::canonical(real), bundle / "Contents" / "outside.so");
    fs::create_symlink(fs::canonical(real.parent_path()), bundle / "Contents" / "Deliverables");
    // Each call replaces Info.txt, and the stream is closed when the statement ends, so the loader
    // reads the finished file.
    const auto info = [&](const std::string& className, const std::string& executable) {
        std::ofstream(bundle / "Contents" / "Info.txt")
            << "Class=" << className << "\nExecutable=" << executable << "\n";
    };
    const std::string inside = "Contents/Linux/" + real.filename().string();
    struct Case {
        const char* what;
        std::string className, executable;
    } refused[] = {
        {"absolute", name, fs::canonical(real).string()},
        {"climbing out", name, "Contents/../../" + real.filename().string()},
        {"a link out of the bundle", name, "Contents/outside.so"},
        {"through a linked folder", name, "Contents/Deliverables/" + real.filename().string()},
        {"the bundle itself", name, "."},
        {"no executable", name, ""},
        {"a missing file", name, "Contents/Linux/none.so"},
        {"another class", "VLMOther_CocoaViewFactory2", inside},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        info(c.className, c.executable);
        EXPECT_THROW(vlm::host::AUViewBundle::LoadBundle(bundle.string(), name), vlm::host::AAXHostError);
    }
    // The same folder loads once Info.txt is right, which shows that the refusals above came from
    // its lines and not from the way this bundle was put together.
    info(name, inside);
    EXPECT_EQ(vlm::host::AUViewBundle::LoadBundle(bundle.string(), name)->className(), name);
    // Removing the tree deletes the links themselves and does not follow them, so the real
    // deliverables stay in place.
    fs::remove_all(root);
}

}  // namespace
