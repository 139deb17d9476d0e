// The shared library behind AudioUnit.h: instance calls through each
// component's selector table, listeners on a host-pumped queue, the view's log
// line and the viz-ref registry.
#include "platform/au/AudioUnit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

// Routes host calls to components and carries parameter news between hosts and views. Each
// instance call looks up a function in the component's own table by selector and passes the
// plug-in interface as `self`, so the handle defined here holds nothing but that interface.
// Parameter changes and events are queued under `gLock` and reach listeners or the single event
// observer only when `VLMAURunLoopPump` is called, on the pumping thread. The log sink has its own
// lock, and the registry of sketch pointers uses atomic slots without one.
struct VLMAUComponentInstance {
    AudioComponentPlugInInterface* plugin;
};

// Owned by `gListeners` from `AUListenerCreate` to `AUListenerDispose`. Callers hold the bare
// pointer, so functions look it up in that list before they dereference it.
struct VLMAUListener {
    AUParameterListenerProc proc;
    void* refCon;
    struct Entry {
        // Handed back to `proc` unchanged. With the parameter it forms the key that
        // `AUListenerRemoveParameter` matches.
        void* object;
        AudioUnitParameter parameter;
    };
    std::vector<Entry> entries;
};

namespace {

// The cast is unchecked: `Proc` must be exactly the signature the component implements for
// `selector`. Null covers a null unit, a missing interface and a selector the component does not
// offer, and the callers turn all three into `kAudio_ParamError`.
template <class Proc>
Proc Find(AudioUnit unit, int16_t selector) {
    if (unit == nullptr || unit->plugin == nullptr)
        return nullptr;
    return reinterpret_cast<Proc>(unit->plugin->Lookup(selector));
}

// All four fields count: the same parameter ID on another unit, scope or element is a different
// parameter.
bool SameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b) {
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}

// Holds copies of the event and the value, so a later change to the parameter does not alter what
// an already queued entry delivers.
struct Notification {
    VLMAUListener* listener;  // null: for the event observer
    void* object;
    AudioUnitEvent event;
    AudioUnitParameterValue value;
};

// Listeners and queued notifications: main and host threads only.
std::mutex gLock;
// Doubles as the validity check for listener handles: a pointer not found here is refused.
std::vector<VLMAUListener*> gListeners;
// First in, first out. Disposing an instance or a listener removes its waiting entries.
std::vector<Notification> gQueue;
VLMAUEventObserver gObserver = nullptr;
void* gObserverRefCon = nullptr;

// The caller must hold `gLock`. The sender is skipped so that it does not hear its own change:
// with listeners A and B both registered for a parameter, a set by A queues one entry, for B. A
// null sender skips nobody. A listener that registered the parameter under two objects gets two
// entries.
void QueueForListeners(AUParameterListenerRef sender, const AudioUnitParameter& parameter,
                       AudioUnitParameterValue value) {
    for (VLMAUListener* listener : gListeners) {
        if (listener == sender)
            continue;
        for (const auto& entry : listener->entries)
            if (SameParameter(entry.parameter, parameter))
                gQueue.push_back(
                    {listener, entry.object, {kAudioUnitEvent_ParameterValueChange, parameter}, value});
    }
}

// Separate from `gLock`, so logging does not wait for the notification queue.
std::mutex gLogLock;
VLMAULogSink gLogSink = nullptr;
void* gLogRefCon = nullptr;

constexpr std::size_t kVizRefSlots = 256;
// A null slot is free. The table never grows, which lets it be searched and changed without a
// lock.
std::array<std::atomic<void*>, kVizRefSlots> gVizRefs{};

}  // namespace

