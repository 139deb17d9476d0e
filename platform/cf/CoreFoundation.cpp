// The shared C library behind CoreFoundation.h.
#include "platform/cf/CoreFoundation.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Implements reference-counted strings, numbers, data, arrays, dictionaries, file URLs and bundles
// behind a C interface of opaque pointers. Objects share a base that carries a type tag and an
// atomic count, so retain, release and comparison work on an untyped reference, while typed calls
// check the tag first and treat a wrong type like null. Collections hold one reference to each
// thing stored in them and drop it on removal or destruction. Bundles also go into a process-wide
// registry under a lock, which keeps them alive after callers release them. This counter follows
// every object from constructor to destructor.
std::atomic<CFIndex> gLiveObjects{0};

}  // namespace

// Common head of every object. The destructor is virtual because CFRelease deletes through this
// base, and the collections and the bundle release what they hold in their own destructors.
// Copying is disabled, since a copy would duplicate the count and the held references without
// retaining anything.
struct VLMCFObject {
    explicit VLMCFObject(VLMCFTypeID t) : type(t) { gLiveObjects.fetch_add(1, std::memory_order_relaxed); }
    virtual ~VLMCFObject() { gLiveObjects.fetch_sub(1, std::memory_order_relaxed); }
    VLMCFObject(const VLMCFObject&) = delete;
    VLMCFObject& operator=(const VLMCFObject&) = delete;

    const VLMCFTypeID type;
    // Starts at 1, the reference that a Create or Copy call hands to its caller. Mutable because
    // most handles are pointers to const, yet retaining and releasing must still change the count.
    mutable std::atomic<CFIndex> references{1};
};

struct VLMCFString final : VLMCFObject {
    explicit VLMCFString(std::string t) : VLMCFObject(kVLMCFTypeString), text(std::move(t)) {}
    const std::string text;
};

// Only one of the two values is meaningful, chosen by isFloat; the create functions set the other
// to zero. Read through CFNumberGetDouble or CFNumberGetInt64, which pick the right one.
struct VLMCFNumber final : VLMCFObject {
    VLMCFNumber(bool f, double d, int64_t i)
        : VLMCFObject(kVLMCFTypeNumber), isFloat(f), real(d), integer(i) {}
    const bool isFloat;
    const double real;
    const int64_t integer;
};

struct VLMCFData final : VLMCFObject {
    explicit VLMCFData(std::vector<uint8_t> b) : VLMCFObject(kVLMCFTypeData), bytes(std::move(b)) {}
    const std::vector<uint8_t> bytes;
};

struct VLMCFArray final : VLMCFObject {
    VLMCFArray() : VLMCFObject(kVLMCFTypeArray) {}
    ~VLMCFArray() override {
        for (CFTypeRef value : values)
            CFRelease(value);
    }
    // Each element is non-null and owns one reference, taken when it was added and dropped by the
    // destructor.
    std::vector<CFTypeRef> values;
};

struct VLMCFDictionary final : VLMCFObject {
    VLMCFDictionary() : VLMCFObject(kVLMCFTypeDictionary) {}
    ~VLMCFDictionary() override {
        for (auto& [key, value] : entries) {
            CFRelease(key);
            CFRelease(value);
        }
    }
    // A vector rather than a map, so entries stay in the order their keys were first set and can
    // be read by index. Each pair owns one reference to its key and one to its value, and no two
    // keys have the same text.
    std::vector<std::pair<CFStringRef, CFTypeRef>> entries;

    // Linear search by text, so keys match by content and not by object identity. The returned
    // pointer leads into the vector and is valid only until an entry is added or removed.
    std::pair<CFStringRef, CFTypeRef>* find(std::string_view key) {
        for (auto& entry : entries)
            if (entry.first->text == key)
                return &entry;
        return nullptr;
    }
};

struct VLMCFURL final : VLMCFObject {
    explicit VLMCFURL(std::string p) : VLMCFObject(kVLMCFTypeURL), path(std::move(p)) {}
    const std::string path;
};

struct VLMCFBundle final : VLMCFObject {
    // Takes over the caller's reference to id without retaining it; the destructor releases it.
    VLMCFBundle(std::filesystem::path d, CFStringRef id)
        : VLMCFObject(kVLMCFTypeBundle), directory(std::move(d)), identifier(id) {}
    ~VLMCFBundle() override { CFRelease(identifier); }
    const std::filesystem::path directory;
    const CFStringRef identifier;
};

