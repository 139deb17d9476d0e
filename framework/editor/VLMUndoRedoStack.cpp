/*
 * Keeps the history as one vector plus an insertion point that lies just after the present
 * snapshot. Undo and redo only move that point and hand back a snapshot for the caller to apply.
 * Recording is what changes the vector.
 */
#include "framework/editor/VLMUndoRedoStack.h"

#include <algorithm>

VLMUndoRedoStack::VLMUndoRedoStack(std::int64_t capacity, Dedup dedup)
    : maxCapacity_(capacity), dedup_(std::move(dedup)) {}

void VLMUndoRedoStack::pushNew(VLMUndoSnapshot s) {
    // Only the present is compared; a duplicate returns early and so keeps the redoable snapshots.
    if (insertionPoint_ > 0 && dedup_ && dedup_(stack_[insertionPoint_ - 1], s))
        return;
    stack_.insert(stack_.begin() + insertionPoint_, std::move(s));
    ++insertionPoint_;
    // With A, B, C and B present, pushing D gives A, B, D, C, then C is cut.
    stack_.erase(stack_.begin() + insertionPoint_, stack_.end());
}

std::optional<VLMUndoSnapshot> VLMUndoRedoStack::undo() {
    insertionPoint_ = std::max<std::int64_t>(insertionPoint_ - 1, 0);
    if (insertionPoint_ <= 0 || stack_.size() <= 1) {
        // At the oldest snapshot: stay there. An empty stack stays empty, so
        // the present never points past the snapshots.
        insertionPoint_ = std::min<std::int64_t>(1, static_cast<std::int64_t>(stack_.size()));
        return std::nullopt;
    }
    return stack_[insertionPoint_ - 1];
}

std::optional<VLMUndoSnapshot> VLMUndoRedoStack::redo() {
    if (insertionPoint_ >= static_cast<std::int64_t>(stack_.size()))
        return std::nullopt;
    // Returns the snapshot after the present, then makes it the present.
    return stack_[insertionPoint_++];
}

bool VLMUndoRedoStack::canUndo() const { return insertionPoint_ >= 2 && stack_.size() > 1; }

bool VLMUndoRedoStack::canRedo() const { return insertionPoint_ < static_cast<std::int64_t>(stack_.size()); }

// The pointer leads into the vector, so a later push can invalidate it.
const VLMUndoSnapshot* VLMUndoRedoStack::currentValues() const {
    return insertionPoint_ > 0 ? &stack_[insertionPoint_ - 1] : nullptr;
}

bool VLMUndoSnapshotsEqual(const VLMUndoSnapshot& a, const VLMUndoSnapshot& b) {
    // The sizes must match first, since std::equal reads as many elements from b as a has.
    return a.ab == b.ab && a.values.size() == b.values.size() &&
           std::equal(a.values.begin(), a.values.end(), b.values.begin());
}
