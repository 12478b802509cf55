// The items behind string and raw parameter values. A parameter value is a double; for a string or raw
// parameter it holds the id of an item in a data set (CAudioParamData), read back by rounding half away from
// zero. Every store, change record and pending change entry owns a set of its own, and items move between
// sets only by copying under a new id, never by sharing.
//
// Threads: a set has no lock; it is used under its owner's lock (the parameter's) or by one thread alone.
// Costs: one pooled node and one pooled item per entry; lookups are logarithmic.
#pragma once
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorTrace.h"
#include "Core/CString.h"
#include "Core/CTreeMap.h"

namespace qel {

class CInputStream;
class COutputStream;

// Data types of a parameter's values.
inline constexpr int32_t kParamDataFloat = 0;
inline constexpr int32_t kParamDataString = 1;
inline constexpr int32_t kParamDataRaw = 2;
// Strings and raw blocks are items of an item set; the values hold their ids.
inline constexpr bool isItemDataType(int32_t dataType) { return dataType == kParamDataString || dataType == kParamDataRaw; }

// The id held by a value: rounded half away from zero, then truncated to an int32 (out-of-range values and
// NaN give 0, which no item has).
int32_t paramValueToId(double value);

// One string or raw item of a data set; owned by exactly one set.
class CAudioParamDataItem : public CCheckedObject {
public:
    ~CAudioParamDataItem() override = default;
    virtual CAudioParamDataItem* clone() const = 0;
    [[nodiscard]] virtual CErrorTrace* save(COutputStream& out) const = 0;
    [[nodiscard]] virtual CErrorTrace* load(CInputStream& in) = 0;
    // 1 string, 2 raw.
    virtual int getType() const = 0;
};

class CAudioParamDataItemString final : public CAudioParamDataItem {
public:
    CAudioParamDataItem* clone() const override;
    [[nodiscard]] CErrorTrace* save(COutputStream& out) const override;
    // A stored text of exactly one blank reads as the empty text.
    [[nodiscard]] CErrorTrace* load(CInputStream& in) override;
    int getType() const override { return kParamDataString; }

    CString text;
};

class CAudioParamDataItemRaw final : public CAudioParamDataItem {
public:
    CAudioParamDataItem* clone() const override;
    [[nodiscard]] CErrorTrace* save(COutputStream& out) const override;
    [[nodiscard]] CErrorTrace* load(CInputStream& in) override;
    int getType() const override { return kParamDataRaw; }

    CByteBuffer bytes;
};

// The id -> item set. Ids are issued as last id + 1 by the add operations and copyItem; the last id goes
// down only through clear, copyFrom and load.
class CAudioParamData {
public:
    CAudioParamData() = default;
    ~CAudioParamData() { clear(); }
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;

    int32_t addString(const CString& text);
    // Takes over the buffer's content; the buffer is left empty.
    int32_t addRaw(CByteBuffer& bytes);
    int32_t addRawCopy(const CByteBuffer& bytes);
    int32_t addEmptyRaw();

    // The item's text (bytes) when the id holds a string (raw) item, else the shared empty one.
    const CString& getString(int32_t id) const;
    const CByteBuffer& getRaw(int32_t id) const;
    // The item of an id, or null.
    const CAudioParamDataItem* findItem(int32_t id) const;

    // Clones the source's item under a new id and returns it; an id the source does not hold (damaged data
    // only) adds nothing and returns 0.
    int32_t copyItem(int32_t id, const CAudioParamData& source);
    void removeItem(int32_t id);
    // Destroys every item; the last id restarts at 0.
    void clear();
    // The source's items under their own ids, and its last id.
    void copyFrom(const CAudioParamData& source);
    // Exchanges the whole contents with another set (cannot fail).
    void swap(CAudioParamData& other);

    int32_t getItemCount() const { return items.count(); }
    uint32_t getLastId() const { return lastId; }
    const CIntMap<CAudioParamDataItem*>& getItems() const { return items; }

    // Stream form: int32 count, then per item in ascending id order: int32 id, int32 type, the item.
    [[nodiscard]] CErrorTrace* save(COutputStream& out) const;
    // Replaces the contents. The count is checked against what the stream can still hold; a failed load
    // leaves the items read so far.
    [[nodiscard]] CErrorTrace* load(CInputStream& in);

private:
    int32_t store(CAudioParamDataItem* item);
    void put(int32_t id, CAudioParamDataItem* item);

    uint32_t lastId = 0;
    CIntMap<CAudioParamDataItem*> items;
};

}  // namespace qel
