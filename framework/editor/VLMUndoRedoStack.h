#pragma once
// A linear history of snapshots of every parameter value and the A/B slot.
// The present is stack[insertionPoint - 1]; snapshots from insertionPoint
// on can be redone, and a new snapshot cuts them off.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct VLMUndoSnapshot {
    std::vector<float> values;  // by pid
    unsigned ab = 0;            // the A/B slot
};

class VLMUndoRedoStack {
public:
    using Dedup = std::function<bool(const VLMUndoSnapshot& previous, const VLMUndoSnapshot& next)>;
    VLMUndoRedoStack(std::int64_t capacity, Dedup dedup);

    // Records a snapshot as the present unless it duplicates the present.
    void pushNew(VLMUndoSnapshot s);
    // The snapshot to restore, or nothing at the oldest (or newest) one.
    std::optional<VLMUndoSnapshot> undo();
    std::optional<VLMUndoSnapshot> redo();
    bool canUndo() const;
    bool canRedo() const;
    // The present snapshot; null before the first one.
    const VLMUndoSnapshot* currentValues() const;

    const std::vector<VLMUndoSnapshot>& stack() const { return stack_; }
    std::int64_t insertionPoint() const { return insertionPoint_; }
    std::int64_t maxCapacity() const { return maxCapacity_; }
    // Non-zero while undo or redo values are being applied.
    std::int64_t locks = 0;

private:
    std::int64_t maxCapacity_;
    Dedup dedup_;
    std::vector<VLMUndoSnapshot> stack_;
    std::int64_t insertionPoint_ = 0;
};

// The editor's rule: a duplicate when every value and the slot are equal as numbers.
bool VLMUndoSnapshotsEqual(const VLMUndoSnapshot& previous, const VLMUndoSnapshot& next);
