#include "Audio/CAudioParamUndo.h"

#include <cstring>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"

namespace qel {

namespace {


// Copies the group's current elements into one side of a record (items copied into the record's set).
void copyGroup(CAudioParamUndoValues& record, const CAudioParamStorage& storage, int32_t group, bool empty,
               CArrayStorage<double>& out, int32_t& count) {
    count = 0;
    if (empty || !storage.isValid() || group >= storage.getGroupCount()) return;
    count = storage.getElementCount(group);
    const double* values = storage.getGroupValues(group);
    if (isItemDataType(record.dataType)) {
        out.setCapacity(count);
        for (int32_t i = 0; i < count; ++i)
            out[i] = record.items.copyItem(paramValueToId(values[i * storage.elementSize]), storage.data);
    } else {
        const int32_t n = count * record.elementSize;
        out.setCapacity(n);
        if (n > 0) std::memcpy(out.items(), values, sizeof(double) * size_t(n));
    }
}

void removeItems(CAudioParamUndoValues& record, const CArrayStorage<double>& ids, int32_t count) {
    if (!isItemDataType(record.dataType)) return;
    for (int32_t i = 0; i < count; ++i) record.items.removeItem(paramValueToId(ids[i]));
}

}  // namespace

// --- Records ---------------------------------------------------------------------------------------------------

CAudioParamUndoParam::~CAudioParamUndoParam() {
    for (int32_t i = groupCount - 1; i >= 0; --i) delete groups[i];
}

CAudioParamUndoValues* CAudioParamUndoParam::findGroup(int32_t group) const {
    for (int32_t i = 0; i < groupCount; ++i)
        if (groups[i]->group == group) return groups[i];
    return nullptr;
}

CAudioParamUndoParam* CAudioParamUndoData::findOrAddParam(const CString& paramName) {
    return &params.getOrAdd(paramName)->value;
}

void CAudioParamUndoData::storeUndoValues(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                                          bool empty) {
    CAudioParamUndoParam* param = findOrAddParam(paramName);
    if (param->findGroup(group) != nullptr) return;
    auto* record = new CAudioParamUndoValues();
    record->group = group;
    record->elementSize = storage.elementSize;
    record->dataType = storage.dataType;
    record->singleGroup = storage.isSingleGroup;
    record->singleElement = storage.isSingleElement;
    copyGroup(*record, storage, group, empty, record->undoValues, record->undoCount);
    param->groups.add(param->groupCount, record);
}

void CAudioParamUndoData::storeRedoValues(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                                          bool empty) {
    auto* node = params.find(paramName);
    if (node == nullptr) return;
    CAudioParamUndoValues* record = node->value.findGroup(group);
    if (record == nullptr || !record->sameLayout(storage)) return;
    removeItems(*record, record->redoValues, record->redoCount);
    copyGroup(*record, storage, group, empty, record->redoValues, record->redoCount);
}

void CAudioParamUndoData::listParams(CPtrArray<CIntMap<CAudioParam*>>& out, int32_t& count) {
    count = 0;
    for (auto& node : params) out.add(count, &node.value.touched);
}

int32_t CAudioParamUndoData::countRecords() const {
    int32_t n = 0;
    for (auto& node : params) n += node.value.groupCount;
    return n;
}

bool CAudioParamUndoData::merge(CAudioParamUndoData* last, const CAudioParamUndoData* next) {
    if (last->params.count() != next->params.count()) return false;
    auto* a = last->params.first();
    auto* b = next->params.first();
    for (; a != nullptr && b != nullptr; a = a->next(), b = b->next()) {
        if (a->key.length != b->key.length || a->key.compare(b->key) != 0) return false;
        if (a->value.groupCount != b->value.groupCount) return false;
        for (int32_t i = 0; i < a->value.groupCount; ++i) {
            const CAudioParamUndoValues& x = *a->value.groups[i];
            const CAudioParamUndoValues& y = *b->value.groups[i];
            if (x.group != y.group || x.redoCount != y.redoCount || x.elementSize != y.elementSize ||
                x.dataType != y.dataType || x.singleGroup != y.singleGroup || x.singleElement != y.singleElement)
                return false;
        }
    }
    for (auto& node : last->params) {
        const CAudioParamUndoParam& other = next->params.find(node.key)->value;
        for (int32_t i = 0; i < node.value.groupCount; ++i) {
            CAudioParamUndoValues& x = *node.value.groups[i];
            const CAudioParamUndoValues& y = *other.groups[i];
            removeItems(x, x.redoValues, x.redoCount);
            const int32_t n = x.doubleCount(y.redoCount);
            x.redoValues.setCapacity(n);
            if (isItemDataType(x.dataType)) {
                for (int32_t k = 0; k < y.redoCount; ++k)
                    x.redoValues[k] = x.items.copyItem(paramValueToId(y.redoValues[k]), y.items);
            } else if (n > 0) {
                std::memcpy(x.redoValues.items(), y.redoValues.items(), sizeof(double) * size_t(n));
            }
        }
    }
    return true;
}

void CAudioParamUndoData::appendChanges(bool redoSide, CAudioParamChangeList& plan, CStringArray& names) const {
    for (auto& node : params) {
        for (int32_t i = 0; i < node.value.groupCount; ++i) {
            CAudioParamUndoValues& record = *node.value.groups[i];
            CAudioParamChange change;
            change.group = record.group;
            change.first = 0;
            change.count = redoSide ? record.redoCount : record.undoCount;
            change.isReplacing = true;
            change.originator = const_cast<CAudioParamUndoData*>(this);
            change.elementSize = record.elementSize;
            change.dataType = record.dataType;
            change.isSingleGroup = record.singleGroup;
            change.isSingleElement = record.singleElement;
            change.values = change.count > 0 ? (redoSide ? record.redoValues.items() : record.undoValues.items())
                                             : nullptr;
            change.data = &record.items;
            plan.add(nullptr, change);
            names.add(node.key);
        }
    }
}

void CAudioParamUndoData::applyPlan(CAudioParamCollector* collector, CAudioParamChangeList& plan,
                                    const CStringArray& names) {
    if (collector == nullptr) return;
    auto* pending = new CAudioParamChangeList();
    CAudioParamChangeContext context{nullptr, pending, false};
    int32_t i = 0;
    for (CAudioParamChangeEntry* e = plan.firstEntry; e != nullptr; e = e->next, ++i) {
        e->param = collector->getParam(names[i]);
        e->param->setValues(e->change, nullptr, context);
    }
    collector->mergeChanges(pending);
    delete pending;
}

void CAudioParamUndoData::undo(CAudioParamCollector* collector) {
    CAudioParamChangeList plan;
    CStringArray names;
    appendChanges(false, plan, names);
    applyPlan(collector, plan, names);
}

void CAudioParamUndoData::redo(CAudioParamCollector* collector) {
    CAudioParamChangeList plan;
    CStringArray names;
    appendChanges(true, plan, names);
    applyPlan(collector, plan, names);
}

// --- History ---------------------------------------------------------------------------------------------------

CAudioParamUndoHistory::~CAudioParamUndoHistory() { dropFrom(0); }

void CAudioParamUndoHistory::dropFrom(int32_t from) {
    for (int32_t i = count - 1; i >= from; --i) delete entries[i];
    if (from < count) count = from;
    if (position > count) position = count;
}

CAudioParamUndo::~CAudioParamUndo() { delete history; }

CErrorTrace* CAudioParamUndo::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    undoCountMax = getAttrInt("undo-count-max");
    if (undoCountMax < 5) undoCountMax = 4;
    return nullptr;
}

