// CAudioParamStorage: the values of one parameter: groups of elements, each element a fixed number of
// doubles, the default elements, and for string and raw parameters the data set the values refer to. A
// store changes only by applying change records, by loading its stored format, or by parsing a default-value
// text (with the parameter info, CAudioParamInfo.h).
//
// Threads: no lock; the owner's lock guards it (a parameter's current and default stores), or one thread
// uses it alone (the audio copy, an editor-side mirror). applyInPlace and swap never allocate, so the audio
// thread uses them on its copy.
// Costs: one pooled block per group, resized as the group grows; applying a change is linear in its values.
#pragma once
#include <cstdint>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Core/CArray.h"
#include "Core/CErrorTrace.h"

namespace qel {

class CInputStream;
class COutputStream;
class CAudioParamInfo;

// Largest group count a store accepts (changes address groups 0 to 9998; 9999 is the layout change).
inline constexpr int32_t kMaxParamGroups = kParamLayoutGroup;

class CAudioParamStorage {
public:
    CAudioParamStorage() = default;
    ~CAudioParamStorage();
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;

    // Frees every group, item and default, sets the layout and makes the store valid.
    void reset(int32_t elementSize, int32_t dataType, bool isSingleGroup, bool isSingleElement);
    // The same freeing, layout and validity kept.
    void clear();
    // Replaces the default block by n doubles; string and raw ids are copied from `source` into this set.
    void setDefaults(const double* values, int32_t n, const CAudioParamData* source);
    void setDefaultsFromArray(const CDoubleArray& values, const CAudioParamData* source);
    // Group 0's elements become the default elements (none without groups).
    void setDefaultsFromGroup0();
    // Grows with empty groups or destroys the last ones (with their items).
    void setGroupCount(int32_t n);
    // Applies a change; a change of another layout, or before the store is valid, is ignored.
    void applyChange(const CAudioParamChange& change);
    // True when applying the change would add, cut or retype elements, or copy items (so applyChange would
    // allocate or free); false also for a change applyChange ignores.
    bool reshapes(const CAudioParamChange& change) const;
    // The audio thread's applyChange: numeric values written into the elements that are already there,
    // with no allocation. A change that reshapes the store is left alone (kReshapes).
    enum class CInPlace { kApplied, kIgnored, kReshapes };
    CInPlace applyInPlace(const CAudioParamChange& change);
    // True when applyInPlace would write exactly the values the elements already hold.
    bool holds(const CAudioParamChange& change) const;
    // Exchanges the whole contents with another store.
    void swap(CAudioParamStorage& other);
    // Makes this store an exact copy of another (ids kept).
    void copyFrom(const CAudioParamStorage& other);

    // Stored format: version 1, element size, data type, group count, then per group its element count and
    // doubles; string and raw stores write the data set (items renumbered 1, 2, ... in group and element
    // order) before the groups, whose elements are ids. `row` -1 saves every group, else that group alone.
    [[nodiscard]] CErrorTrace* save(COutputStream& out, int32_t row) const;
    // Reads the stored format into this store, whose layout must be set. The record is read and checked as
    // a whole first; only a complete, consistent record replaces the groups, so a failure leaves the store
    // unchanged. New string and raw ids continue after the store's last id.
    [[nodiscard]] CErrorTrace* load(CInputStream& in);

    // Default of element i: default element i when it exists, else default element 0; null without
    // defaults. The block holds elementSize doubles.
    const double* getDefaultElement(int32_t i) const;
    // Writes element `element` of `group` from its default (string and raw: a fresh copy of the item).
    void fillDefault(int32_t group, int32_t element);

    // Numeric values that are not a number (a damaged or hostile record) take the value they replace:
    // element e of group g here stands for element e + firstElement of group `group` (g itself when
    // `group` is -1) in `previous`, or for its default element when `previous` has no such element. String
    // and raw stores hold ids, never NaN, and are left alone.
    void keepNumbersFrom(const CAudioParamStorage& previous, int32_t group, int32_t firstElement);

    // Ranges and defaults of an info (CAudioParamInfo.cpp).
    void clampToRange(const CAudioParamInfo& info);
    [[nodiscard]] CErrorTrace* parseDefValues(const CString& text, const CAudioParamInfo& info);
    [[nodiscard]] CErrorTrace* storeDefValue(const CString& token, int32_t group, int32_t element, int32_t component,
                               const CAudioParamInfo& info);
    void initFromInfo(const CAudioParamInfo& info, int32_t group, int32_t lastElement);

    // --- Reading ---
    bool isValid() const { return valid; }
    int32_t getGroupCount() const { return groupCount; }
    int32_t getElementCount(int32_t group) const {
        return group >= 0 && group < groupCount ? groupCounts[group] : 0;
    }
    // Group g's doubles (element after element), or null for a group without elements.
    const double* getGroupValues(int32_t group) const {
        return group >= 0 && group < groupCount ? groupValues[group] : nullptr;
    }
    double* getGroupValues(int32_t group) { return group >= 0 && group < groupCount ? groupValues[group] : nullptr; }
    int32_t getDefaultCount() const { return defaultCount; }
    const double* getDefaultValues() const { return defaultValues.items(); }

    // --- The record ---
    int32_t elementSize = 1;
    int32_t dataType = kParamDataFloat;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    CAudioParamData data;

private:
    // Sizes group g's block for n elements, keeping the first min(old, n) elements; sets its count.
    void resizeGroup(int32_t group, int32_t n);
    void freeGroups();
    void removeGroupItems(int32_t group, int32_t from, int32_t to);

    CPtrArray<double> groupValues;
    CIntArray groupCounts;
    int32_t groupCount = 0;
    bool valid = false;
    int32_t defaultCount = 0;
    CArrayStorage<double> defaultValues;
};

}  // namespace qel