namespace {

// The cast from an untyped pointer is right only while VLMCFObject sits at the start of each
// derived object. Keep it the first base of any new type.
const VLMCFObject* Object(CFTypeRef ref) { return static_cast<const VLMCFObject*>(ref); }

// Checked downcast: null when the reference is null or its tag differs. The tag is read from the
// object itself, so the pointer must still lead to a living object of this library.
template <class T>
const T* As(CFTypeRef ref, VLMCFTypeID type) {
    return ref != nullptr && Object(ref)->type == type ? static_cast<const T*>(Object(ref)) : nullptr;
}

// Accepts only well-formed UTF-8 without zero bytes. The latter lets the rest of the code pass
// text on as a C string without losing its tail.
bool ValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        uint32_t code = 0;
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            extra = 1, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, code = c & 0x07;
        else
            return false;
        // The last continuation byte is at i + extra and must be inside the text. A lone C3 at the
        // end gives i + 1 == size and is refused.
        if (i + extra >= text.size())
            return false;  // cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. C3 A9 starts with code 0x03, then (0x03 << 6)
            // | 0x29 gives 0xE9.
            code = (code << 6) | (d & 0x3F);
        }
        // Smallest code point that needs each number of extra bytes, so overlong forms are
        // refused: C0 AF decodes to 0x2F, below 0x80. Surrogates and values past 0x10FFFF are
        // refused as well. Index 0 is unused, as ASCII was handled above.
        static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Bundles known by identifier, each holding one reference.
std::mutex gBundlesLock;
// Callers must hold gBundlesLock for as long as they use the map or an iterator into it.
std::map<std::string, VLMCFBundle*>& Bundles() {
    static auto* bundles = new std::map<std::string, VLMCFBundle*>;  // lives for the process
    return *bundles;
}

// True for a single plain path component. CFBundleCopyResourceURL uses it to keep a name or type
// from climbing out of the resources folder.
bool SafeComponent(std::string_view part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos;
}

}  // namespace

extern "C" {

CFTypeRef CFRetain(CFTypeRef object) {
    if (object != nullptr)
        Object(object)->references.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void CFRelease(CFTypeRef object) {
    if (object == nullptr)
        return;
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes writes by other threads, done before their releases, visible
    // to the thread that runs the destructor.
    if (Object(object)->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete Object(object);
}

CFIndex CFGetRetainCount(CFTypeRef object) {
    return object != nullptr ? Object(object)->references.load(std::memory_order_relaxed) : 0;
}

VLMCFTypeID CFGetTypeID(CFTypeRef object) {
    // 0 matches no type, as the enumeration starts at 1.
    return object != nullptr ? Object(object)->type : VLMCFTypeID(0);
}

bool CFEqual(CFTypeRef a, CFTypeRef b) {
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || Object(a)->type != Object(b)->type)
        return false;
    switch (Object(a)->type) {
    case kVLMCFTypeString:
        return static_cast<const VLMCFString*>(Object(a))->text ==
               static_cast<const VLMCFString*>(Object(b))->text;
    case kVLMCFTypeNumber: {
        const auto* x = static_cast<const VLMCFNumber*>(Object(a));
        const auto* y = static_cast<const VLMCFNumber*>(Object(b));
        // Two integers compare exactly, because doubles would merge large neighbours such as 2^53
        // and 2^53 + 1. A mixed pair compares as doubles, so integer 2 equals 2.0.
        if (!x->isFloat && !y->isFloat)
            return x->integer == y->integer;
        return CFNumberGetDouble(x) == CFNumberGetDouble(y);
    }
    case kVLMCFTypeData:
        return static_cast<const VLMCFData*>(Object(a))->bytes ==
               static_cast<const VLMCFData*>(Object(b))->bytes;
    case kVLMCFTypeArray: {
        const auto& x = static_cast<const VLMCFArray*>(Object(a))->values;
        const auto& y = static_cast<const VLMCFArray*>(Object(b))->values;
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), CFEqual);
    }
    case kVLMCFTypeDictionary: {
        // The const_cast is needed only because find is not a const method; nothing is changed
        // here.
        auto* x = const_cast<VLMCFDictionary*>(static_cast<const VLMCFDictionary*>(Object(a)));
        auto* y = const_cast<VLMCFDictionary*>(static_cast<const VLMCFDictionary*>(Object(b)));
        if (x->entries.size() != y->entries.size())
            return false;
        // Order does not matter. Since keys are unique and the sizes match, finding each key of x
        // in y is enough to prove both hold the same keys.
        for (const auto& [key, value] : x->entries) {
            const auto* other = y->find(key->text);
            if (other == nullptr || !CFEqual(value, other->second))
                return false;
        }
        return true;
    }
    case kVLMCFTypeURL:
        return static_cast<const VLMCFURL*>(Object(a))->path == static_cast<const VLMCFURL*>(Object(b))->path;
    case kVLMCFTypeBundle:
        return false;  // bundles are unique per directory
    }
    return false;
}

