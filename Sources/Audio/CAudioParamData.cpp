#include "Audio/CAudioParamData.h"

#include <cmath>
#include <utility>

#include "Audio/CAudioParamIO.h"
#include "Core/CStream.h"

namespace qel {

int32_t paramValueToId(double value) {
    const double r = value >= 0.0 ? std::floor(value + 0.5) : -std::floor(0.5 - value);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
    return static_cast<int32_t>(r);
}


// --- Items ---

CAudioParamDataItem* CAudioParamDataItemString::clone() const {
    auto* copy = new CAudioParamDataItemString();
    copy->text = text;
    return copy;
}

CErrorTrace* CAudioParamDataItemString::save(COutputStream& out) const {
    QEL_TRY(out.writeString(text));
    return nullptr;
}

CErrorTrace* CAudioParamDataItemString::load(CInputStream& in) {
    QEL_TRY(in.readString(text));
    if (text.length == 1 && text.unitAt(0) == U' ') text = "";
    return nullptr;
}

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const {
    auto* copy = new CAudioParamDataItemRaw();
    copy->bytes = bytes;
    return copy;
}

CErrorTrace* CAudioParamDataItemRaw::save(COutputStream& out) const {
    QEL_TRY(out.writeByteBuffer(bytes));
    return nullptr;
}

CErrorTrace* CAudioParamDataItemRaw::load(CInputStream& in) {
    QEL_TRY(in.readByteBuffer(bytes));
    return nullptr;
}

// --- The set ---

void CAudioParamData::put(int32_t id, CAudioParamDataItem* item) {
    auto* node = items.getOrAdd(id);
    delete node->value;
    node->value = item;
}

int32_t CAudioParamData::store(CAudioParamDataItem* item) {
    ++lastId;
    const auto id = static_cast<int32_t>(lastId);
    put(id, item);
    return id;
}

int32_t CAudioParamData::addString(const CString& text) {
    auto* item = new CAudioParamDataItemString();
    item->text = text;
    return store(item);
}

int32_t CAudioParamData::addRaw(CByteBuffer& bytes) {
    auto* item = new CAudioParamDataItemRaw();
    item->bytes = std::move(bytes);
    bytes = CByteBuffer();
    return store(item);
}

int32_t CAudioParamData::addRawCopy(const CByteBuffer& bytes) {
    auto* item = new CAudioParamDataItemRaw();
    item->bytes = bytes;
    return store(item);
}

int32_t CAudioParamData::addEmptyRaw() { return store(new CAudioParamDataItemRaw()); }

const CAudioParamDataItem* CAudioParamData::findItem(int32_t id) const {
    auto* node = items.find(id);
    return node ? node->value : nullptr;
}

const CString& CAudioParamData::getString(int32_t id) const {
    const CAudioParamDataItem* item = findItem(id);
    if (item == nullptr || item->getType() != kParamDataString) return gEmptyString;
    return static_cast<const CAudioParamDataItemString*>(item)->text;
}

const CByteBuffer& CAudioParamData::getRaw(int32_t id) const {
    const CAudioParamDataItem* item = findItem(id);
    if (item == nullptr || item->getType() != kParamDataRaw) return gEmptyByteBuffer;
    return static_cast<const CAudioParamDataItemRaw*>(item)->bytes;
}

int32_t CAudioParamData::copyItem(int32_t id, const CAudioParamData& source) {
    const CAudioParamDataItem* item = source.findItem(id);
    if (item == nullptr) return 0;
    return store(item->clone());
}

void CAudioParamData::removeItem(int32_t id) {
    auto* node = items.find(id);
    if (node == nullptr) return;
    delete node->value;
    node->value = nullptr;
    items.remove(node);
}

void CAudioParamData::clear() {
    freeOwnedTreeNodes(items);
    lastId = 0;
}

void CAudioParamData::copyFrom(const CAudioParamData& source) {
    if (&source == this) return;
    freeOwnedTreeNodes(items);
    for (const auto& node : source.items) put(node.key, node.value->clone());
    lastId = source.lastId;
}

void CAudioParamData::swap(CAudioParamData& other) {
    std::swap(lastId, other.lastId);
    CIntMap<CAudioParamDataItem*> held(std::move(items));
    items = std::move(other.items);
    other.items = std::move(held);
}

CErrorTrace* CAudioParamData::save(COutputStream& out) const {
    QEL_TRY(writeInt32(out, items.count()));
    for (const auto& node : items) {
        QEL_TRY(writeInt32(out, node.key));
        QEL_TRY(writeInt32(out, node.value->getType()));
        QEL_TRY(node.value->save(out));
    }
    return nullptr;
}

CErrorTrace* CAudioParamData::load(CInputStream& in) {
    clear();
    int32_t count = 0;
    QEL_TRY(readInt32(in, count));
    // Every record takes at least 12 bytes (id, type, a length or size field).
    const int64_t left = in.getRemaining();
    if (count < 0 || (left >= 0 && int64_t(count) * 12 > left))
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamData_load_CountError Invalid item count %1."),
                               CString(count));
    for (int32_t k = 0; k < count; ++k) {
        int32_t id = 0;
        int32_t type = 0;
        QEL_TRY(readInt32(in, id));
        if (static_cast<uint32_t>(id) > lastId && id > 0) lastId = static_cast<uint32_t>(id);
        QEL_TRY(readInt32(in, type));
        CAudioParamDataItem* item = nullptr;
        if (type == kParamDataRaw)
            item = new CAudioParamDataItemRaw();
        else if (type == kParamDataString)
            item = new CAudioParamDataItemString();
        else
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                                   CString("@qelstr_CAudioParamData_load_TypeError Unknown data type %1 "
                                           "encountered"),
                                   CString(type));
        put(id, item);
        QEL_TRY(item->load(in));
    }
    return nullptr;
}

}  // namespace qel