extern "C" {

OSStatus AudioComponentInstanceNew(AudioComponentFactoryFunction factory,
                                   const AudioComponentDescription* description,
                                   AudioComponentInstance* outInstance) {
    if (factory == nullptr || description == nullptr || outInstance == nullptr)
        return kAudio_ParamError;
    *outInstance = nullptr;
    AudioComponentPlugInInterface* plugin = factory(description);
    if (plugin == nullptr)
        return kAudioUnitErr_FailedInitialization;
    // The handle must exist before `Open`, which receives it as the component's identity.
    auto* instance = new (std::nothrow) VLMAUComponentInstance{plugin};
    if (instance == nullptr)
        return kAudioUnitErr_FailedInitialization;
    const OSStatus status = plugin->Open(plugin, instance);
    // A failed `Open` is still followed by `Close`, which gets the interface the factory made.
    // `*outInstance` stays null, so the caller has nothing to dispose.
    if (status != noErr) {
        plugin->Close(plugin);
        delete instance;
        return status;
    }
    *outInstance = instance;
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance) {
    if (instance == nullptr)
        return kAudio_ParamError;
    {
        // Notifications about a closed instance are never delivered.
        std::lock_guard lock(gLock);
        std::erase_if(gQueue,
                      [&](const Notification& n) { return n.event.mParameter.mAudioUnit == instance; });
    }
    // Runs after `gLock` is released, so teardown code may dispose listeners itself. The handle is
    // deleted last because `Close` is reached through it, and it is gone whatever status comes
    // back.
    const OSStatus status = instance->plugin->Close(instance->plugin);
    delete instance;
    return status;
}

AudioComponentPlugInInterface* VLMAUGetPlugInInterface(AudioComponentInstance instance) {
    return instance != nullptr ? instance->plugin : nullptr;
}

// The pattern for the calls below: the component's status is returned unchanged, and
// `kAudio_ParamError` stands in when there is no function to call.
OSStatus AudioUnitInitialize(AudioUnit unit) {
    auto f = Find<OSStatus (*)(void*)>(unit, kAudioUnitInitializeSelect);
    return f ? f(unit->plugin) : kAudio_ParamError;
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
    auto f = Find<OSStatus (*)(void*)>(unit, kAudioUnitUninitializeSelect);
    return f ? f(unit->plugin) : kAudio_ParamError;
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    auto f = Find<OSStatus (*)(void*, AudioUnitScope, AudioUnitElement)>(unit, kAudioUnitResetSelect);
    return f ? f(unit->plugin, scope, element) : kAudio_ParamError;
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, uint32_t* outSize, bool* outWritable) {
    auto f =
        Find<OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, uint32_t*, bool*)>(
            unit, kAudioUnitGetPropertyInfoSelect);
    return f ? f(unit->plugin, id, scope, element, outSize, outWritable) : kAudio_ParamError;
}

// `outData` and `ioSize` pass through unexamined, so the meaning of a null or a short size is up
// to the component.
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, uint32_t* ioSize) {
    auto f =
        Find<OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, uint32_t*)>(
            unit, kAudioUnitGetPropertySelect);
    return f ? f(unit->plugin, id, scope, element, outData, ioSize) : kAudio_ParamError;
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* data, uint32_t size) {
    auto f = Find<OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*,
                               uint32_t)>(unit, kAudioUnitSetPropertySelect);
    return f ? f(unit->plugin, id, scope, element, data, size) : kAudio_ParamError;
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    auto f = Find<OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                               AudioUnitParameterValue*)>(unit, kAudioUnitGetParameterSelect);
    return f ? f(unit->plugin, id, scope, element, outValue) : kAudio_ParamError;
}

// Changes the value without queuing anything. Use `AUParameterSet` when listeners should hear of
// the change.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               uint32_t bufferOffset) {
    auto f = Find<OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                               AudioUnitParameterValue, uint32_t)>(unit, kAudioUnitSetParameterSelect);
    return f ? f(unit->plugin, id, scope, element, value, bufferOffset) : kAudio_ParamError;
}

// Runs on the calling thread and takes neither `gLock` nor the log lock, so a pump or a listener
// change elsewhere cannot hold up a block here.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioFlags, const AudioTimeStamp* time,
                         uint32_t outputBus, uint32_t frames, AudioBufferList* ioData) {
    auto f = Find<OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t,
                               AudioBufferList*)>(unit, kAudioUnitRenderSelect);
    return f ? f(unit->plugin, ioFlags, time, outputBus, frames, ioData) : kAudio_ParamError;
}