CFIndex VLMCFLiveObjectCount(void) { return gLiveObjects.load(std::memory_order_relaxed); }

CFStringRef CFStringCreateWithUTF8(const char* bytes, CFIndex length) {
    if (bytes == nullptr)
        return nullptr;
    const std::string_view text =
        length < 0 ? std::string_view(bytes) : std::string_view(bytes, std::size_t(length));
    if (!ValidUTF8(text))
        return nullptr;
    return new VLMCFString(std::string(text));
}

const char* CFStringGetUTF8Pointer(CFStringRef string) {
    const auto* s = As<VLMCFString>(string, kVLMCFTypeString);
    return s != nullptr ? s->text.c_str() : nullptr;
}

CFIndex CFStringGetUTF8Length(CFStringRef string) {
    const auto* s = As<VLMCFString>(string, kVLMCFTypeString);
    return s != nullptr ? CFIndex(s->text.size()) : 0;
}

bool CFStringGetUTF8(CFStringRef string, char* buffer, CFIndex size) {
    const auto* s = As<VLMCFString>(string, kVLMCFTypeString);
    if (buffer == nullptr || size <= 0)
        return false;
    // The terminator needs a byte too: "abc" fits a size of 4, but not of 3.
    if (s == nullptr || CFIndex(s->text.size()) >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, s->text.c_str(), s->text.size() + 1);
    return true;
}

double CFStringGetDoubleValue(CFStringRef string) {
    const auto* s = As<VLMCFString>(string, kVLMCFTypeString);
    if (s == nullptr)
        return 0.0;
    // strtod under the C locale, whatever the process's locale.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    const char* text = s->text.c_str();
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    // Only decimal numbers: no hexadecimal, infinity or NaN spellings.
    const char* digits = text + (*text == '+' || *text == '-' ? 1 : 0);
    // Requires a digit, or a point followed by a digit, after the optional sign. "-.5" and "12 dB"
    // pass, while "inf", "nan" and "." give 0 before strtod_l could interpret them.
    if (!(std::isdigit(static_cast<unsigned char>(*digits)) ||
          (*digits == '.' && std::isdigit(static_cast<unsigned char>(digits[1])))))
        return 0.0;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return 0.0;
    char* end = nullptr;
    const double value = strtod_l(text, &end, cLocale);
    return end == text ? 0.0 : value;
}

CFNumberRef CFNumberCreateDouble(double value) { return new VLMCFNumber(true, value, 0); }
CFNumberRef CFNumberCreateInt64(int64_t value) { return new VLMCFNumber(false, 0.0, value); }

bool CFNumberIsFloatType(CFNumberRef number) {
    const auto* n = As<VLMCFNumber>(number, kVLMCFTypeNumber);
    return n != nullptr && n->isFloat;
}

double CFNumberGetDouble(CFNumberRef number) {
    const auto* n = As<VLMCFNumber>(number, kVLMCFTypeNumber);
    if (n == nullptr)
        return 0.0;
    return n->isFloat ? n->real : double(n->integer);
}

