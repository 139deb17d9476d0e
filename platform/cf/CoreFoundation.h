/* The shared C library that the Audio Unit view and effect use for the few
 * system types that cross between them and the host: reference-counted
 * strings (UTF-8 in and out), numbers, data, arrays, dictionaries keyed by
 * strings, file URLs and bundles (directories with resources).
 *
 * Ownership follows the usual rule: a function whose name holds "Create" or
 * "Copy" returns a reference the caller releases; "Get" returns a reference
 * that lives as long as the object it came from. Collections retain what is
 * put into them. Every call is thread-safe for distinct objects; counts are
 * atomic, so objects may be retained and released from any thread, but a
 * mutable collection must not be changed while another thread reads it. */
#ifndef VLM_PLATFORM_CF_COREFOUNDATION_H
#define VLM_PLATFORM_CF_COREFOUNDATION_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VLM_CF_EXPORT __attribute__((visibility("default")))

typedef const void* CFTypeRef;
typedef const struct VLMCFString* CFStringRef;
typedef const struct VLMCFNumber* CFNumberRef;
typedef const struct VLMCFData* CFDataRef;
typedef const struct VLMCFArray* CFArrayRef;
typedef struct VLMCFArray* CFMutableArrayRef;
typedef const struct VLMCFDictionary* CFDictionaryRef;
typedef struct VLMCFDictionary* CFMutableDictionaryRef;
typedef const struct VLMCFURL* CFURLRef;
typedef struct VLMCFBundle* CFBundleRef;
typedef long CFIndex;

typedef enum {
    kVLMCFTypeString = 1,
    kVLMCFTypeNumber,
    kVLMCFTypeData,
    kVLMCFTypeArray,
    kVLMCFTypeDictionary,
    kVLMCFTypeURL,
    kVLMCFTypeBundle,
} VLMCFTypeID;

/* Reference counting. Retain and release of null are ignored. */
VLM_CF_EXPORT CFTypeRef CFRetain(CFTypeRef object);
VLM_CF_EXPORT void CFRelease(CFTypeRef object);
VLM_CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef object);
/* 0 for null. */
VLM_CF_EXPORT VLMCFTypeID CFGetTypeID(CFTypeRef object);
/* Same type and same contents (collections compare element by element). */
VLM_CF_EXPORT bool CFEqual(CFTypeRef a, CFTypeRef b);
/* Objects of this library alive in the process, for leak checks in tests. */
VLM_CF_EXPORT CFIndex VLMCFLiveObjectCount(void);

/* Strings. `length` is in bytes, or -1 for a zero-terminated text. Null for
 * null bytes or text that is not valid UTF-8 or holds a zero byte. */
VLM_CF_EXPORT CFStringRef CFStringCreateWithUTF8(const char* bytes, CFIndex length);
/* The UTF-8 text, zero-terminated, valid while the string lives. */
VLM_CF_EXPORT const char* CFStringGetUTF8Pointer(CFStringRef string);
VLM_CF_EXPORT CFIndex CFStringGetUTF8Length(CFStringRef string);
/* Copies the text and its terminator; false (and an empty buffer when it has
 * room for one byte) when it does not fit. */
VLM_CF_EXPORT bool CFStringGetUTF8(CFStringRef string, char* buffer, CFIndex size);
/* The decimal number the text starts with (after blanks), in the C locale;
 * 0 for a text that starts with no number. */
VLM_CF_EXPORT double CFStringGetDoubleValue(CFStringRef string);

/* Numbers: an integer or a floating-point value. */
VLM_CF_EXPORT CFNumberRef CFNumberCreateDouble(double value);
VLM_CF_EXPORT CFNumberRef CFNumberCreateInt64(int64_t value);
VLM_CF_EXPORT bool CFNumberIsFloatType(CFNumberRef number);
VLM_CF_EXPORT double CFNumberGetDouble(CFNumberRef number);
/* Truncated toward zero and saturated; NaN gives 0. */
VLM_CF_EXPORT int64_t CFNumberGetInt64(CFNumberRef number);

/* Bytes. */
VLM_CF_EXPORT CFDataRef CFDataCreate(const uint8_t* bytes, CFIndex length);
VLM_CF_EXPORT CFIndex CFDataGetLength(CFDataRef data);
VLM_CF_EXPORT const uint8_t* CFDataGetBytePtr(CFDataRef data);

/* Arrays. Null values are not stored. */
VLM_CF_EXPORT CFArrayRef CFArrayCreate(const CFTypeRef* values, CFIndex count);
VLM_CF_EXPORT CFMutableArrayRef CFArrayCreateMutable(void);
VLM_CF_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value);
VLM_CF_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
/* Null outside 0 .. count - 1. */
VLM_CF_EXPORT CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

/* Dictionaries keyed by strings, kept in the order keys were first set. */
VLM_CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(void);
/* Replaces (and releases) the value of an existing key; null key or value is ignored. */
VLM_CF_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dictionary, CFStringRef key, CFTypeRef value);
VLM_CF_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, CFStringRef key);
VLM_CF_EXPORT CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFStringRef key);
VLM_CF_EXPORT CFTypeRef VLMCFDictionaryGetValueForUTF8(CFDictionaryRef dictionary, const char* key);
VLM_CF_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
/* Entry `index` in key order; null outside the entries. */
VLM_CF_EXPORT CFStringRef VLMCFDictionaryGetKeyAtIndex(CFDictionaryRef dictionary, CFIndex index);
VLM_CF_EXPORT CFTypeRef VLMCFDictionaryGetValueAtIndex(CFDictionaryRef dictionary, CFIndex index);

/* File URLs. */
VLM_CF_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFStringRef path);
VLM_CF_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef url);

/* Bundles: a directory holding `Contents/Info.txt` (lines "Key=Value"; the
 * key "Identifier" names the bundle) and its resources in
 * `Contents/Resources/`. A bundle created once is known by its identifier
 * for the rest of the process; creating it again returns the same object
 * (retained). Null for a directory without an identifier. */
VLM_CF_EXPORT CFBundleRef CFBundleCreate(CFURLRef directory);
VLM_CF_EXPORT CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
VLM_CF_EXPORT CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
VLM_CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
/* The resource `name`.`type` (type may be null), or null when it does not
 * exist or the name or type would leave the resources folder. */
VLM_CF_EXPORT CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type);

#ifdef __cplusplus
}
#endif

#endif