void CAudioParamUndo::submitUndoData(CAudioParamUndoData* entry) {
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    if (entry->countRecords() == 0) {
        delete entry;
        return;
    }
    if (history == nullptr) history = new CAudioParamUndoHistory();
    CAudioParamUndoHistory& h = *history;
    if (h.position > 0 && entry->mergeable) {
        CAudioParamUndoData* last = h.entries[h.position - 1];
        if (last->mergeable && last->mergeKind == entry->mergeKind && CAudioParamUndoData::merge(last, entry)) {
            delete entry;
            // The entries above were recorded against the state before the merge; redoing them would
            // no longer start from the values they remember.
            if (h.position < h.count) {
                h.dropFrom(h.position);
                onHistoryChange();
            }
            return;
        }
    }
    h.dropFrom(h.position);
    if (h.count >= undoCountMax) {
        delete h.entries[0];
        for (int32_t i = 1; i < h.count; ++i) h.entries[i - 1] = h.entries[i];
        --h.count;  // the position stays: the new entry takes the freed place at the end
    } else {
        ++h.position;
    }
    h.entries.add(h.count, entry);
    onHistoryChange();
}

void CAudioParamUndo::getUndoHistory(CStringArray& lines, int32_t& position) {
    lines.clear();
    lines.add("Undo history start");
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    position = 0;
    if (history == nullptr) return;
    for (int32_t i = 0; i < history->count; ++i) lines.add(history->entries[i]->caption);
    position = history->position;
}

void CAudioParamUndo::setUndoHistoryPos(int32_t target, bool notify) {
    std::lock_guard<std::mutex> applying(applyMutex);
    CAudioParamChangeList plan;
    CStringArray names;
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        if (target < 0 || history == nullptr || target > history->count || target == history->position) return;
        CAudioParamUndoHistory& h = *history;
        while (h.position < target) h.entries[h.position++]->appendChanges(true, plan, names);
        while (h.position > target) h.entries[--h.position]->appendChanges(false, plan, names);
    }
    CAudioParamUndoData::applyPlan(collector, plan, names);
    if (notify) {
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        onHistoryChange();
    }
}

void CAudioParamUndo::exchangeHistory(CAudioParamUndoHistory*& slot) {
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    CAudioParamUndoHistory* current = history;
    history = slot;
    slot = current;
}

void CAudioParamUndo::clearHistory() {
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    delete history;
    history = nullptr;
}

}  // namespace qel
