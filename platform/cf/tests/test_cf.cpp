/*
 * Exercises the CoreFoundation-style C API end to end: reference counts, strings, numbers,
 * collections, data and bundles. The tests follow the Create/Get ownership rule, so a created or
 * copied object is released by the test while a fetched one is borrowed. Two tests compare the
 * live-object count before and after to show that nothing leaks or is freed early. The bundle
 * tests build a small directory tree on disk first and read it back through the API.
 */
#include "platform/cf/CoreFoundation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

CFStringRef Str(const char* text) { return CFStringCreateWithUTF8(text, -1); }

TEST(CF, RetainReleaseCountsAndFreesOnce) {
    // Counts are compared with this baseline rather than with zero, since objects from elsewhere
    // in the process may still be alive.
    const CFIndex live = VLMCFLiveObjectCount();
    CFStringRef s = Str("abc");
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRetain(s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    // One of the two references is gone, so the object must still exist; only the next release
    // frees it.
    EXPECT_EQ(VLMCFLiveObjectCount(), live + 1);
    CFRelease(s);
    EXPECT_EQ(VLMCFLiveObjectCount(), live);
    // Null is accepted by both calls, and retain hands it straight back.
    CFRelease(nullptr);
    EXPECT_EQ(CFRetain(nullptr), nullptr);
}

TEST(CF, Utf8InAndOut) {
    // The literals are split because a hex escape takes as many hex digits as follow it: "\x9Fe"
    // would be read as one escape, not as a byte and the letter e.
    CFStringRef s =
        Str("Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(CFStringGetUTF8Pointer(s),
                 "Gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC");
    // The length is in bytes, not characters: 2 for "Gr", 2 + 2 for the two accented letters, 2
    // for "e " and 3 for the euro sign make 11.
    EXPECT_EQ(CFStringGetUTF8Length(s), 11);
    // Four bytes cannot hold 11 plus the terminator. The call then leaves an empty string instead
    // of a cut one, which could end in the middle of a character.
    char small[4];
    EXPECT_FALSE(CFStringGetUTF8(s, small, sizeof small));
    EXPECT_STREQ(small, "");
    char big[16];
    EXPECT_TRUE(CFStringGetUTF8(s, big, sizeof big));
    EXPECT_STREQ(big, CFStringGetUTF8Pointer(s));
    CFRelease(s);

    // An explicit length takes just that many bytes; -1, as in Str, means the text runs to its
    // terminator.
    CFStringRef part = CFStringCreateWithUTF8("abcdef", 3);
    EXPECT_STREQ(CFStringGetUTF8Pointer(part), "abc");
    CFRelease(part);

    // Invalid UTF-8: stray continuation, overlong form, surrogate, cut-short
    // sequence, a zero byte inside the given length.
    for (const std::string& bad : {std::string("\x80"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                   std::string("ab\xE2\x82"), std::string("a\0b", 3)})
        EXPECT_EQ(CFStringCreateWithUTF8(bad.data(), CFIndex(bad.size())), nullptr) << bad.size();
    EXPECT_EQ(CFStringCreateWithUTF8(nullptr, -1), nullptr);
}

TEST(CF, DoubleValueOfTexts) {
    // Leading blanks and trailing text are skipped, so "  -6.5 dB" gives -6.5. Text without a
    // leading decimal number gives 0, and so do "nan", "inf" and the hex form "0x10", which strtod
    // would accept.
    const std::pair<const char*, double> cases[] = {
        {"200", 200.0}, {"  -6.5 dB", -6.5}, {"+3", 3.0},   {".5", 0.5},     {"abc", 0.0}, {"", 0.0},
        {"nan", 0.0},   {"inf", 0.0},        {"0x10", 0.0}, {"1e3", 1000.0}, {"-", 0.0},
    };
    for (const auto& [text, value] : cases) {
        CFStringRef s = Str(text);
        EXPECT_EQ(CFStringGetDoubleValue(s), value) << text;
        CFRelease(s);
    }
    EXPECT_EQ(CFStringGetDoubleValue(nullptr), 0.0);
}

TEST(CF, NumbersKeepTheirKind) {
    CFNumberRef f = CFNumberCreateDouble(-2.75);
    CFNumberRef i = CFNumberCreateInt64(7);
    CFNumberRef nan = CFNumberCreateDouble(std::nan(""));
    CFNumberRef huge = CFNumberCreateDouble(1e300);
    EXPECT_TRUE(CFNumberIsFloatType(f));
    EXPECT_FALSE(CFNumberIsFloatType(i));
    // Conversion cuts toward zero: -2.75 becomes -2, where rounding down would give -3.
    EXPECT_EQ(CFNumberGetInt64(f), -2);
    EXPECT_EQ(CFNumberGetDouble(i), 7.0);
    // NaN has no integer value and reads as 0, while 1e300 is held at the largest int64. A bare
    // cast would be undefined behaviour for both.
    EXPECT_EQ(CFNumberGetInt64(nan), 0);
    EXPECT_EQ(CFNumberGetInt64(huge), INT64_MAX);
    CFStringRef s = Str("7");
    EXPECT_EQ(CFNumberGetDouble(reinterpret_cast<CFNumberRef>(s)), 0.0);  // wrong type reads as 0
    for (CFTypeRef o : {CFTypeRef(f), CFTypeRef(i), CFTypeRef(nan), CFTypeRef(huge), CFTypeRef(s)})
        CFRelease(o);
}

TEST(CF, CollectionsRetainWhatTheyHoldAndReleaseOnReplace) {
    const CFIndex live = VLMCFLiveObjectCount();
    CFStringRef key = Str("k");
    CFNumberRef one = CFNumberCreateInt64(1);
    CFNumberRef two = CFNumberCreateInt64(2);
    CFMutableDictionaryRef d = CFDictionaryCreateMutable();
    CFDictionarySetValue(d, key, one);
    // One reference belongs to the test and one to the dictionary; the key is counted the same
    // way.
    EXPECT_EQ(CFGetRetainCount(one), 2);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    // Setting an existing key swaps the value in place: the old value loses the dictionary's
    // reference and the entry count stays 1.
    CFDictionarySetValue(d, key, two);
    EXPECT_EQ(CFGetRetainCount(one), 1);
    EXPECT_EQ(CFDictionaryGetCount(d), 1);
    EXPECT_EQ(CFDictionaryGetValue(d, key), two);
    // "a" sorts before "k" but is added after it, so the index checks below tell insertion order
    // from sorted order.
    CFStringRef other = Str("a");
    CFDictionarySetValue(d, other, one);
    EXPECT_STREQ(CFStringGetUTF8Pointer(VLMCFDictionaryGetKeyAtIndex(d, 0)),
                 "k");  // key order is insertion order
    EXPECT_STREQ(CFStringGetUTF8Pointer(VLMCFDictionaryGetKeyAtIndex(d, 1)), "a");
    EXPECT_EQ(VLMCFDictionaryGetValueForUTF8(d, "a"), one);
    // Two entries occupy indexes 0 and 1, so 2 is just past the end and yields null.
    EXPECT_EQ(VLMCFDictionaryGetValueAtIndex(d, 2), nullptr);
    CFDictionarySetValue(d, reinterpret_cast<CFStringRef>(one), two);  // a key that is no string is ignored
    EXPECT_EQ(CFDictionaryGetCount(d), 2);
    CFDictionaryRemoveValue(d, other);
    EXPECT_EQ(VLMCFDictionaryGetValueForUTF8(d, "a"), nullptr);

    // The null in the middle is dropped, not stored: three inputs give a count of 2, and the third
    // input moves to index 1.
    const CFTypeRef values[] = {one, nullptr, two};
    CFArrayRef array = CFArrayCreate(values, 3);
    EXPECT_EQ(CFArrayGetCount(array), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), two);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
    CFMutableArrayRef copy = CFArrayCreateMutable();
    CFArrayAppendValue(copy, one);
    CFArrayAppendValue(copy, two);
    // Equality goes by contents, so an array made in one call equals a mutable one filled step by
    // step.
    EXPECT_TRUE(CFEqual(array, copy));
    CFMutableDictionaryRef nested = CFDictionaryCreateMutable();
    CFDictionarySetValue(nested, key, array);
    CFMutableDictionaryRef nested2 = CFDictionaryCreateMutable();
    CFDictionarySetValue(nested2, key, copy);
    // The two dictionaries hold different array objects under the same key, so they are equal only
    // if the comparison descends into the values.
    EXPECT_TRUE(CFEqual(nested, nested2));

    // These are the test's own references. The key goes first although dictionaries still hold it;
    // it is freed when the last of them goes.
    for (CFTypeRef o : {CFTypeRef(key), CFTypeRef(one), CFTypeRef(two), CFTypeRef(d), CFTypeRef(other),
                        CFTypeRef(array), CFTypeRef(copy), CFTypeRef(nested), CFTypeRef(nested2)})
        CFRelease(o);
    EXPECT_EQ(VLMCFLiveObjectCount(), live);
}

TEST(CF, DataHoldsItsBytes) {
    const uint8_t bytes[] = {1, 2, 3};
    CFDataRef data = CFDataCreate(bytes, 3);
    EXPECT_EQ(CFDataGetLength(data), 3);
    EXPECT_EQ(CFDataGetBytePtr(data)[2], 3);
    // A null pointer with a non-zero length gives no object.
    EXPECT_EQ(CFDataCreate(nullptr, 2), nullptr);
    CFRelease(data);
}

// Lays out one bundle with an identifier and a nested resource, plus one directory that has no
// info file, and deletes the tree after each test.
class CFBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's
        // directories; the identifier below carries it too.
        root_ = std::filesystem::temp_directory_path() / ("vlm-cf-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "A.bundle/Contents/Resources/View.bundle");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test opens the bundle.
        std::ofstream(root_ / "A.bundle/Contents/Info.txt")
            << "Name=A\nIdentifier=com.example.cf-test-" << getpid() << "\n";
        std::filesystem::create_directories(root_ / "NoInfo.bundle");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // The caller owns the returned URL. The path string is released here, so the URL must not
    // depend on the caller keeping it.
    CFURLRef Url(const std::string& path) {
        CFStringRef s = Str(path.c_str());
        CFURLRef url = CFURLCreateWithFileSystemPath(s);
        CFRelease(s);
        return url;
    }
    std::filesystem::path root_;
};

TEST_F(CFBundleTest, FindsItsResourcesAndIsKnownByIdentifier) {
    CFURLRef url = Url((root_ / "A.bundle").string());
    CFBundleRef bundle = CFBundleCreate(url);
    ASSERT_NE(bundle, nullptr);
    const std::string id = "com.example.cf-test-" + std::to_string(getpid());
    EXPECT_STREQ(CFStringGetUTF8Pointer(CFBundleGetIdentifier(bundle)), id.c_str());
    CFStringRef idString = Str(id.c_str());
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(idString), bundle);
    CFBundleRef again = CFBundleCreate(url);
    // Creating a bundle twice from one URL yields the same object. The second call still counts as
    // a create, hence the extra release.
    EXPECT_EQ(again, bundle);
    CFRelease(again);

    CFStringRef name = Str("View");
    CFStringRef type = Str("bundle");
    CFURLRef resource = CFBundleCopyResourceURL(bundle, name, type);
    ASSERT_NE(resource, nullptr);
    CFStringRef path = CFURLCopyFileSystemPath(resource);
    // The expected path is canonical because the temporary directory may be reached through a
    // symbolic link, and the bundle reports the resolved path.
    EXPECT_EQ(std::string(CFStringGetUTF8Pointer(path)),
              (std::filesystem::canonical(root_ / "A.bundle") / "Contents/Resources/View.bundle").string());
    CFStringRef missing = Str("Other");
    CFStringRef escape = Str("..");
    EXPECT_EQ(CFBundleCopyResourceURL(bundle, missing, type), nullptr);
    // ".." names a directory that does exist, the parent of Resources, yet it is refused: a
    // resource name may not lead out of the resource directory.
    EXPECT_EQ(CFBundleCopyResourceURL(bundle, escape, nullptr), nullptr);
    for (CFTypeRef o :
         {CFTypeRef(url), CFTypeRef(bundle), CFTypeRef(idString), CFTypeRef(name), CFTypeRef(type),
          CFTypeRef(resource), CFTypeRef(path), CFTypeRef(missing), CFTypeRef(escape)})
        CFRelease(o);
}

TEST_F(CFBundleTest, DirectoryWithoutIdentifierIsNoBundle) {
    // Covers a directory that exists but lacks an info file, and a path that does not exist at
    // all.
    for (const std::string& dir : {(root_ / "NoInfo.bundle").string(), (root_ / "absent").string()}) {
        CFURLRef url = Url(dir);
        EXPECT_EQ(CFBundleCreate(url), nullptr) << dir;
        CFRelease(url);
    }
}

}  // namespace
