#include "Audio/CAudioParamChange.h"

#include "Audio/CAudioParamStorage.h"

#include <algorithm>
#include <cstring>

#include "Audio/CAudioParamIO.h"
#include "Core/CStream.h"
#include "Core/CTreeMap.h"

namespace qel {

namespace {


// The id a change's element refers to in its own set (0 without a set).
int32_t sourceId(const CAudioParamChange& change, int32_t element) {
    return change.data ? paramValueToId(change.values[element]) : 0;
}

}  // namespace

bool CAudioParamChange::hasValidCounts() const {
    if (group < 0 || (group >= kParamLayoutGroup && group != kParamLayoutGroup)) return false;
    if (first < 0 || count < 0 || elementSize < 1 || elementSize > kMaxParamElementSize) return false;
    if (dataType < kParamDataFloat || dataType > kParamDataRaw) return false;
    if (isItemDataType(dataType) && elementSize != 1) return false;
    if (int64_t(first) + count > kMaxParamElements) return false;
    if (int64_t(count) * elementSize > kMaxParamDoubles) return false;
    return true;
}

// --- Stream form ---

CErrorTrace* CAudioParamChange::save(COutputStream& out) const {
    QEL_TRY(writeInt32(out, group));
    QEL_TRY(writeInt32(out, first));
    QEL_TRY(writeInt32(out, count));
    QEL_TRY(writeInt32(out, isReplacing ? 1 : 0));
    QEL_TRY(writeInt32(out, elementSize));
    QEL_TRY(writeInt32(out, dataType));
    QEL_TRY(writeInt32(out, isSingleGroup ? 1 : 0));
    QEL_TRY(writeInt32(out, isSingleElement ? 1 : 0));
    if (!isItemDataType(dataType)) {
        if (count > 0) QEL_TRY(out.write(values, count * elementSize * 8));
        return nullptr;
    }
    // One fresh item per value, in value order, so the ids written are 1, 2, ... count.
    CAudioParamData fresh;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t id = data ? fresh.copyItem(sourceId(*this, k), *data) : 0;
        QEL_TRY(writeInt32(out, id));
    }
    QEL_TRY(fresh.save(out));
    return nullptr;
}

CErrorTrace* CAudioParamChange::load(CAudioParamChangeBuffer& buffer, CInputStream& in, CAudioParamChange& change,
                                     void* originator) {
    int32_t fields[8];
    for (int32_t& field : fields) QEL_TRY(readInt32(in, field));
    change.group = fields[0];
    change.first = fields[1];
    change.count = fields[2];
    change.isReplacing = fields[3] != 0;
    change.elementSize = fields[4];
    change.dataType = fields[5];
    change.isSingleGroup = fields[6] != 0;
    change.isSingleElement = fields[7] != 0;
    change.originator = originator;
    change.values = nullptr;
    change.data = &buffer.data;

    // Refuse what this system never writes, then counts the remaining bytes cannot hold, before allocating;
    // the size is worked out only for counts already known to be small.
    bool acceptable = change.hasValidCounts();
    if (acceptable) {
        const int64_t need = isItemDataType(change.dataType) ? int64_t(change.count) * 4 + 4
                                                            : int64_t(change.count) * change.elementSize * 8;
        if (CErrorTrace* err = in.expectRemaining(need)) {
            freeErrorTrace(err);
            acceptable = false;
        }
    }
    if (!acceptable)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamChange_load_FormatError Invalid change record "
                                       "(group=%1, first=%2, count=%3, esize=%4, dtype=%5)."),
                               CString(change.group), CString(change.first), CString(change.count),
                               CString(change.elementSize), CString(change.dataType));

    const int32_t n = change.count * change.elementSize;
    buffer.values.setCapacity(std::max(n, buffer.values.capacity()));
    buffer.valueCount = n;
    if (isItemDataType(change.dataType)) {
        CArrayStorage<int32_t> ids;
        ids.setCapacity(std::max(n, 1));
        for (int32_t k = 0; k < n; ++k) QEL_TRY(readInt32(in, ids[k]));
        QEL_TRY(buffer.data.load(in));
        for (int32_t k = 0; k < n; ++k) buffer.values[k] = ids[k];
    } else if (n > 0) {
        QEL_TRY(in.read(buffer.values.items(), n * 8));
    } else {
        buffer.data.clear();
    }
    change.values = n > 0 ? buffer.values.items() : nullptr;
    return nullptr;
}

// --- Entries ---

