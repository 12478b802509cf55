/*
 * Holds a parameter's values as groups of pool-allocated doubles, elementSize doubles per element,
 * up to kMaxParamGroups groups, plus a default block that fills elements a change skips over. For
 * item data types an element's first double is an id into `data`. Items are copied in as values
 * arrive and removed as elements are overwritten or dropped. applyChange, reshapes, applyInPlace
 * and holds share the same layout match test. save and load use a versioned stream format, and
 * load changes nothing until the whole record has been read.
 */
#include "Audio/CAudioParamStorage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Audio/CAudioParamIO.h"
#include "Core/CPoolAllocator.h"
#include "Core/CStream.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {


// Builds a new error trace for an impossible group or element count; the caller returns it.
[[nodiscard]] CErrorTrace* countError(int line, int64_t count) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString,
                           CString("@qelstr_CAudioParamStorage_load_CountError Invalid group or element count "
                                   "%1."),
                           CString(static_cast<long long>(count)));
}

}  // namespace

CAudioParamStorage::~CAudioParamStorage() { freeGroups(); }

// Frees the value blocks but keeps the arrays of pointers and counts. Items in `data` are not
// removed, so clear pairs this with data.clear().
void CAudioParamStorage::freeGroups() {
    for (int32_t g = 0; g < groupCount; ++g) poolFree(groupValues[g]);
    groupCount = 0;
}

// Empties values, items and defaults and sets a new layout. Marks the store valid, which
// applyChange needs for any change other than a layout change.
void CAudioParamStorage::reset(int32_t newElementSize, int32_t newDataType, bool singleGroup,
                               bool singleElement) {
    clear();
    elementSize = newElementSize;
    dataType = newDataType;
    isSingleGroup = singleGroup;
    isSingleElement = singleElement;
    valid = true;
}

void CAudioParamStorage::clear() {
    freeGroups();
    data.clear();
    defaultCount = 0;
}

// The new default block is built before the old defaults' items are removed, so defaults copied
// from `data` itself, as setDefaultsFromGroup0 does, still find their source items. Item defaults
// get new ids, or 0 without a source; a negative n counts as 0.
void CAudioParamStorage::setDefaults(const double* values, int32_t n, const CAudioParamData* source) {
    n = std::max(n, 0);
    CArrayStorage<double> block;
    block.setCapacity(n);
    for (int32_t k = 0; k < n; ++k) {
        if (isItemDataType(dataType))
            block[k] = source ? data.copyItem(paramValueToId(values[k]), *source) : 0;
        else
            block[k] = values[k];
    }
    if (isItemDataType(dataType))
        for (int32_t k = 0; k < defaultCount; ++k) data.removeItem(paramValueToId(defaultValues[k]));
    defaultValues = std::move(block);
    defaultCount = n;
}

void CAudioParamStorage::setDefaultsFromArray(const CDoubleArray& values, const CAudioParamData* source) {
    setDefaults(values.items(), values.count(), source);
}

// Without groups the defaults are emptied; otherwise every element of group 0 becomes a default.
void CAudioParamStorage::setDefaultsFromGroup0() {
    if (groupCount == 0) {
        setDefaults(nullptr, 0, &data);
        return;
    }
    setDefaults(groupValues[0], groupCounts[0] * elementSize, &data);
}

// Removes the items referenced by elements from..to-1 of one group. A negative start counts as 0,
// and non-item types are left alone.
void CAudioParamStorage::removeGroupItems(int32_t group, int32_t from, int32_t to) {
    if (!isItemDataType(dataType)) return;
    const double* values = groupValues[group];
    for (int32_t e = std::max(from, 0); e < to; ++e) data.removeItem(paramValueToId(values[e]));
}

void CAudioParamStorage::setGroupCount(int32_t n) {
    // Shrinking frees dropped groups from the last down, items first; growing adds groups with no
    // block and no elements.
    n = std::clamp(n, 0, kMaxParamGroups);
    while (groupCount > n) {
        --groupCount;
        removeGroupItems(groupCount, 0, groupCounts[groupCount]);
        poolFree(groupValues[groupCount]);
    }
    if (n > groupCount) {
        groupValues.growToHold(n);
        groupCounts.growToHold(n);
        for (; groupCount < n; ++groupCount) {
            groupValues[groupCount] = nullptr;
            groupCounts[groupCount] = 0;
        }
    }
}

// A count of 0 frees the block, and a larger count reallocates to that many elements without
// initialising the new ones. A smaller nonzero count only lowers the count and keeps the block.
void CAudioParamStorage::resizeGroup(int32_t group, int32_t n) {
    if (n == 0) {
        poolFree(groupValues[group]);
        groupValues[group] = nullptr;
    } else if (n > groupCounts[group]) {
        groupValues[group] = static_cast<double*>(
            poolRealloc(groupValues[group], sizeof(double) * static_cast<size_t>(n) * elementSize));
    }
    groupCounts[group] = n;
}

