/* Audio Unit stand-in, the C side shared by host, effect and view: the plain
 * types and codes that cross the Audio Unit interface, the instance calls
 * (dispatched through the component's own selector table), parameter and
 * event listeners delivered on a host-pumped run loop, the view's failure log
 * line, and the registry of sketches a view may hand to an effect. Only what
 * this code base uses is here. The calls live in one shared library
 * (vlm_audiotoolbox) that hosts and deliverables link dynamically. */
#ifndef VLM_PLATFORM_AU_AUDIOUNIT_H
#define VLM_PLATFORM_AU_AUDIOUNIT_H

#include <stdbool.h>
#include <stdint.h>

#include "platform/au/CoreAudioTypes.h"
#include "platform/cf/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VLM_AU_EXPORT __attribute__((visibility("default")))

typedef int32_t OSStatus;
typedef uint32_t AudioUnitPropertyID;
typedef uint32_t AudioUnitScope;
typedef uint32_t AudioUnitElement;
typedef uint32_t AudioUnitParameterID;
typedef float AudioUnitParameterValue;
typedef uint32_t AudioUnitRenderActionFlags;

enum {
    noErr = 0,
    kAudio_ParamError = -50,
    fnfErr = -43,
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidPropertyValue = -10851,
};

enum { kAudioUnitScope_Global = 0, kAudioUnitScope_Input = 1, kAudioUnitScope_Output = 2 };

enum {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_ParameterStringFromValue = 33,
    kAudioUnitProperty_ParameterClumpName = 35,
    kAudioUnitProperty_OfflineRender =
        37,  // UInt32, global: the host renders offline (1) or in real time (0)
    kAudioUnitProperty_ParameterValueFromString = 38,
};

enum { kAudioUnitRenderAction_OutputIsSilence = 1u << 4 };

enum { kAudioFormatLinearPCM = 0x6C70636D /* 'lpcm' */ };
enum {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
};

typedef struct AudioStreamBasicDescription {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
} AudioStreamBasicDescription;

typedef enum {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_CustomUnit = 26,
} AudioUnitParameterUnit;

enum {
    kAudioUnitParameterFlag_HasClump = 1u << 20,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

typedef struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    uint32_t clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    uint32_t flags;
} AudioUnitParameterInfo;

typedef struct AUChannelInfo {
    int16_t inChannels;
    int16_t outChannels;
} AUChannelInfo;

typedef struct VLMAUComponentInstance* AudioComponentInstance;
typedef AudioComponentInstance AudioUnit;

typedef OSStatus (*AURenderCallback)(void* refCon, AudioUnitRenderActionFlags* flags,
                                     const AudioTimeStamp* time, uint32_t busNumber, uint32_t frames,
                                     AudioBufferList* data);
typedef struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
} AURenderCallbackStruct;

typedef struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    uint32_t sourceOutputNumber;
    uint32_t destInputNumber;
} AudioUnitConnection;

/* Property 31: where the view bundle is and the class name of its factory. */
typedef struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
} AudioUnitCocoaViewInfo;

/* Property 33 (the text is a new reference the caller releases). */
typedef struct AudioUnitParameterStringFromValue {
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    CFStringRef outString;
} AudioUnitParameterStringFromValue;

/* Property 38. */
typedef struct AudioUnitParameterValueFromString {
    AudioUnitParameterID inParamID;
    CFStringRef inString;
    AudioUnitParameterValue outValue;
} AudioUnitParameterValueFromString;

/* Property 35 (the name is a new reference the caller releases). */
typedef struct AudioUnitParameterNameInfo {
    uint32_t inID;
    int32_t inDesiredLength;
    CFStringRef outName;
} AudioUnitParameterNameInfo;

typedef struct AudioComponentDescription {
    uint32_t componentType;
    uint32_t componentSubType;
    uint32_t componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
} AudioComponentDescription;

/* The record a component's factory returns: the host opens an instance with
 * it, finds each call by its selector, and closes it. */
typedef struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    OSStatus (*Close)(void* self);
    void* (*Lookup)(int16_t selector);
    void* reserved;
} AudioComponentPlugInInterface;
typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(
    const AudioComponentDescription* description);

/* Selectors of the instance calls (Lookup). */
enum {
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
    kAudioUnitRenderSelect = 14,
};

typedef void (*AudioUnitPropertyListenerProc)(void* refCon, AudioUnit unit, AudioUnitPropertyID id,
                                              AudioUnitScope scope, AudioUnitElement element);

/* Instances. */
VLM_AU_EXPORT OSStatus AudioComponentInstanceNew(AudioComponentFactoryFunction factory,
                                                 const AudioComponentDescription* description,
                                                 AudioComponentInstance* outInstance);