// These listeners are registered with the component, not in `gListeners`, and the pump plays no
// part in calling them.
OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                      AudioUnitPropertyListenerProc proc, void* refCon) {
    auto f = Find<OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void*)>(
        unit, kAudioUnitAddPropertyListenerSelect);
    return f ? f(unit->plugin, id, proc, refCon) : kAudio_ParamError;
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* refCon) {
    auto f = Find<OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void*)>(
        unit, kAudioUnitRemovePropertyListenerWithUserDataSelect);
    return f ? f(unit->plugin, id, proc, refCon) : kAudio_ParamError;
}

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, AUParameterListenerRef* outListener) {
    if (proc == nullptr || outListener == nullptr)
        return kAudio_ParamError;
    auto* listener = new VLMAUListener{proc, refCon, {}};
    std::lock_guard lock(gLock);
    gListeners.push_back(listener);
    *outListener = listener;
    return noErr;
}

// The waiting entries go in the same locked step as the listener, since they point to it and the
// pump would dereference it. A handle that is not in the list, null included, gives an error and
// changes nothing.
OSStatus AUListenerDispose(AUParameterListenerRef listener) {
    std::lock_guard lock(gLock);
    const auto it = std::find(gListeners.begin(), gListeners.end(), listener);
    if (it == gListeners.end())
        return kAudio_ParamError;
    gListeners.erase(it);
    std::erase_if(gQueue, [&](const Notification& n) { return n.listener == listener; });
    delete listener;
    return noErr;
}

OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                const AudioUnitParameter* parameter) {
    if (parameter == nullptr)
        return kAudio_ParamError;
    std::lock_guard lock(gLock);
    if (std::find(gListeners.begin(), gListeners.end(), listener) == gListeners.end())
        return kAudio_ParamError;
    // No check for duplicates: adding the same pair twice means two callbacks per change.
    listener->entries.push_back({object, *parameter});
    return noErr;
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                   const AudioUnitParameter* parameter) {
    if (parameter == nullptr)
        return kAudio_ParamError;
    std::lock_guard lock(gLock);
    if (std::find(gListeners.begin(), gListeners.end(), listener) == gListeners.end())
        return kAudio_ParamError;
    // Removes every matching entry, so one call undoes repeated adds. Entries for the same
    // parameter under another object stay, and notifications already queued are still delivered.
    std::erase_if(listener->entries, [&](const VLMAUListener::Entry& e) {
        return e.object == object && SameParameter(e.parameter, *parameter);
    });
    return noErr;
}

// The object argument is ignored; the sender is excluded as a whole listener. Listeners receive
// the value as requested, not one read back from the unit.
OSStatus AUParameterSet(AUParameterListenerRef sender, void*, const AudioUnitParameter* parameter,
                        AudioUnitParameterValue value, uint32_t bufferOffset) {
    if (parameter == nullptr)
        return kAudio_ParamError;
    const OSStatus status =
        AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                              parameter->mElement, value, bufferOffset);
    // A refused set is not announced. The unit is called before `gLock` is taken, so its code may
    // use the listener functions without deadlock.
    if (status != noErr)
        return status;
    std::lock_guard lock(gLock);
    QueueForListeners(sender, *parameter, value);
    return noErr;
}

// Announces an event without setting anything: for parameter events the value is read from the
// unit, so set it first. The observer gets every accepted event; listeners get only value changes.
OSStatus AUEventListenerNotify(AUParameterListenerRef sender, void* sendingObject,
                               const AudioUnitEvent* event) {
    if (event == nullptr)
        return kAudio_ParamError;
    AudioUnitParameterValue value = 0.0f;
    // A property change carries no parameter to read, so its value stays 0.
    if (event->mEventType != kAudioUnitEvent_PropertyChange) {
        const AudioUnitParameter& p = event->mParameter;
        const OSStatus status =
            AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value);
        if (status != noErr)
            return status;
    }
    std::lock_guard lock(gLock);
    // Queued ahead of the listener entries, so the observer hears of a value change before the
    // listeners do.
    gQueue.push_back({nullptr, sendingObject, *event, value});
    if (event->mEventType == kAudioUnitEvent_ParameterValueChange)
        QueueForListeners(sender, event->mParameter, value);
    return noErr;
}