CAudioParamChangeEntry::CAudioParamChangeEntry(CAudioParam* owner, const CAudioParamChange& source)
    : param(owner), change(source) {
    if (!source.isWellFormed()) change.count = 0;
    const int32_t n = change.count * change.elementSize;
    reserveValues(n);
    for (int32_t k = 0; k < change.count; ++k) storeElement(k, source, k);
    change.values = n > 0 ? values.items() : nullptr;
    change.data = &data;
}

CAudioParamChangeEntry::~CAudioParamChangeEntry() { delete prepared; }

void CAudioParamChangeEntry::reserveValues(int32_t n) {
    if (n > values.capacity()) values.setCapacity(n);
}

void CAudioParamChangeEntry::storeElement(int32_t at, const CAudioParamChange& from, int32_t k) {
    if (isItemDataType(change.dataType)) {
        values[at] = from.data ? data.copyItem(sourceId(from, k), *from.data) : 0;
        return;
    }
    const int32_t es = change.elementSize;
    std::memcpy(values.items() + at * es, from.values + k * es, sizeof(double) * es);
}

void CAudioParamChangeEntry::removeItems(int32_t from, int32_t to) {
    if (!isItemDataType(change.dataType)) return;
    for (int32_t k = std::max(from, 0); k < to; ++k) data.removeItem(paramValueToId(values[k]));
}

bool CAudioParamChangeEntry::merge(const CAudioParamChange& later) {
    if (!change.sameLayout(later) || !later.isWellFormed()) return false;
    const int32_t es = change.elementSize;
    const int32_t s = change.first;
    const int32_t b = later.first;
    const int32_t d = b - s;
    if (b > s) {
        if (b > s + change.count) return false;  // a gap; directly adjacent is fine
        removeItems(d, std::min(d + later.count, change.count));
        if (d + later.count > change.count) {
            reserveValues((d + later.count) * es);
            change.count = d + later.count;
        }
        for (int32_t k = 0; k < later.count; ++k) storeElement(d + k, later, k);
        if (later.isReplacing) {
            // Elements past the later change's end are cut off by it; their items go too.
            removeItems(d + later.count, change.count);
            change.count = d + later.count;
            change.isReplacing = true;
        }
    } else if (later.isReplacing) {
        // The later change cuts off everything this entry set beyond its own end.
        removeItems(0, change.count);
        reserveValues(later.count * es);
        for (int32_t k = 0; k < later.count; ++k) storeElement(k, later, k);
        change.first = b;
        change.count = later.count;
        change.isReplacing = true;
    } else {
        if (b + later.count < s) return false;  // a gap
        const int32_t reach = s + change.count - b;  // this entry's end measured from b
        if (later.count < reach) {
            const int32_t keptFrom = b + later.count - s;  // first element of this entry that survives
            removeItems(0, keptFrom);
            reserveValues(reach * es);
            std::memmove(values.items() + later.count * es, values.items() + keptFrom * es,
                         sizeof(double) * (change.count - keptFrom) * es);
            change.count = reach;
        } else {
            removeItems(0, change.count);
            reserveValues(later.count * es);
            change.count = later.count;
        }
        for (int32_t k = 0; k < later.count; ++k) storeElement(k, later, k);
        change.first = b;
    }
    change.values = change.count > 0 ? values.items() : nullptr;
    return true;
}

// --- Lists ---

void CAudioParamChangeList::link(CAudioParamChangeEntry* entry) {
    entry->next = nullptr;
    if (lastEntry != nullptr)
        lastEntry->next = entry;
    else
        firstEntry = entry;
    lastEntry = entry;
}

CAudioParamChangeEntry* CAudioParamChangeList::add(CAudioParam* param, const CAudioParamChange& change) {
    auto* entry = new CAudioParamChangeEntry(param, change);
    link(entry);
    return entry;
}

bool CAudioParamChangeList::tryMerge(CAudioParam* param, const CAudioParamChange& change) {
    if (change.group == kParamLayoutGroup) return false;
    CAudioParamChangeEntry* remembered = nullptr;
    for (CAudioParamChangeEntry* e = firstEntry; e != nullptr; e = e->next) {
        if (e->param != param) continue;
        if (e->change.group == kParamLayoutGroup)
            remembered = nullptr;
        else if (e->change.group == change.group)
            remembered = e;
    }
    return remembered != nullptr && remembered->merge(change);
}