VLM_AU_EXPORT OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance);
/* The record the component's factory returned for this instance. */
VLM_AU_EXPORT AudioComponentPlugInInterface* VLMAUGetPlugInInterface(AudioComponentInstance instance);

VLM_AU_EXPORT OSStatus AudioUnitInitialize(AudioUnit unit);
VLM_AU_EXPORT OSStatus AudioUnitUninitialize(AudioUnit unit);
VLM_AU_EXPORT OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
VLM_AU_EXPORT OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                                AudioUnitElement element, uint32_t* outSize,
                                                bool* outWritable);
VLM_AU_EXPORT OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, void* outData, uint32_t* ioSize);
VLM_AU_EXPORT OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, const void* data, uint32_t size);
VLM_AU_EXPORT OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                             AudioUnitElement element, AudioUnitParameterValue* outValue);
VLM_AU_EXPORT OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                             AudioUnitElement element, AudioUnitParameterValue value,
                                             uint32_t bufferOffset);
VLM_AU_EXPORT OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioFlags,
                                       const AudioTimeStamp* time, uint32_t outputBus, uint32_t frames,
                                       AudioBufferList* ioData);
VLM_AU_EXPORT OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                                    AudioUnitPropertyListenerProc proc, void* refCon);
VLM_AU_EXPORT OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                                   AudioUnitPropertyListenerProc proc,
                                                                   void* refCon);

/* Parameter and event listeners. Notifications are queued and delivered by
 * VLMAURunLoopPump on the thread that pumps (the host's main thread). */
typedef struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
} AudioUnitParameter;

typedef enum {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
} AudioUnitEventType;

typedef struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    AudioUnitParameter mParameter; /* the property events use only mAudioUnit */
} AudioUnitEvent;

typedef struct VLMAUListener* AUParameterListenerRef;
typedef void (*AUParameterListenerProc)(void* refCon, void* object, const AudioUnitParameter* parameter,
                                        AudioUnitParameterValue value);

/* A listener calls `proc` for each change of a parameter it listens to,
 * except changes it sent itself. */
VLM_AU_EXPORT OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon,
                                        AUParameterListenerRef* outListener);
VLM_AU_EXPORT OSStatus AUListenerDispose(AUParameterListenerRef listener);
VLM_AU_EXPORT OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                              const AudioUnitParameter* parameter);
VLM_AU_EXPORT OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                                 const AudioUnitParameter* parameter);
/* Sets the value on the unit and tells every listener of that parameter but `sender`. */
VLM_AU_EXPORT OSStatus AUParameterSet(AUParameterListenerRef sender, void* sendingObject,
                                      const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                                      uint32_t bufferOffset);
/* Hands a gesture or value event to the host's event observers (and value
 * changes to the other parameter listeners). */
VLM_AU_EXPORT OSStatus AUEventListenerNotify(AUParameterListenerRef sender, void* sendingObject,
                                             const AudioUnitEvent* event);

/* The host observes events here (one observer per process, or null). */
typedef void (*VLMAUEventObserver)(void* refCon, const AudioUnitEvent* event, AudioUnitParameterValue value);
VLM_AU_EXPORT void VLMAUSetEventObserver(VLMAUEventObserver observer, void* refCon);

/* Delivers every queued notification on the calling thread; returns how many. */
VLM_AU_EXPORT int VLMAURunLoopPump(void);

/* The view's one log line for a failed host call:
 * "%s:%d: %s result %d %08X %4.4s\n" (file, line, label, status as decimal,
 * hexadecimal and four characters). The sink receives the formatted line;
 * without a sink it goes to stderr. */
typedef void (*VLMAULogSink)(void* refCon, const char* line);
VLM_AU_EXPORT void VLMAUSetLogSink(VLMAULogSink sink, void* refCon);
VLM_AU_EXPORT void VLMAULogFailure(const char* file, int line, const char* label, OSStatus status);
/* Any other line of the Audio Unit side (the effect's file loader), to the same sink. */
VLM_AU_EXPORT void VLMAULog(const char* line);

/* Sketches a view may hand to an effect through the viz-ref property: the
 * view registers its sketch before handing it over and unregisters it after
 * the effect has let go; an effect accepts only a registered address. */
VLM_AU_EXPORT bool VLMAURegisterVizRef(void* sketch);
VLM_AU_EXPORT void VLMAUUnregisterVizRef(void* sketch);
VLM_AU_EXPORT bool VLMAUIsRegisteredVizRef(const void* sketch);

#ifdef __cplusplus
}
#endif

#endif