int64_t CFNumberGetInt64(CFNumberRef number) {
    const auto* n = As<VLMCFNumber>(number, kVLMCFTypeNumber);
    if (n == nullptr)
        return 0;
    if (!n->isFloat)
        return n->integer;
    if (std::isnan(n->real))
        return 0;
    // The limit is 2^63, one more than the largest int64_t, which a double cannot hold exactly.
    // Saturating before the cast matters because converting an out-of-range double is undefined
    // behaviour.
    if (n->real >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (n->real <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(n->real);
}

CFDataRef CFDataCreate(const uint8_t* bytes, CFIndex length) {
    // Null bytes with length 0 are allowed and give an empty object.
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    return new VLMCFData(std::vector<uint8_t>(bytes, bytes + length));
}

CFIndex CFDataGetLength(CFDataRef data) {
    const auto* d = As<VLMCFData>(data, kVLMCFTypeData);
    return d != nullptr ? CFIndex(d->bytes.size()) : 0;
}

const uint8_t* CFDataGetBytePtr(CFDataRef data) {
    const auto* d = As<VLMCFData>(data, kVLMCFTypeData);
    return d != nullptr ? d->bytes.data() : nullptr;
}

CFArrayRef CFArrayCreate(const CFTypeRef* values, CFIndex count) {
    auto* array = new VLMCFArray;
    // Skipped nulls close the gap: {a, null, b} gives a count of 2 with b at index 1. A null list
    // or a count of zero or less gives an empty array, not null.
    for (CFIndex i = 0; values != nullptr && i < count; ++i)
        if (values[i] != nullptr)
            array->values.push_back(CFRetain(values[i]));
    return array;
}

CFMutableArrayRef CFArrayCreateMutable(void) { return new VLMCFArray; }

void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value) {
    if (array == nullptr || array->type != kVLMCFTypeArray || value == nullptr)
        return;
    array->values.push_back(CFRetain(value));
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    const auto* a = As<VLMCFArray>(array, kVLMCFTypeArray);
    return a != nullptr ? CFIndex(a->values.size()) : 0;
}

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    const auto* a = As<VLMCFArray>(array, kVLMCFTypeArray);
    if (a == nullptr || index < 0 || index >= CFIndex(a->values.size()))
        return nullptr;
    // Borrowed from the array; retain it to keep it beyond the array's life.
    return a->values[std::size_t(index)];
}

CFMutableDictionaryRef CFDictionaryCreateMutable(void) { return new VLMCFDictionary; }

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, CFStringRef key, CFTypeRef value) {
    if (dictionary == nullptr || dictionary->type != kVLMCFTypeDictionary || value == nullptr ||
        As<VLMCFString>(key, kVLMCFTypeString) == nullptr)
        return;
    // Retained before the old value is released, because both may be the same object. If the
    // dictionary held its only reference, releasing first would destroy the value about to be
    // stored.
    CFRetain(value);
    if (auto* entry = dictionary->find(key->text)) {
        CFRelease(entry->second);
        entry->second = value;
        return;
    }
    // Only a new key is retained. Replacing a value keeps the key object stored first, and its
    // position.
    dictionary->entries.emplace_back(static_cast<CFStringRef>(CFRetain(key)), value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, CFStringRef key) {
    if (dictionary == nullptr || dictionary->type != kVLMCFTypeDictionary ||
        As<VLMCFString>(key, kVLMCFTypeString) == nullptr)
        return;
    auto& entries = dictionary->entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e.first->text == key->text; });
    if (it == entries.end())
        return;
    CFRelease(it->first);
    CFRelease(it->second);
    // Erasing drops only the pair of pointers, hence the two releases before it. Later entries
    // move down by one, so indexes held by a caller shift.
    entries.erase(it);
}

CFTypeRef VLMCFDictionaryGetValueForUTF8(CFDictionaryRef dictionary, const char* key) {
    auto* d = const_cast<VLMCFDictionary*>(As<VLMCFDictionary>(dictionary, kVLMCFTypeDictionary));
    if (d == nullptr || key == nullptr)
        return nullptr;
    const auto* entry = d->find(key);
    return entry != nullptr ? entry->second : nullptr;
}

CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFStringRef key) {
    const auto* k = As<VLMCFString>(key, kVLMCFTypeString);
    // Passing the key as a C string loses nothing, since string objects cannot contain zero bytes.
    return k != nullptr ? VLMCFDictionaryGetValueForUTF8(dictionary, k->text.c_str()) : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    const auto* d = As<VLMCFDictionary>(dictionary, kVLMCFTypeDictionary);
    return d != nullptr ? CFIndex(d->entries.size()) : 0;
}

CFStringRef VLMCFDictionaryGetKeyAtIndex(CFDictionaryRef dictionary, CFIndex index) {
    const auto* d = As<VLMCFDictionary>(dictionary, kVLMCFTypeDictionary);
    if (d == nullptr || index < 0 || index >= CFIndex(d->entries.size()))
        return nullptr;
    return d->entries[std::size_t(index)].first;
}