bool CAudioParamChangeList::foldEntry(CAudioParamChangeEntry* entry) {
    const CAudioParamChange& c = entry->change;
    if (c.group == kParamLayoutGroup || entry->prepared != nullptr || entry->needsStore) return false;
    // The candidates are the entries of the group after the last barrier, newest first.
    CAudioParamChangeEntry* candidates[16];
    int32_t n = 0;
    CAudioParamChangeEntry* lastOfParam = nullptr;
    for (CAudioParamChangeEntry* e = firstEntry; e != nullptr; e = e->next) {
        if (e->param != entry->param) continue;
        lastOfParam = e;
        if (e->change.group == kParamLayoutGroup || e->prepared != nullptr) {
            n = 0;
        } else if (e->change.group == c.group) {
            if (n == 16) {
                for (int32_t i = 1; i < 16; ++i) candidates[i - 1] = candidates[i];
                --n;
            }
            candidates[n++] = e;
        }
    }
    // A whole store waiting last for the parameter takes the change itself (an echo stays apart: a store
    // always goes in, and an overtaken point must not).
    if (lastOfParam != nullptr && lastOfParam->prepared != nullptr && entry->echoApplied == nullptr) {
        lastOfParam->prepared->applyChange(c);
        return true;
    }
    const int32_t end = c.first + c.count;
    for (int32_t i = n - 1; i >= 0; --i) {
        CAudioParamChangeEntry* e = candidates[i];
        if (e->echoApplied == entry->echoApplied && e->merge(c)) {
            if (e->echoApplied != nullptr) e->echoSerial = entry->echoSerial;
            return true;
        }
        // Passing an entry is safe only when neither cuts the other's elements off and they do not overlap.
        const CAudioParamChange& f = e->change;
        if (c.isReplacing || f.isReplacing || (c.first < f.first + f.count && f.first < end)) return false;
    }
    return false;
}

void CAudioParamChangeList::moveEntriesOf(CAudioParam* param, CAudioParamChangeList& other) {
    CAudioParamChangeEntry* e = firstEntry;
    firstEntry = lastEntry = nullptr;
    while (e != nullptr) {
        CAudioParamChangeEntry* following = e->next;
        if (e->param == param)
            other.link(e);
        else
            link(e);
        e = following;
    }
}

void CAudioParamChangeList::addOrMerge(CAudioParam* param, const CAudioParamChange& change) {
    if (!tryMerge(param, change)) add(param, change);
}

void CAudioParamChangeList::mergeList(CAudioParamChangeList& other) {
    if (firstEntry == nullptr) {
        append(other);
        return;
    }
    CAddrMap<CAudioParam, CIntMap<CAudioParamChangeEntry*>> index;
    auto note = [&index](CAudioParamChangeEntry* e) {
        auto& groups = index.getOrAdd(e->param)->value;
        if (e->change.group == kParamLayoutGroup)
            groups.clear();
        else
            groups.getOrAdd(e->change.group)->value = e;
    };
    for (CAudioParamChangeEntry* e = firstEntry; e != nullptr; e = e->next) note(e);
    CAudioParamChangeEntry* n = other.firstEntry;
    other.firstEntry = other.lastEntry = nullptr;
    while (n != nullptr) {
        CAudioParamChangeEntry* following = n->next;
        CAudioParamChangeEntry* found = nullptr;
        if (auto* byParam = index.find(n->param))
            if (auto* byGroup = byParam->value.find(n->change.group)) found = byGroup->value;
        if (found != nullptr && n->change.group != kParamLayoutGroup && found->merge(n->change)) {
            delete n;
        } else {
            note(n);
            link(n);
        }
        n = following;
    }
}

void CAudioParamChangeList::append(CAudioParamChangeList& other) {
    if (other.firstEntry == nullptr) return;
    if (lastEntry != nullptr)
        lastEntry->next = other.firstEntry;
    else
        firstEntry = other.firstEntry;
    lastEntry = other.lastEntry;
    other.firstEntry = other.lastEntry = nullptr;
}

void CAudioParamChangeList::clear() {
    while (firstEntry != nullptr) {
        CAudioParamChangeEntry* following = firstEntry->next;
        delete firstEntry;
        firstEntry = following;
    }
    lastEntry = nullptr;
}

int32_t CAudioParamChangeList::countEntries() const {
    int32_t n = 0;
    for (CAudioParamChangeEntry* e = firstEntry; e != nullptr; e = e->next) ++n;
    return n;
}

}  // namespace qel
