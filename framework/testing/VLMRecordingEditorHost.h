/*
 * Stands in for the host while a test drives the editor. The editor calls the overrides, which
 * append their arguments to public lists or bump a counter, and the test reads those afterwards.
 * Order is kept within a list but not between lists, so a value and a gesture can't be placed
 * relative to each other. Nothing here empties the lists; a test interested in later events clears
 * them itself.
 */
#pragma once
// A host binding for editor tests: it records, in order, everything the
// editor tells its host through VLMGenericUIDelegate, and answers the
// editor's questions (the viz ref it is given, 48 kHz and 512 frames).
// Header-only; the test links the editor library.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "framework/editor/VLMGenericUIDelegate.h"

class VLMRecordingEditorHost : public VLMGenericUIDelegate {
public:
    // A value sent to the host.
    struct Set {
        std::int64_t pid;
        float value;
        // Compares the float exactly, with no tolerance; a NaN matches nothing, not even itself.
        bool operator==(const Set&) const = default;
        // Lets a failed gtest comparison print the pid and value instead of raw bytes.
        friend std::ostream& operator<<(std::ostream& o, const Set& s) {
            return o << "{" << s.pid << ", " << s.value << "}";
        }
    };
    struct Saved {
        int slot;
        std::string settings;
    };
    std::vector<Set> sets;
    std::vector<std::pair<char, std::int64_t>> gestures;  // 'b'egan, 'e'nded, 'd'iscrete
    std::vector<void*> readied;
    std::vector<std::pair<std::string, std::int64_t>> presets;
    std::vector<Saved> savedAB;
    std::vector<int> savedUI, assumeRequests;
    std::vector<std::pair<std::string, double>> preferences;
    int meterResets = 0;
    // Not owned. It stays null until the test sets it, which has to happen before the editor asks
    // through interfaceWantsVizRef.
    void* vizRef = nullptr;

    // The last value sent for each pid.
    std::map<unsigned, float> sentByPid() const {
        std::map<unsigned, float> m;
        // Goes in sending order, so a later value overwrites an earlier one: {5, 0.1}, {7, 1}, {5,
        // 0.3} gives 5: 0.3 and 7: 1. The key is narrowed to unsigned, so a pid of -1 would appear
        // as 4294967295.
        for (const Set& s : sets)
            m[static_cast<unsigned>(s.pid)] = s.value;
        return m;
    }

    void interfaceUpdatedParameterKeyedValue(VLMGenericUI&, std::int64_t pid, float value) override {
        sets.push_back({pid, value});
    }
    void interfaceBeganInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid,
                                                     const vlm::kit::Event*) override {
        gestures.push_back({'b', pid});
    }
    void interfaceEndedInteractionWithParameterKeyed(VLMGenericUI&, std::int64_t pid) override {
        gestures.push_back({'e', pid});
    }
    void interfaceDiscretelyInteractedWithParameterKeyed(VLMGenericUI&, std::int64_t pid) override {
        gestures.push_back({'d', pid});
    }
    void interfaceDidUpdateInterfacePreference(VLMGenericUI&, const std::string& key, double value) override {
        preferences.push_back({key, value});
    }
    void interfaceDidUpdateCurrentPresetToValueNamed(VLMGenericUI&, const std::string& name,
                                                     std::int64_t index) override {
        presets.push_back({name, index});
    }
    void interfaceWantsToResetMetering(VLMGenericUI&) override { ++meterResets; }
    void interfaceHasReadiedVizRef(VLMGenericUI&, void* ref) override { readied.push_back(ref); }
    void* interfaceWantsVizRef(VLMGenericUI&) override { return vizRef; }
    void interfaceWantsToSaveAlternateState(VLMGenericUI&, int slot, const std::string& settings) override {
        savedAB.push_back({slot, settings});
    }
    void interfaceWantsToSaveUIState(VLMGenericUI&, int frame) override { savedUI.push_back(frame); }
    // Writes through both pointers unchecked, so the caller must pass valid ones.
    void interfaceWantsSampleRateMaxFrames(VLMGenericUI&, double* rate, std::uint32_t* frames) override {
        *rate = 48000;
        *frames = 512;
    }
    // Leaves no trace, so a test can't see an upload request through this host.
    void interfaceWantsToUploadBufferAtURL(VLMGenericUI&, const std::string&) override {}
    void interfaceWantsToAssumeFrame(VLMGenericUI&, int frame) override { assumeRequests.push_back(frame); }
};
