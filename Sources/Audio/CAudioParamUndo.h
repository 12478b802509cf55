// Undo and redo of parameter changes. An entry (CAudioParamUndoData) records, for every parameter group an
// operation touched, the group's values before its first change and after its last; the parameters record
// into an open entry themselves while changes run with it in their context. The history (CAudioParamUndo,
// usually the audio-side end of the editor channel) keeps a bounded list of submitted entries and a
// position, merges consecutive entries of one kind (a drag stays one entry), and moves the parameters
// backwards and forwards on request.
//
// Threads: an open entry belongs to the one operation that fills it and has no lock. The history's
// `undoMutex` guards only the list: undo and redo copy the changes they need under it and apply them after
// releasing it, so the history mutex is never held while a parameter lock or a registry mutex is taken, and
// a registry may submit entries while holding its own mutexes. `applyMutex` keeps two moves through the
// history from interleaving; it is taken before anything else and only by setUndoHistoryPos.
// Costs: an entry holds copies of the touched groups (eight doubles inline per array).
#pragma once
#include <cstdint>
#include <mutex>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CNameMap.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "Core/CTreeMap.h"

namespace qel {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamChangeList;

// One group of one parameter: its values before and after the operation.
class CAudioParamUndoValues : public CCheckedObject {
public:
    ~CAudioParamUndoValues() override = default;

    int32_t group = 0;
    int32_t elementSize = 1;
    int32_t dataType = kParamDataFloat;
    bool singleGroup = false;
    bool singleElement = false;
    int32_t undoCount = 0;
    int32_t redoCount = 0;
    CArrayStorage<double> undoValues;
    CArrayStorage<double> redoValues;
    CAudioParamData items;

    bool sameLayout(const CAudioParamStorage& s) const {
        return elementSize == s.elementSize && dataType == s.dataType && singleGroup == s.isSingleGroup &&
               singleElement == s.isSingleElement;
    }
    // Doubles held by one side.
    int32_t doubleCount(int32_t elements) const { return dataType == kParamDataFloat ? elements * elementSize : elements; }
};

// The touched groups of one parameter.
class CAudioParamUndoParam {
public:
    CAudioParamUndoParam() = default;
    ~CAudioParamUndoParam();
    CAudioParamUndoParam(const CAudioParamUndoParam&) = delete;
    CAudioParamUndoParam& operator=(const CAudioParamUndoParam&) = delete;

    CAudioParamUndoValues* findGroup(int32_t group) const;

    CPtrArray<CAudioParamUndoValues> groups;
    int32_t groupCount = 0;
    // Elements the editor changed within the entry: group in the low 8 bits, element above.
    CIntMap<CAudioParam*> touched;
};

class CAudioParamUndoData : public CCheckedObject {
public:
    ~CAudioParamUndoData() override = default;

    void storeUndoValues(const CString& paramName, int32_t group, const CAudioParamStorage& storage, bool empty);
    void storeRedoValues(const CString& paramName, int32_t group, const CAudioParamStorage& storage, bool empty);
    CAudioParamUndoParam* findOrAddParam(const CString& paramName);
    // The touched maps of every parameter, in name order.
    void listParams(CPtrArray<CIntMap<CAudioParam*>>& out, int32_t& count);
    int32_t countRecords() const;

    // Applies the values before (undo) or after (redo) to the parameters and hands the changes to the
    // collector's pending list.
    void undo(CAudioParamCollector* collector);
    void redo(CAudioParamCollector* collector);
    // Appends one change per record (parameters in name order) to `plan`, their names to `names`; the
    // entries' parameters are left null for the caller to resolve.
    void appendChanges(bool redoSide, CAudioParamChangeList& plan, CStringArray& names) const;
    // Folds `next` into `last` when both touched exactly the same groups with the same shapes.
    static bool merge(CAudioParamUndoData* last, const CAudioParamUndoData* next);
    // Resolves the plan's parameters by name, applies every change and passes the list to the collector.
    static void applyPlan(CAudioParamCollector* collector, CAudioParamChangeList& plan, const CStringArray& names);

    CString caption;
    bool mergeable = false;
    int32_t mergeKind = -1;
    CNameMap<CAudioParamUndoParam> params;
};

class CAudioParamUndoHistory : public CCheckedObject {
public:
    CAudioParamUndoHistory() = default;
    ~CAudioParamUndoHistory() override;
    CAudioParamUndoHistory(const CAudioParamUndoHistory&) = delete;
    CAudioParamUndoHistory& operator=(const CAudioParamUndoHistory&) = delete;

    // Destroys the entries from index `from` up, last first; count becomes `from`.
    void dropFrom(int32_t from);

    CPtrArray<CAudioParamUndoData> entries;
    int32_t count = 0;
    int32_t position = 0;
};

class CAudioParamUndo : public CObject {
public:
    ~CAudioParamUndo() override;

    // Reads "undo-count-max" (below 5 becomes 4).
    [[nodiscard]] CErrorTrace* init() override;
    // Called after the history changed, with undoMutex held.
    virtual void onHistoryChange() {}

    // Takes ownership of a closed entry: kept, merged into the previous one, or discarded.
    void submitUndoData(CAudioParamUndoData* entry);
    void getUndoHistory(CStringArray& lines, int32_t& position);
    void setUndoHistoryPos(int32_t target, bool notify);
    // Whole-history operations of the registries: park the current history in `slot` and take the slot's
    // in its place; destroy the current history.
    void exchangeHistory(CAudioParamUndoHistory*& slot);
    void clearHistory();

    std::recursive_mutex undoMutex;
    CAudioParamCollector* collector = nullptr;
    int32_t undoCountMax = 4;
    CAudioParamUndoHistory* history = nullptr;
    std::mutex applyMutex;
};

}  // namespace qel
