// The registry's preset, program and bank operations: capture, activation, renaming, the host's program
// list and the undo histories that travel with the programs.
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Core/CStream.h"

namespace qel {

namespace {

}  // namespace

// --- Undo records and histories ---

CAudioParamUndoData* CAudioParamRegistry::makeUndoRecord(const CString& caption) {
    // Returns a new record that cannot merge and has merge kind -1, or null when the registry has
    // no undo object. Callers hand the result to submitUndoRecord.
    if (undo == nullptr) return nullptr;
    CAudioParamUndoData* record = new CAudioParamUndoData();
    record->caption = caption;
    record->mergeable = false;
    record->mergeKind = -1;
    return record;
}

// Passes the record to the undo object, or deletes it when there is none, so a record from
// makeUndoRecord never stays with the caller. Null is ignored.
void CAudioParamRegistry::submitUndoRecord(CAudioParamUndoData* record) {
    if (record == nullptr) return;
    if (undo != nullptr)
        undo->submitUndoData(record);
    else
        delete record;
}

// Parks the undo object's current history in `park` and installs `take`'s, leaving `take` null.
// Whatever `park` held before is deleted. Passing the same slot twice returns early, since parking
// would delete the history about to be taken.
void CAudioParamRegistry::exchangeUndoHistory(CAudioParamUndoHistory*& park, CAudioParamUndoHistory*& take) {
    if (undo == nullptr || &park == &take) return;
    std::lock_guard<std::recursive_mutex> guard(undo->undoMutex);
    delete park;
    park = nullptr;
    undo->exchangeHistory(park);  // park <- current, the undo object is left without a history
    undo->exchangeHistory(take);  // the undo object <- take's, take is left null
    // Listeners are told once, after both exchanges.
    undo->onHistoryChange();
}

// --- Naming ---

bool CAudioParamRegistry::isPresetCompatible(const CAudioPreset& preset) const {
    const CString prefix = preset.getRegistryId();
    // The ids must match exactly; comparing lengths first rejects most mismatches without a
    // character compare.
    return prefix.length == id.length && prefix.compare(id) == 0;
}

void CAudioParamRegistry::setPresetName(const CString& name, bool makeUndo, bool renameProgram, bool setNameParam,
                                        void* originator, CAudioParamUndoData* undoData, int32_t group) {
    // When renameProgram is set, the master renames the current program in the session bank and
    // notifies listeners.
    if (isMaster && renameProgram) {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        sessionBank->getPreset(currentProgram)->name = name;
        notifyProgramChange(originator);
    }
    // Without a request or a name parameter, only the program rename above can happen.
    if (!setNameParam || presetNameParam == nullptr) return;
    // The registry is the originator, so its own name listener passes this change by.
    void* self = static_cast<CAudioParamRegistry*>(this);
    const CString text = presetDisplayName(name);
    // Without a record from the caller, makeUndo decides whether the write gets its own "Program
    // name change" record. A record the caller passes collects the write instead.
    if (undoData == nullptr && makeUndo) {
        CAudioParamUndoData* record = makeUndoRecord(CString("Program name change"));
        CAudioParamChangeContext context{record, nullptr, false};
        presetNameParam->setString(group, 0, text, self, nullptr, context);
        submitUndoRecord(record);
        return;
    }
    CAudioParamChangeContext context{undoData, nullptr, false};
    presetNameParam->setString(group, 0, text, self, nullptr, context);
}

// --- Capture ---

void CAudioParamRegistry::capturePreset(CAudioPreset& destination, int32_t row) {
    // Captures the name and every storable or persistent parameter, plus global ones when the
    // registry stores them. Row -1 captures all groups. A row of 0 or more captures that group
    // only.
    destination.clear();
    // The master takes its current program's name. Another registry builds the name from its id,
    // ":" and the name parameter's text at the row (row 0 when capturing all), or from the id and
    // ":" alone without one.
    if (isMaster) {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        destination.name = sessionBank->getPreset(currentProgram)->name;
    } else if (presetNameParam != nullptr) {
        CString text;
        {
            CAudioParamLock lock(presetNameParam, nullptr);
            presetNameParam->getString(text, row < 0 ? 0 : row, 0);
        }
        destination.name = id + CString(":") + text;
    } else {
        destination.name = CString(id, ":");
    }
    std::lock_guard<std::recursive_mutex> guard(paramsMutex);
    flushPendingParams();
    for (auto& node : params) {
        CAudioParam* param = node.value;
        CAudioParamLock lock(param, nullptr);
        const CAudioParamInfo* info = param->info;
        if (info == nullptr || !(info->isStorable || info->isPersistent || (isGlobalParamStorable && info->isGlobal)))
            continue;
        // For a single row, a parameter with no valid values or no element in that group is left
        // out rather than saved empty.
        if (row >= 0 && (!param->values.isValid() || row >= param->values.getGroupCount() ||
                         param->values.getElementCount(row) < 1))
            continue;
        param->save(destination.getItem(node.key), &lock, row);
    }
}

void CAudioParamRegistry::captureSessionPreset() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // The live state is captured into the current program's slot first, and the persistent items
    // are copied from that slot.
    CAudioPreset* current = sessionBank->getPreset(currentProgram);
    capturePreset(*current, -1);
    // Every program of a saved bank carries the same persistent values (the instance's name, say).
    std::lock_guard<std::recursive_mutex> paramsGuard(paramsMutex);
    for (auto& node : params) {
        const CAudioParamInfo* info = node.value->info;
        if (info == nullptr || !info->isPersistent) continue;
        const auto* item = current->items.find(node.key);
        // A persistent parameter the capture did not save leaves the other programs as they were.
        if (item == nullptr) continue;
        for (int32_t i = 0; i < sessionBank->getCount(); ++i)
            if (i != currentProgram) sessionBank->getPreset(i)->getItem(node.key) = item->value;
    }
}