const double* CAudioParamStorage::getDefaultElement(int32_t i) const {
    // Element i of the defaults, or element 0 when i is out of range; null without a whole
    // element. Example: elementSize 2 and defaultCount 6 give 3 elements, and i 5 returns the
    // first.
    const int32_t elements = defaultCount / elementSize;
    if (elements <= 0) return nullptr;
    return defaultValues.items() + (i >= 0 && i < elements ? i : 0) * elementSize;
}

void CAudioParamStorage::fillDefault(int32_t group, int32_t element) {
    double* target = groupValues[group] + element * elementSize;
    const double* def = getDefaultElement(element);
    if (def == nullptr) {
        std::fill(target, target + elementSize, 0.0);
    } else if (isItemDataType(dataType)) {
        // The default item is copied, so each element refers to its own item id.
        target[0] = data.copyItem(paramValueToId(def[0]), data);
    } else {
        std::memcpy(target, def, sizeof(double) * elementSize);
    }
}

// Replaces NaN components of float elements with the previous store's value at position e +
// firstElement. Past its end, the previous defaults are used, then this store's defaults, and 0 if
// those are missing or NaN too. The previous store counts only when it is float with the same
// element size. Example: previous [3, 4], firstElement 1, new [NaN, NaN] gives [4, previous
// default 2].
void CAudioParamStorage::keepNumbersFrom(const CAudioParamStorage& previous, int32_t group, int32_t firstElement) {
    if (dataType != kParamDataFloat) return;
    const bool sameLayout = previous.dataType == kParamDataFloat && previous.elementSize == elementSize;
    for (int32_t g = 0; g < groupCount; ++g) {
        double* values = groupValues[g];
        // Group -1 reads each group from the same index in `previous`; otherwise every group reads
        // from that one group.
        const int32_t from = group < 0 ? g : group;
        for (int32_t e = 0; e < groupCounts[g]; ++e) {
            const int32_t at = e + firstElement;
            const double* old = nullptr;
            if (sameLayout)
                old = at < previous.getElementCount(from)
                          ? previous.getGroupValues(from) + size_t(at) * size_t(elementSize)
                          : previous.getDefaultElement(at);
            if (old == nullptr) old = getDefaultElement(at);
            double* value = values + size_t(e) * size_t(elementSize);
            for (int32_t k = 0; k < elementSize; ++k)
                if (std::isnan(value[k])) value[k] = old != nullptr && !std::isnan(old[k]) ? old[k] : 0.0;
        }
    }
}

void CAudioParamStorage::applyChange(const CAudioParamChange& change) {
    CAudioParamChange c = change;
    // A layout change resets the store, takes its values as defaults and then writes them into
    // group 0 as ordinary values. Any other change must match the current layout exactly or is
    // dropped.
    if (c.group == kParamLayoutGroup) {
        if (!c.isWellFormed()) return;
        reset(c.elementSize, c.dataType, c.isSingleGroup, c.isSingleElement);
        setDefaults(c.values, c.count * c.elementSize, c.data);
        c.group = 0;
    } else if (!valid || !c.isWellFormed() || c.elementSize != elementSize || c.dataType != dataType ||
               c.isSingleGroup != isSingleGroup || c.isSingleElement != isSingleElement) {
        return;
    }
    if (c.group >= groupCount) setGroupCount(c.group + 1);
    const int32_t g = c.group;
    const int32_t end = c.first + c.count;
    int32_t n = groupCounts[g];
    // A change starting past the end fills the gap from defaults. Example: 2 elements and first 5
    // fill elements 2 to 4 before writing element 5.
    if (n < c.first) {
        resizeGroup(g, c.first);
        for (int32_t e = n; e < c.first; ++e) fillDefault(g, e);
        n = c.first;
    }
    // Items of the overwritten range are removed, and a replacing change also removes all those
    // after it. Example: 5 elements, first 2, count 1, replacing removes items 2 to 4 and leaves 3
    // elements.
    removeGroupItems(g, c.first, c.isReplacing || n < end ? n : end);
    if (n < end)
        resizeGroup(g, end);
    else if (c.isReplacing)
        groupCounts[g] = end;
    // A replacing change down to zero elements frees the block rather than keeping an empty one.
    if (groupCounts[g] == 0 && groupValues[g] != nullptr) resizeGroup(g, 0);
    double* target = groupValues[g];
    for (int32_t k = 0; k < c.count; ++k) {
        // Item values are ids into c.data and are copied into this store's data under new ids;
        // without c.data they become 0.
        if (isItemDataType(dataType))
            target[c.first + k] = c.data ? data.copyItem(paramValueToId(c.values[k]), *c.data) : 0;
        else
            std::memcpy(target + (c.first + k) * elementSize, c.values + k * elementSize,
                        sizeof(double) * elementSize);
    }
}

