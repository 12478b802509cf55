// The registry's default preset, its A/B shadow preset, the selection of stored presets through a
// parameter's value, and the reset of every bound parameter to its definition's defaults.
#include <cmath>
#include <cstring>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Core/CStream.h"

namespace qel {

namespace {

// Sizes `to` to n doubles and copies the first n of `from` into it. With n zero or less, `to` is
// left as it was.
void copyDoubles(CArrayStorage<double>& to, const CArrayStorage<double>& from, int32_t n) {
    if (n <= 0) return;
    to.setCapacity(n);
    std::memcpy(to.items(), from.items(), sizeof(double) * size_t(n));
}

// Builds a new undo entry that owns fresh copies of every group of every parameter. Undo and redo
// arrays are sized by doubleCount of their counts, so the copy shares no value buffer with the
// source. The returned entry is the caller's to own.
CAudioParamUndoData* copyUndoEntry(const CAudioParamUndoData& source) {
    CAudioParamUndoData* copy = new CAudioParamUndoData();
    copy->caption = source.caption;
    copy->mergeable = source.mergeable;
    copy->mergeKind = source.mergeKind;
    for (const auto& node : source.params) {
        CAudioParamUndoParam& param = copy->params.getOrAdd(node.key)->value;
        for (int32_t g = 0; g < node.value.groupCount; ++g) {
            const CAudioParamUndoValues& from = *node.value.groups[g];
            CAudioParamUndoValues* to = new CAudioParamUndoValues();
            to->group = from.group;
            to->elementSize = from.elementSize;
            to->dataType = from.dataType;
            to->singleGroup = from.singleGroup;
            to->singleElement = from.singleElement;
            to->undoCount = from.undoCount;
            to->redoCount = from.redoCount;
            copyDoubles(to->undoValues, from.undoValues, from.doubleCount(from.undoCount));
            copyDoubles(to->redoValues, from.redoValues, from.doubleCount(from.redoCount));
            to->items.copyFrom(from.items);
            param.groups.add(param.groupCount, to);
        }
        param.touched = node.value.touched;
    }
    return copy;
}

// A deep copy of the undo object's current history into `target` (emptied when there is none).
void copyUndoHistory(CAudioParamUndo* undo, CAudioParamUndoHistory*& target) {
    // Held across the whole copy, so entries and position are read from one unchanging history.
    std::lock_guard<std::recursive_mutex> guard(undo->undoMutex);
    // Any earlier copy is dropped first, so a call with no source history leaves `target` null
    // rather than stale.
    delete target;
    target = nullptr;
    const CAudioParamUndoHistory* source = undo->history;
    if (source == nullptr) return;
    target = new CAudioParamUndoHistory();
    for (int32_t i = 0; i < source->count; ++i) target->entries.add(target->count, copyUndoEntry(*source->entries[i]));
    // The position is copied as an index, so it points at the same entry in the copy as in the
    // source.
    target->position = source->position;
}

// Half away from zero; NaN stays NaN and so selects nothing.

}  // namespace

// --- The default preset ---

void CAudioParamRegistry::setDefaultPreset(CInputStream& in) {
    // Only the master registry takes a default preset. A stream that fails to load has its error
    // freed, and nothing is applied.
    if (!isMaster) return;
    CAudioPreset preset;
    if (CErrorTrace* error = preset.load(in)) {
        freeErrorTrace(error);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // Applied under the registry mutex with an empty context, so no undo record or change list is
    // attached. Any error is logged and freed.
    logAndFree(applyPresetItems(preset.items, true, false, CAudioParamChangeContext{}, -1, -1, false));
}

// Resets every storable parameter and the preset-name parameter to defaults as one undoable
// "Master reset". The changes gathered in one list are merged into the collector before its change
// ends.
void CAudioParamRegistry::activateDefaultPreset() {
    if (!isMaster) return;
    // Null when there is no undo object; submitUndoRecord then does nothing with it.
    CAudioParamUndoData* record = makeUndoRecord(CString("Master reset"));
    std::lock_guard<std::recursive_mutex> guard(paramsMutex);
    flushPendingParams();
    CAudioParamChangeList* list = new CAudioParamChangeList();
    CAudioParamChangeContext context{record, list, false};
    // Paired with endChange(true) at the end, so the whole reset reaches the collector as one
    // change.
    collector->holdNotifications();
    for (auto& node : params) {
        CAudioParam* param = node.value;
        CAudioParamLock lock(param, nullptr);
        if (param->info != nullptr && param->info->isStorable) param->resetValues(-1, -1, &lock, context, false);
    }
    // The name parameter is reset apart from the loop, without a lock and whatever its storable
    // flag.
    if (presetNameParam != nullptr) presetNameParam->resetValues(-1, -1, nullptr, context, false);
    // The routing provider adds its state to the same record and list before they are merged.
    if (routingProvider != nullptr) routingProvider->getRoutingInfo(record, list);
    collector->mergeChanges(list);
    delete list;
    submitUndoRecord(record);
    collector->endChange(true);
}

// --- The A/B shadow preset ---

void CAudioParamRegistry::updateShadowPreset() {
    // Creates the shadow preset on first use and reuses it afterwards. All rows are captured, and
    // when there is an undo object a deep copy of its history is taken too.
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (shadowPreset == nullptr) shadowPreset = new CAudioPreset();
    capturePreset(*shadowPreset, -1);
    if (undo != nullptr) copyUndoHistory(undo, shadowUndoHistory);
}

// Swaps the live state with the shadow. The current values are captured first, then the shadow is
// applied and the undo history is exchanged with the shadow copy. The capture then becomes the new
// shadow, so a second call returns to where the first began.
void CAudioParamRegistry::exchangeShadowPreset() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // On first use the shadow is the current state, so the first exchange applies what is already
    // live.
    if (shadowPreset == nullptr) updateShadowPreset();
    CAudioPreset* current = new CAudioPreset();
    capturePreset(*current, -1);
    // No undo record is passed, so the exchange itself adds no undo entry. Errors are logged and
    // freed.
    logAndFree(applyPreset(*shadowPreset, nullptr, false, -1));
    if (undo != nullptr) {
        std::lock_guard<std::recursive_mutex> undoGuard(undo->undoMutex);
        undo->exchangeHistory(shadowUndoHistory);
        undo->onHistoryChange();
    }
    // The applied shadow is discarded and replaced by the capture taken before applying.
    delete shadowPreset;
    shadowPreset = current;
}

// --- Stored presets ---

void CAudioParamRegistry::applyStoredPreset(const CAudioParamChange& change, CAudioParamChangeContext& context) {
    // The changed value picks a preset from storedBank by rounded index. A missing value or an
    // index out of range resets to defaults instead.
    if (storedBank == nullptr) return;
    // The undo record is dropped while the change list and immediate flag pass on, so applied
    // presets join the caller's change but not its undo entry.
    const CAudioParamChangeContext passOn{nullptr, context.changes, context.immediate};
    const int32_t stored = storedBank->getCount();
    // Each element of the change selects a preset for the same element. Example: first 2, count 3,
    // values 0.4, 1.6, 9 apply preset 0 to element 2 and preset 2 to element 3; element 4 is reset
    // when fewer than 10 presets are stored.
    if (isElementEnum) {
        // A replacing change that starts at 0 with no elements resets the whole group (element
        // -1).
        if (change.isReplacing && change.first == 0 && change.count == 0) {
            resetToDefaults(passOn, change.group, -1, false);
            return;
        }
        for (int32_t i = 0; i < change.count; ++i) {
            // Without values the index is -1, which goes to the reset branch.
            const double index = change.values != nullptr ? CAudioParamConverter::roundHalfAway(change.values[i]) : -1.0;
            // Only the last element carries the change's replacing flag as truncation; earlier
            // elements never truncate.
            const bool truncating = i == change.count - 1 ? change.isReplacing : false;
            const int32_t element = change.first + i;
            if (index >= 0 && index < stored)
                logAndFree(applyPresetItems(storedBank->getPreset(int32_t(index))->items, false, false, passOn,
                                            change.group, element, truncating));
            else
                resetToDefaults(passOn, change.group, element, truncating);
        }
        return;
    }
    // Without an element enum only element 0 selects a preset; a change starting later is ignored.
    if (change.first > 0) return;
    const double index = change.count > 0 && change.values != nullptr ? CAudioParamConverter::roundHalfAway(change.values[0]) : -1.0;
    if (index >= 0 && index < stored)
        logAndFree(applyPresetItems(storedBank->getPreset(int32_t(index))->items, false, false, passOn, change.group,
                                    -1, false));
    else
        resetToDefaults(passOn, change.group, -1, false);
}

void CAudioParamRegistry::resetToDefaults(const CAudioParamChangeContext& context, int32_t group, int32_t element,
                                          bool truncating) {
    // Copied so beginParamBatch works on a modifiable context while the caller's stays const.
    CAudioParamChangeContext ctx = context;
    CAudioParamChangeList* owned = beginParamBatch(ctx);
    for (auto& node : params) {
        CAudioParam* param = node.value;
        CAudioParamLock lock(param, nullptr);
        // Called with the registry's definition-name remaps before info is read for the storable
        // test.
        param->ensureInfo(defNameRemaps.items(), defNameRemapCount, &lock, ctx);
        const CAudioParamInfo* info = param->info;
        // Global parameters count only when the registry stores them; others are left untouched.
        if (info != nullptr && (info->isStorable || (isGlobalParamStorable && info->isGlobal)))
            param->resetToDefaults(group, element, truncating, &lock, ctx);
    }
    endParamBatch(owned, true);
}

}  // namespace qel