void VLMAUSetEventObserver(VLMAUEventObserver observer, void* refCon) {
    std::lock_guard lock(gLock);
    gObserver = observer;
    gObserverRefCon = refCon;
}

// Delivers until the queue is empty, including what callbacks add meanwhile, so a callback that
// queues a new entry each time would keep it from returning. The result counts entries taken, even
// an event with no observer set: a value change matched by two listeners counts 3.
int VLMAURunLoopPump(void) {
    int delivered = 0;
    for (;;) {
        Notification n;
        AUParameterListenerProc proc = nullptr;
        void* refCon = nullptr;
        {
            // The lock is taken anew for each entry, so a callback that disposes a listener or an
            // instance also drops its entries still waiting. `proc` and `refCon` are copied out
            // because the listener may be gone once the lock is released.
            std::lock_guard lock(gLock);
            if (gQueue.empty())
                return delivered;
            n = gQueue.front();
            gQueue.erase(gQueue.begin());
            if (n.listener != nullptr) {
                proc = n.listener->proc;
                refCon = n.listener->refCon;
            }
        }
        // Called without the lock: a callback may set parameters or dispose.
        if (n.listener != nullptr) {
            // The parameter pointer refers to the local copy and is valid only during the
            // callback.
            proc(refCon, n.object, &n.event.mParameter, n.value);
        } else {
            VLMAUEventObserver observer;
            void* observerRefCon;
            {
                // Read at delivery, so an event goes to the observer set now, not the one set when
                // it was queued.
                std::lock_guard lock(gLock);
                observer = gObserver;
                observerRefCon = gObserverRefCon;
            }
            if (observer != nullptr)
                observer(observerRefCon, &n.event, n.value);
        }
        ++delivered;
    }
}

void VLMAUSetLogSink(VLMAULogSink sink, void* refCon) {
    std::lock_guard lock(gLogLock);
    gLogSink = sink;
    gLogRefCon = refCon;
}

void VLMAULogFailure(const char* file, int line, const char* label, OSStatus status) {
    char code[5];
    // Splits the status into four characters, highest byte first: 0x61626364 becomes "abcd". The
    // unsigned cast keeps a negative status from shifting in sign bits.
    for (int i = 0; i < 4; ++i)
        code[i] = char(uint32_t(status) >> (24 - 8 * i));
    code[4] = '\0';
    char text[512];
    // Text beyond 511 characters is cut off, the trailing newline with it.
    std::snprintf(text, sizeof text, "%s:%d: %s result %d %08X %4.4s\n", file != nullptr ? file : "", line,
                  label != nullptr ? label : "", int(status), unsigned(status), code);
    VLMAULog(text);
}

void VLMAULog(const char* line) {
    if (line == nullptr)
        return;
    // Held while the sink runs, so lines from different threads do not interleave. The sink must
    // not log or replace itself, because the mutex is not recursive.
    std::lock_guard lock(gLogLock);
    if (gLogSink != nullptr)
        gLogSink(gLogRefCon, line);
    else
        std::fputs(line, stderr);
}

// Claims the first free slot atomically, so two threads cannot take the same one. False means null
// or a full table. Registering a pointer twice uses two slots and needs two unregister calls.
bool VLMAURegisterVizRef(void* sketch) {
    if (sketch == nullptr)
        return false;
    for (auto& slot : gVizRefs) {
        // Reset for each slot, because a failed exchange overwrites it with the slot's content.
        void* expected = nullptr;
        if (slot.compare_exchange_strong(expected, sketch))
            return true;
    }
    return false;
}

void VLMAUUnregisterVizRef(void* sketch) {
    for (auto& slot : gVizRefs) {
        void* expected = sketch;
        if (slot.compare_exchange_strong(expected, nullptr))
            return;
    }
}

// Compares addresses and never dereferences, so it can be asked about a pointer whose object may
// be gone. The answer holds only for the moment of the check.
bool VLMAUIsRegisteredVizRef(const void* sketch) {
    // Free slots hold null, so without this test null would count as registered.
    if (sketch == nullptr)
        return false;
    for (const auto& slot : gVizRefs)
        if (slot.load() == sketch)
            return true;
    return false;
}

}  // extern "C"