// True when applying c cannot be done by overwriting doubles in place. That covers a layout
// change, any item-type change, a new group, a range past the group's end, or a replacing change
// that alters the length. A change that does not match the layout is not reshaping; applyChange
// drops it.
bool CAudioParamStorage::reshapes(const CAudioParamChange& c) const {
    if (c.group == kParamLayoutGroup) return true;
    if (!valid || !c.isWellFormed() || c.elementSize != elementSize || c.dataType != dataType ||
        c.isSingleGroup != isSingleGroup || c.isSingleElement != isSingleElement)
        return false;
    if (isItemDataType(dataType) || c.group >= groupCount) return true;
    const int32_t n = groupCounts[c.group];
    const int32_t end = c.first + c.count;
    return c.first > n || end > n || (c.isReplacing && end != n);
}

// kReshapes and kIgnored leave the store untouched; kApplied means the range was overwritten.
CAudioParamStorage::CInPlace CAudioParamStorage::applyInPlace(const CAudioParamChange& c) {
    if (reshapes(c)) return CInPlace::kReshapes;
    if (!valid || !c.isWellFormed() || c.elementSize != elementSize || c.dataType != dataType ||
        c.isSingleGroup != isSingleGroup || c.isSingleElement != isSingleElement)
        return CInPlace::kIgnored;
    if (c.count > 0)
        std::memcpy(groupValues[c.group] + size_t(c.first) * size_t(elementSize), c.values,
                    sizeof(double) * size_t(c.count) * size_t(elementSize));
    return CInPlace::kApplied;
}

// True when c would change nothing. The compare is bitwise, so -0 and 0 differ and equal NaN bit
// patterns match.
bool CAudioParamStorage::holds(const CAudioParamChange& c) const {
    if (reshapes(c) || !valid || !c.isWellFormed() || c.elementSize != elementSize || c.dataType != dataType ||
        c.isSingleGroup != isSingleGroup || c.isSingleElement != isSingleElement)
        return false;
    return c.count == 0 || std::memcmp(groupValues[c.group] + size_t(c.first) * size_t(elementSize), c.values,
                                       sizeof(double) * size_t(c.count) * size_t(elementSize)) == 0;
}

// Every field moves together, so item ids stay paired with the data set they refer to.
void CAudioParamStorage::swap(CAudioParamStorage& other) {
    std::swap(elementSize, other.elementSize);
    std::swap(dataType, other.dataType);
    std::swap(isSingleGroup, other.isSingleGroup);
    std::swap(isSingleElement, other.isSingleElement);
    data.swap(other.data);
    std::swap(groupValues, other.groupValues);
    std::swap(groupCounts, other.groupCounts);
    std::swap(groupCount, other.groupCount);
    std::swap(valid, other.valid);
    std::swap(defaultCount, other.defaultCount);
    std::swap(defaultValues, other.defaultValues);
}

void CAudioParamStorage::copyFrom(const CAudioParamStorage& other) {
    if (&other == this) return;
    clear();
    elementSize = other.elementSize;
    dataType = other.dataType;
    isSingleGroup = other.isSingleGroup;
    isSingleElement = other.isSingleElement;
    valid = other.valid;
    // Data is copied whole, so ids in the values and defaults stay valid without renumbering.
    data.copyFrom(other.data);
    setGroupCount(other.groupCount);
    for (int32_t g = 0; g < other.groupCount; ++g) {
        resizeGroup(g, other.groupCounts[g]);
        if (other.groupCounts[g] > 0)
            std::memcpy(groupValues[g], other.groupValues[g],
                        sizeof(double) * static_cast<size_t>(other.groupCounts[g]) * elementSize);
    }
    defaultValues.setCapacity(other.defaultCount);
    if (other.defaultCount > 0)
        std::memcpy(defaultValues.items(), other.defaultValues.items(), sizeof(double) * other.defaultCount);
    defaultCount = other.defaultCount;
}

// --- Stored format ---