// --- Application ---

CErrorTrace* CAudioParamRegistry::applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData,
                                              bool withPersistent, int32_t group) {
    // Applies to one group, or to all with -1, using the caller's undo record and no change list.
    // It then renames the program and name parameter with this registry as originator. A single
    // group gets the name in that group; -1 writes group 0.
    const CAudioParamChangeContext context{undoData, nullptr, false};
    // A preset that cannot be applied changed nothing, so it does not rename the program either.
    if (CErrorTrace* error = applyPresetItems(preset.items, false, withPersistent, context, group, -1, false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    setPresetName(preset.name, false, true, true, static_cast<CAudioParamRegistry*>(this), undoData,
                  group == -1 ? 0 : group);
    return nullptr;
}

// Switches the master to another program. An index out of range, or equal to the current one, does
// nothing.
void CAudioParamRegistry::setCurrentProgram(int32_t index, void* originator) {
    if (!isMaster) return;
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (index < 0 || index >= sessionBank->getCount() || index == currentProgram) return;
    // The outgoing program is saved with its live values before it is left.
    capturePreset(*sessionBank->getPreset(currentProgram), -1);
    // Each program keeps its own undo history: the current one is parked in its slot and the
    // target's is installed.
    if (undo != nullptr) exchangeUndoHistory(programUndoHistories[currentProgram], programUndoHistories[index]);
    // Set before applying, so a program rename during the apply lands on the new program's slot.
    currentProgram = index;
    // A copy: resets made while it is applied may rename the program through the name parameter.
    const CAudioPreset program = *sessionBank->getPreset(index);
    logAndFree(applyPresetItems(program.items, false, false, CAudioParamChangeContext{}, -1, -1, false));
    if (presetNameParam != nullptr) {
        CAudioParamChangeContext context;
        // The caller is the originator here rather than the registry, so listeners that skip the
        // registry's own writes do not skip this one.
        presetNameParam->setString(0, 0, presetDisplayName(program.name), originator, nullptr, context);
    }
    notifyProgramChange(originator);
}

// Stores the name as "id:name". The current program goes through setPresetName with its own undo
// record, so the name parameter follows. Any other program in range is only renamed in the bank.
void CAudioParamRegistry::renamePreset(int32_t index, const CString& displayName, void* originator) {
    if (!isMaster) return;
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const CString fullName = id + CString(":") + displayName;
    if (index == currentProgram) {
        setPresetName(fullName, true, true, true, originator, nullptr, 0);
    } else if (index >= 0 && index < sessionBank->getCount()) {
        sessionBank->getPreset(index)->name = fullName;
        notifyProgramChange(originator);
    }
}

// Applies a factory preset under one "ROM preset activate" record. An index for which the factory
// bank returns null does nothing, and apply errors are logged and freed.
void CAudioParamRegistry::activateFactoryPreset(int32_t index) {
    if (!isMaster) return;
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const CAudioPreset* preset = factoryBank->getPreset(index);
    if (preset == nullptr) return;
    CAudioParamUndoData* record = makeUndoRecord(CString("ROM preset activate"));
    logAndFree(applyPreset(*preset, record, false, -1));
    submitUndoRecord(record);
}

// Loads a preset, rejects one made for another registry id, and applies it to one group or to all
// with -1. An undo record is made only when undo exists and makeUndo is set.
CErrorTrace* CAudioParamRegistry::activatePreset(CInputStream& in, bool withPersistent, int32_t group,
                                                bool makeUndo) {
    CAudioPreset preset;
    if (CErrorTrace* error = preset.load(in))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (!isPresetCompatible(preset))
        return fail(__LINE__, "@qelstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.");
    CAudioParamUndoData* record = nullptr;
    if (undo != nullptr && makeUndo) {
        CString caption = presetNaming + CString(" activate");
        // For one group the caption gains its name, or its 1-based number without a group-names
        // parameter. Example: group 2 gives " activate (3)".
        if (group != -1) {
            CString label;
            if (groupNamesParam != nullptr) {
                CAudioParamLock lock(groupNamesParam, nullptr);
                groupNamesParam->getString(label, 0, group);
            } else {
                label = CString(group + 1);
            }
            caption = caption + CString(" (") + label + CString(")");
        }
        record = makeUndoRecord(caption);
    }
    CErrorTrace* error = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        error = applyPreset(preset, record, withPersistent, group);
    }
    // Submitted after the mutex is released, whether or not applying failed.
    submitUndoRecord(record);
    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
}

// Replaces session programs from a loaded bank, up to the smaller of the two counts. Each of those
// programs is checked first, and a failed check changes nothing. Every replaced program loses its
// parked undo history.
CErrorTrace* CAudioParamRegistry::activateBank(CInputStream& in, bool withPersistent) {
    CAudioPresetBank bank;
    if (CErrorTrace* error = bank.load(in)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // A non-master registry loads the stream, keeps nothing and reports success.
    if (!isMaster) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const int32_t n = bank.getCount() < sessionBank->getCount() ? bank.getCount() : sessionBank->getCount();
    for (int32_t i = 0; i < n; ++i)
        if (!isPresetCompatible(*bank.getPreset(i)))
            return fail(__LINE__, "@qelstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.");
    for (int32_t i = 0; i < n; ++i) {
        CAudioPreset* program = sessionBank->getPreset(i);
        program->name = bank.getPreset(i)->name;
        program->items = bank.getPreset(i)->items;
        delete programUndoHistories[i];
        programUndoHistories[i] = nullptr;
    }
    // Example: a bank of 4 while program 6 is current replaces programs 0 to 3. The live values
    // stay, and only listeners are told.
    if (currentProgram >= bank.getCount()) {
        notifyProgramChange(static_cast<CAudioParamRegistry*>(this));
        return nullptr;
    }
    // The current program was replaced, so its live undo history is cleared along with the parked
    // ones.
    if (undo != nullptr) {
        std::lock_guard<std::recursive_mutex> undoGuard(undo->undoMutex);
        undo->clearHistory();
        undo->onHistoryChange();
    }
    // Applied from a copy, so the session slot can change during the apply without affecting what
    // is read.
    const CAudioPreset program = *sessionBank->getPreset(currentProgram);
    if (CErrorTrace* error = applyPreset(program, nullptr, withPersistent, -1)) {
        // The programs were replaced even though the current one could not be applied.
        notifyProgramChange(static_cast<CAudioParamRegistry*>(this));
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    // On success no extra notification is needed, because applyPreset's program rename already
    // sent one.
    return nullptr;
}

// --- Acquiring ---

CErrorTrace* CAudioParamRegistry::acquirePreset(bool fromFactory, int32_t index, int32_t row, COutputStream& out) {
    // Shared by both index checks below; %1 becomes the index.
    static const char* const kIndexError =
        "@qelstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.";
    // A non-master registry captures its live state (one row, or all with -1) and ignores
    // fromFactory and index.
    if (!isMaster) {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        CAudioPreset preset;
        capturePreset(preset, row);
        return passErrorContext(preset.save(out), QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (fromFactory) {
        const CAudioPreset* preset = factoryBank->getPreset(index);
        if (preset == nullptr) return fail(__LINE__, kIndexError, CString(index));
        return passErrorContext(preset->save(out), QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // -1 means the current program. The current program is recaptured before saving, so the stream
    // holds live values rather than those from the last switch.
    if (index == -1) index = currentProgram;
    CAudioPreset* preset = sessionBank->getPreset(index);
    if (preset == nullptr) return fail(__LINE__, kIndexError, CString(index));
    if (index == currentProgram) capturePreset(*preset, -1);
    return passErrorContext(preset->save(out), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CAudioParamRegistry::acquireBank(bool fromFactory, COutputStream& out) {
    // A non-master registry gets an error instead of a bank.
    if (!isMaster)
        return fail(__LINE__, "@qelstr_CAudioParamRegistry_acquireBank_NonMasterRegistry Acquiring bank in a "
                              "non-master registry is an error.");
    if (fromFactory) return passErrorContext(factoryBank->save(out), QEL_SOURCE_PATH, __LINE__, getFullName());
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // Brings the current program up to date and spreads persistent values to every program before
    // the bank is written.
    captureSessionPreset();
    return passErrorContext(sessionBank->save(out), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
