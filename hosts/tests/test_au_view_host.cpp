// Every product's Audio Unit view bundle in the stand-in host: its factory
// class and the vlmhost lines on it (a product with an Audio Unit effect
// opens its view on the effect in its own tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hosts/VLMAUHost.h"
#include "hosts/VLMAUViewHost.h"
#include "hosts/testing/VLMHostCommandTesting.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> files;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('|', at), list.size());
        if (end > at)
            files.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return files;
}

std::vector<std::string> ViewBundles() { return Split(VLM_AU_VIEW_DELIVERABLES); }

TEST(AUViewBundles, EveryProductHasOneWithItsFactoryClassListedAndDescribed) {
    const std::vector<std::string> views = ViewBundles();
    ASSERT_EQ(views.size(), 13u);
    const std::string dir = fs::path(views.front()).parent_path().string();
    const auto list = vlm::hosttesting::Vlmhost({"list"}, dir);
    ASSERT_EQ(list.status, 0) << list.err;
    for (const std::string& path : views) {
        const auto bundle = vlm::host::AUViewBundle::Load(path);
        const std::string file = fs::path(path).filename().string();
        EXPECT_EQ(bundle->className() + ".so", file);
        EXPECT_EQ(bundle->factory().interfaceVersion(), 131073u);
        CFStringRef description = bundle->factory().copyDescription();
        EXPECT_STREQ(CFStringGetUTF8Pointer(description), "Cocoa View 2");
        CFRelease(description);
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

}  // namespace