CErrorTrace* CAudioParamStorage::save(COutputStream& out, int32_t row) const {
    // Row -1 writes all groups; a row of 0 or more writes that group alone, counted as one.
    const int32_t first = row < 0 ? 0 : row;
    const int32_t groups = row < 0 ? groupCount : 1;
    QEL_TRY(writeInt32(out, 1));
    QEL_TRY(writeInt32(out, elementSize));
    QEL_TRY(writeInt32(out, dataType));
    QEL_TRY(writeInt32(out, groups));
    // Non-item types write each group's element count and then its doubles, elementSize times 8
    // bytes per element, in memory byte order.
    if (!isItemDataType(dataType)) {
        for (int32_t g = first; g < first + groups; ++g) {
            const int32_t n = getElementCount(g);
            QEL_TRY(writeInt32(out, n));
            if (n > 0) QEL_TRY(out.write(groupValues[g], n * elementSize * 8));
        }
        return nullptr;
    }
    // The items go out renumbered in group and element order, the data set ahead of the ids.
    CAudioParamData fresh;
    // Ids are buffered because the data set goes first but is complete only once every id has been
    // copied.
    CWriteSeqBuffer ids;
    for (int32_t g = first; g < first + groups; ++g) {
        const int32_t n = getElementCount(g);
        QEL_TRY(writeInt32(ids, n));
        for (int32_t e = 0; e < n; ++e)
            QEL_TRY(writeInt32(ids, fresh.copyItem(paramValueToId(groupValues[g][e]), data)));
    }
    QEL_TRY(fresh.save(out));
    QEL_TRY(ids.writeTo(out));
    return nullptr;
}

CErrorTrace* CAudioParamStorage::load(CInputStream& in) {
    int32_t version = 0;
    QEL_TRY(readInt32(in, version));
    // Any version other than 1, or a different element size or type below, is rejected, so a
    // record loads only into a store of the same layout.
    if (version != 1)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamStorage_load_VersionError Unsupported data set "
                                       "version %1."),
                               CString(version));
    int32_t readSize = 0;
    int32_t readType = 0;
    QEL_TRY(readInt32(in, readSize));
    QEL_TRY(readInt32(in, readType));
    if (readSize != elementSize || readType != dataType)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamStorage_load_FormatError Unsupported storage format "
                                       "(esize=%1, dtype=%2; should be: esize=%3, dtype=%4)."),
                               CString(readSize), CString(readType), CString(elementSize), CString(dataType));
    int32_t groups = 0;
    QEL_TRY(readInt32(in, groups));
    int64_t left = in.getRemaining();
    // A negative remaining count means unknown and skips the size test. Otherwise each group needs
    // at least its 4-byte count, checked before any allocation.
    if (groups < 0 || groups > kMaxParamGroups || (left >= 0 && int64_t(groups) * 4 > left))
        return countError(__LINE__, groups);

    // Everything is read into `incoming` first; the store itself changes only once the record is whole.
    const bool items = isItemDataType(dataType);
    CAudioParamStorage incoming;
    incoming.reset(elementSize, dataType, isSingleGroup, isSingleElement);
    CAudioParamData stored;
    if (items) QEL_TRY(stored.load(in));
    incoming.setGroupCount(groups);
    const int64_t bytesPerElement = items ? 4 : int64_t(elementSize) * 8;
    for (int32_t g = 0; g < groups; ++g) {
        int32_t n = 0;
        QEL_TRY(readInt32(in, n));
        left = in.getRemaining();
        // Each element needs 4 bytes as an item id or elementSize times 8 as doubles. Example:
        // elementSize 2 and 100 elements need 1600 bytes.
        if (n < 0 || n > kMaxParamElements || int64_t(n) * elementSize > kMaxParamDoubles ||
            (left >= 0 && n * bytesPerElement > left))
            return countError(__LINE__, n);
        incoming.resizeGroup(g, n);
        double* values = incoming.groupValues[g];
        if (!items) {
            if (n > 0) QEL_TRY(in.read(values, n * elementSize * 8));
            continue;
        }
        for (int32_t e = 0; e < n; ++e) {
            int32_t id = 0;
            QEL_TRY(readInt32(in, id));
            // Id 0 needs no item; any other id must exist in the loaded data set.
            if (id != 0 && stored.findItem(id) == nullptr)
                return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                                       CString("@qelstr_CAudioParamStorage_load_ItemError Item %1 is missing "
                                               "from the stored data set."),
                                       CString(id));
            values[e] = id;
        }
    }

    // Only now, with the record read whole, are the old items removed and the loaded ones copied
    // into `data` under new ids.
    if (items) {
        for (int32_t g = 0; g < groupCount; ++g) removeGroupItems(g, 0, groupCounts[g]);
        for (int32_t g = 0; g < groups; ++g) {
            double* values = incoming.groupValues[g];
            for (int32_t e = 0; e < incoming.groupCounts[g]; ++e)
                values[e] = values[e] != 0 ? data.copyItem(paramValueToId(values[e]), stored) : 0;
        }
    }
    // Only the groups are taken over; layout, defaults and the valid flag stay. The old groups are
    // freed by incoming's destructor.
    std::swap(groupValues, incoming.groupValues);
    std::swap(groupCounts, incoming.groupCounts);
    std::swap(groupCount, incoming.groupCount);
    return nullptr;
}

}  // namespace qel
