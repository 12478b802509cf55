// Parameter change records: CAudioParamChange describes one change to a parameter's values (a run of
// consecutive elements of one group, or with group 9999 a new layout for all groups), CAudioParamChangeEntry
// owns a deep copy of one in a pending list, CAudioParamChangeList holds such entries and folds a later
// change of the same parameter and group into a waiting entry whenever one entry can express both, and
// CAudioParamChangeBuffer holds what a change read from a stream points to.
//
// An entry may also carry what the audio thread needs to apply it without allocating: a whole prepared store
// for changes that reshape the values (see CAudioParamCollector), and the echo tag of a host automation
// point coming back from the message thread.
//
// Threads: no locks. A pending list is guarded by its owner (the collector); a list in a change context
// belongs to the thread applying those changes under the parameters' locks.
// Costs: entries keep up to eight values inline; folding keeps a list from growing while nobody consumes it;
// mergeList builds a temporary index (two small maps) per call.
#pragma once
#include <cstdint>

#include "Audio/CAudioParamData.h"
#include "Core/CArray.h"
#include "Core/CErrorTrace.h"

namespace qel {

class CAudioParam;
class CAudioParamStorage;
class CInputStream;
class COutputStream;
class CAudioParamChangeBuffer;

// The group number of a layout change.
inline constexpr int32_t kParamLayoutGroup = 9999;
// Bounds on what a change record, a store or an info may hold. Records that claim more are damaged.
inline constexpr int32_t kMaxParamElementSize = 1024;
inline constexpr int32_t kMaxParamElements = 1 << 20;
inline constexpr int32_t kMaxParamDoubles = 1 << 22;

// A plain record that owns nothing it points to.
struct CAudioParamChange {
    int32_t group = 0;
    int32_t first = 0;
    int32_t count = 0;
    bool isReplacing = false;
    void* originator = nullptr;
    int32_t elementSize = 1;
    int32_t dataType = kParamDataFloat;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    double* values = nullptr;           // count * elementSize doubles, element after element
    CAudioParamData* data = nullptr;    // string and raw data: the set the ids refer to

    bool sameLayout(const CAudioParamChange& other) const {
        return elementSize == other.elementSize && dataType == other.dataType &&
               isSingleGroup == other.isSingleGroup && isSingleElement == other.isSingleElement;
    }
    // True when group, counts and layout lie within what this system writes (values not looked at).
    bool hasValidCounts() const;
    // hasValidCounts, and values present when count is not 0.
    bool isWellFormed() const { return hasValidCounts() && (count == 0 || values != nullptr); }

    // Stream form: eight int32 (group, first, count, replacing, element size, data type, single group,
    // single element), then the doubles, or for string and raw data one id per value followed by the data
    // set holding exactly those items under ids 1..count.
    [[nodiscard]] CErrorTrace* save(COutputStream& out) const;
    // Reads the stream form into `change`; its values and data live in `buffer`. Counts and sizes are
    // checked before anything is allocated; a failed load leaves `change` unusable.
    [[nodiscard]] static CErrorTrace* load(CAudioParamChangeBuffer& buffer, CInputStream& in, CAudioParamChange& change,
                             void* originator);
};

// What a loaded change lives in; the caller keeps it as long as the change is used.
class CAudioParamChangeBuffer {
public:
    CAudioParamData data;
    CArrayStorage<double> values;
    int32_t valueCount = 0;
};

// One pending change: a deep copy whose values and items live in the entry itself.
class CAudioParamChangeEntry : public CCheckedObject {
public:
    CAudioParamChangeEntry(CAudioParam* param, const CAudioParamChange& source);
    ~CAudioParamChangeEntry() override;
    CAudioParamChangeEntry(const CAudioParamChangeEntry&) = delete;
    CAudioParamChangeEntry& operator=(const CAudioParamChangeEntry&) = delete;

    // Folds a later change into this entry so that applying the entry equals applying the old entry and
    // then the change. False, with the entry unchanged, when one entry cannot express both.
    bool merge(const CAudioParamChange& later);

    CAudioParam* param;
    CAudioParamChange change;
    CArrayStorage<double> values;
    CAudioParamData data;
    CAudioParamChangeEntry* next = nullptr;
    // The change adds, cuts or retypes elements, or carries items: the audio copy takes a whole store.
    bool needsStore = false;
    // That store, owned by the entry (the audio thread swaps it with the audio copy, so after delivery it
    // holds the copy's old contents, freed with the entry on a message thread).
    CAudioParamStorage* prepared = nullptr;
    // Host automation echoed back: the exported parameter's count of points the audio thread applied, and
    // this point's number. The audio copy takes the entry only while they are equal (no later point).
    const uint32_t* echoApplied = nullptr;
    uint32_t echoSerial = 0;

private:
    // Makes room for n doubles, keeping the first `keep` of them.
    void reserveValues(int32_t n);
    // Copies the change's element k into the entry's element `at` (items copied into the entry's set).
    void storeElement(int32_t at, const CAudioParamChange& from, int32_t k);
    // Removes the items of the entry's elements [from, to).
    void removeItems(int32_t from, int32_t to);
};

class CAudioParamChangeList {
public:
    CAudioParamChangeList() = default;
    ~CAudioParamChangeList() { clear(); }
    CAudioParamChangeList(const CAudioParamChangeList&) = delete;
    CAudioParamChangeList& operator=(const CAudioParamChangeList&) = delete;

    // Folds the change into the last waiting entry of the same parameter and group (none after a layout
    // entry of that parameter); false when it was not folded.
    bool tryMerge(CAudioParam* param, const CAudioParamChange& change);
    // Appends a new entry holding a copy of the change (no folding).
    CAudioParamChangeEntry* add(CAudioParam* param, const CAudioParamChange& change);
    // Folds an entry into a waiting one of the same parameter and group with the same echo tag: the last
    // such entry, or an earlier one when every entry of that group after it is non-replacing and disjoint
    // from the (non-replacing) change. A prepared entry or a layout entry of the parameter ends the search;
    // a prepared entry that is the parameter's last takes a change that is no echo into its store.
    // True when folded (the caller frees `entry`); false leaves both lists unchanged.
    bool foldEntry(CAudioParamChangeEntry* entry);
    // Appends an entry (no folding).
    void push(CAudioParamChangeEntry* entry) { link(entry); }
    // Moves every entry of `param` to `other`.
    void moveEntriesOf(CAudioParam* param, CAudioParamChangeList& other);
    // tryMerge, else add.
    void addOrMerge(CAudioParam* param, const CAudioParamChange& change);
    // Moves other's entries here, folding where possible; other is left empty.
    void mergeList(CAudioParamChangeList& other);
    // Splices other's entries after the last one without folding; other is left empty.
    void append(CAudioParamChangeList& other);
    void clear();

    bool isEmpty() const { return firstEntry == nullptr; }
    int32_t countEntries() const;

    CAudioParamChangeEntry* firstEntry = nullptr;
    CAudioParamChangeEntry* lastEntry = nullptr;

private:
    void link(CAudioParamChangeEntry* entry);
};

}  // namespace qel