CFTypeRef VLMCFDictionaryGetValueAtIndex(CFDictionaryRef dictionary, CFIndex index) {
    const auto* d = As<VLMCFDictionary>(dictionary, kVLMCFTypeDictionary);
    if (d == nullptr || index < 0 || index >= CFIndex(d->entries.size()))
        return nullptr;
    return d->entries[std::size_t(index)].second;
}

CFURLRef CFURLCreateWithFileSystemPath(CFStringRef path) {
    const auto* p = As<VLMCFString>(path, kVLMCFTypeString);
    if (p == nullptr || p->text.empty())
        return nullptr;
    return new VLMCFURL(p->text);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url) {
    const auto* u = As<VLMCFURL>(url, kVLMCFTypeURL);
    // Makes a new string on each call, which the caller releases. Null also when the path is not
    // valid UTF-8, which a URL built from a directory on disk can be.
    return u != nullptr ? CFStringCreateWithUTF8(u->path.c_str(), CFIndex(u->path.size())) : nullptr;
}

CFBundleRef CFBundleCreate(CFURLRef directory) {
    const auto* u = As<VLMCFURL>(directory, kVLMCFTypeURL);
    if (u == nullptr)
        return nullptr;
    std::error_code error;
    // Resolves symbolic links and dot components, so different spellings of one directory compare
    // equal in the registry check below. Fails when the path does not exist.
    const std::filesystem::path dir = std::filesystem::canonical(u->path, error);
    if (error || !std::filesystem::is_directory(dir, error))
        return nullptr;
    std::ifstream info(dir / "Contents" / "Info.txt");
    std::string line, identifier;
    while (std::getline(info, line)) {
        // The prefix is 11 characters long, so substr(11) is the rest of the line. If several
        // lines match, the last one wins; a file that cannot be opened leaves the identifier
        // empty.
        if (line.starts_with("Identifier="))
            identifier = line.substr(11);
    }
    if (identifier.empty())
        return nullptr;
    // Held from the lookup through the insertion, so two threads creating the same bundle cannot
    // both register one.
    std::lock_guard lock(gBundlesLock);
    auto& bundles = Bundles();
    if (auto it = bundles.find(identifier); it != bundles.end()) {
        if (it->second->directory == dir)
            return static_cast<CFBundleRef>(const_cast<void*>(CFRetain(it->second)));
        return nullptr;  // another directory already claims this identifier
    }
    CFStringRef id = CFStringCreateWithUTF8(identifier.c_str(), CFIndex(identifier.size()));
    if (id == nullptr)
        return nullptr;
    auto* bundle = new VLMCFBundle(dir, id);
    bundles.emplace(identifier, bundle);
    // The count is now 2, one for the caller and one for the registry. No code here removes an
    // entry, so the bundle and its identifier string keep adding 2 to VLMCFLiveObjectCount.
    CFRetain(bundle);  // the registry's reference
    return bundle;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier) {
    const auto* id = As<VLMCFString>(identifier, kVLMCFTypeString);
    if (id == nullptr)
        return nullptr;
    std::lock_guard lock(gBundlesLock);
    const auto it = Bundles().find(id->text);
    // Not retained for the caller; the registry's own reference keeps the bundle alive after the
    // lock is dropped.
    return it != Bundles().end() ? it->second : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    const auto* b = As<VLMCFBundle>(bundle, kVLMCFTypeBundle);
    return b != nullptr ? b->identifier : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    const auto* b = As<VLMCFBundle>(bundle, kVLMCFTypeBundle);
    return b != nullptr ? new VLMCFURL(b->directory.string()) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type) {
    const auto* b = As<VLMCFBundle>(bundle, kVLMCFTypeBundle);
    const auto* n = As<VLMCFString>(name, kVLMCFTypeString);
    const auto* t = As<VLMCFString>(type, kVLMCFTypeString);
    // A null type is allowed and means no extension, but a non-null type that is not a string is
    // refused rather than ignored.
    if (b == nullptr || n == nullptr || !SafeComponent(n->text) ||
        (type != nullptr && (t == nullptr || !SafeComponent(t->text))))
        return nullptr;
    // Name "icon" with type "png" gives Contents/Resources/icon.png; without a type it gives
    // Contents/Resources/icon.
    const std::filesystem::path resource =
        b->directory / "Contents" / "Resources" / (t != nullptr ? n->text + "." + t->text : n->text);
    std::error_code error;
    if (!std::filesystem::exists(resource, error))
        return nullptr;
    return new VLMCFURL(resource.string());
}

}  // extern "C"
