#include "Audio/CAudioPreset.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamIO.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CStream.h"

namespace qel {

namespace {

// Position of the first ":" in a name, or -1.
int colonIndex(const CString& name) {
    for (int i = 0; i < name.length; ++i)
        if (name.unitAt(i) == U':') return i;
    return -1;
}

// Reads one compressed block of a resource or file, of at most maxSize bytes, and hands its content to
// `read`, which must use all of it: content after the record means the file is not what it claims.
template <typename Read>
[[nodiscard]] CErrorTrace* readBlockFile(const CString& fileName, uint32_t tag, uint32_t maxSize, Read read) {
    CResourceReader reader;
    QEL_TRY(reader.open(fileName));
    CByteBuffer content;
    QEL_TRY(reader.readCompressedData(content, tag, maxSize));
    CMemoryReader memory(content.data(), content.size());
    QEL_TRY(read(memory));
    int64_t used = 0;
    QEL_TRY(memory.getPosition(used));
    if (used != content.size())
        return QEL_FAIL(CString("@qelstr_CAudioPreset_readBlockFile_TrailingData '%1' holds %2 bytes after its record."),
                        fileName, CString(static_cast<long long>(content.size() - used)));
    return nullptr;
}

// Half away from zero, as every parameter value is rounded to a whole number.

// Whether a routing item is in use (mode 0 "ms-pairs", 1 "sidechain", 2 "sidechain-mute"). The item is the
// parameter's definition name followed by its stored values.
bool isRoutingItemInUse(const CByteBuffer& item, int mode) {
    CMemoryReader reader(item.data(), item.size());
    CString definition;
    CAudioParamStorage store;
    store.reset(1, kParamDataFloat, false, false);
    if (CErrorTrace* error = reader.readString(definition)) {
        freeErrorTrace(error);
        return false;
    }
    if (CErrorTrace* error = store.load(reader)) {
        freeErrorTrace(error);
        return false;
    }
    const int32_t n = store.getElementCount(0);
    const double* values = store.getGroupValues(0);
    for (int32_t i = 0; i < n; ++i) {
        const double rounded = CAudioParamConverter::roundHalfAway(values[i]);
        if (mode == 1 ? rounded != double(i) : rounded != 0.0) return true;
    }
    return false;
}

bool itemInUse(const CPresetItemMap& items, const char* name, int mode) {
    const auto* node = items.find(name);
    return node != nullptr && isRoutingItemInUse(node->value, mode);
}

int comparePresetNames(const void* a, const void* b) {
    const CAudioPreset* left = *static_cast<CAudioPreset* const*>(a);
    const CAudioPreset* right = *static_cast<CAudioPreset* const*>(b);
    return left->name.toLower().compare(right->name.toLower());
}

}  // namespace

CString presetDisplayName(const CString& presetName) {
    const int colon = colonIndex(presetName);
    return colon < 0 ? presetName : CString(presetName, colon + 1, -1);
}

// --- CAudioPreset ---

CString CAudioPreset::getRegistryId() const {
    const int colon = colonIndex(name);
    return colon < 0 ? CString() : CString(name, 0, colon);
}

CString CAudioPreset::getDisplayName() const { return presetDisplayName(name); }

CErrorTrace* CAudioPreset::save(COutputStream& out) const {
    QEL_TRY(out.writeString(name));
    QEL_TRY(writeInt32(out, items.count()));
    for (const auto& node : items) {
        QEL_TRY(out.writeString(node.key));
        QEL_TRY(out.writeByteBuffer(node.value));
    }
    return nullptr;
}

CErrorTrace* CAudioPreset::load(CInputStream& in) {
    CString readName;
    CPresetItemMap readItems;
    QEL_TRY(in.readString(readName));
    int32_t n = 0;
    QEL_TRY(readInt32(in, n));
    // Items are read one at a time; a count larger than the stream ends at the stream's end.
    for (int32_t k = 0; k < n; ++k) {
        CString itemName;
        QEL_TRY(in.readString(itemName));
        QEL_TRY(in.readByteBuffer(readItems.getOrAdd(itemName)->value));
    }
    name = std::move(readName);
    items = std::move(readItems);
    return nullptr;
}

CErrorTrace* CAudioPreset::loadFile(const CString& fileName) {
    // Read aside: a file refused after its record (content left over) changes nothing.
    CAudioPreset incoming;
    QEL_TRY(readBlockFile(fileName, kPresetTag, kMaxPresetRecordSize,
                          [&incoming](CInputStream& in) { return incoming.load(in); }));
    name = std::move(incoming.name);
    items = std::move(incoming.items);
    return nullptr;
}

bool CAudioPreset::isRoutingCompatible(const CPresetItemMap& items, bool msPairsAllowed, bool sidechainAllowed) {
    if (!msPairsAllowed && itemInUse(items, "ms-pairs", 0)) return false;
    if (!sidechainAllowed && (itemInUse(items, "sidechain", 1) || itemInUse(items, "sidechain-mute", 2)))
        return false;
    return true;
}

// --- CAudioPresetBank ---

CErrorTrace* CAudioPresetBank::save(COutputStream& out) const {
    QEL_TRY(out.writeString(name));
    QEL_TRY(writeInt32(out, count));
    for (int32_t i = 0; i < count; ++i) QEL_TRY(presets[i]->save(out));
    return nullptr;
}

CErrorTrace* CAudioPresetBank::load(CInputStream& in) {
    CAudioPresetBank incoming;
    QEL_TRY(in.readString(incoming.name));
    int32_t n = 0;
    QEL_TRY(readInt32(in, n));
    // The count is trusted only as far as complete presets follow it.
    for (int32_t i = 0; i < n; ++i) QEL_TRY(incoming.addPreset()->load(in));
    swap(incoming);
    return nullptr;
}

CErrorTrace* CAudioPresetBank::loadFile(const CString& fileName) {
    CAudioPresetBank incoming;
    QEL_TRY(readBlockFile(fileName, kBankTag, kMaxBankRecordSize,
                          [&incoming](CInputStream& in) { return incoming.load(in); }));
    swap(incoming);
    return nullptr;
}

CAudioPreset* CAudioPresetBank::addPreset() {
    CAudioPreset* preset = new CAudioPreset();
    append(preset);
    return preset;
}

CAudioPreset* CAudioPresetBank::addPresetCopy(const CAudioPreset& preset) {
    CAudioPreset* copy = new CAudioPreset(preset);
    append(copy);
    return copy;
}

CAudioPreset* CAudioPresetBank::insertPreset(int32_t index) {
    if (index < 0) index = 0;
    if (index > count) index = count;
    CAudioPreset* preset = addPreset();
    for (int32_t i = count - 1; i > index; --i) presets[i] = presets[i - 1];
    presets[index] = preset;
    return preset;
}

void CAudioPresetBank::removePreset(int32_t index) {
    if (index < 0 || index >= count) return;
    delete presets[index];
    for (int32_t i = index; i + 1 < count; ++i) presets[i] = presets[i + 1];
    presets[--count] = nullptr;
}

void CAudioPresetBank::setPresetCount(int32_t n) {
    if (n < 0) n = 0;
    while (count > n) delete presets[--count];
    presets.growToHold(n);
    while (count < n) addPreset();
}

void CAudioPresetBank::assign(const CAudioPresetBank& source) {
    if (&source == this) return;
    freePresets();
    presets.growToHold(source.count);
    for (int32_t i = 0; i < source.count; ++i) addPresetCopy(*source.presets[i]);
}

void CAudioPresetBank::copySorted(CAudioPresetBank& destination) const {
    if (&destination == this) return;
    CPtrArray<CAudioPreset> sorted;
    int32_t sortedCount = 0;
    for (int32_t i = 0; i < count; ++i) sorted.add(sortedCount, presets[i]);
    if (sortedCount > 1) std::qsort(sorted.items(), size_t(sortedCount), sizeof(CAudioPreset*), comparePresetNames);
    destination.name = name;
    destination.freePresets();
    for (int32_t i = 0; i < sortedCount; ++i) destination.addPresetCopy(*sorted[i]);
}

void CAudioPresetBank::swap(CAudioPresetBank& other) {
    std::swap(name, other.name);
    std::swap(uid, other.uid);
    std::swap(presets, other.presets);
    std::swap(count, other.count);
}

void CAudioPresetBank::freePresets() {
    while (count > 0) delete presets[--count];
}

// --- CAudioPresetBankList ---

CErrorTrace* CAudioPresetBankList::save(COutputStream& out) const {
    QEL_TRY(writeInt32(out, count));
    for (int32_t i = 0; i < count; ++i) QEL_TRY(banks[i]->save(out));
    return nullptr;
}

CErrorTrace* CAudioPresetBankList::load(CInputStream& in) {
    CAudioPresetBankList incoming;
    int32_t n = 0;
    QEL_TRY(readInt32(in, n));
    for (int32_t i = 0; i < n; ++i) QEL_TRY(incoming.addBank()->load(in));
    std::swap(banks, incoming.banks);
    std::swap(count, incoming.count);
    return nullptr;
}

CAudioPresetBank* CAudioPresetBankList::addBank() {
    CAudioPresetBank* bank = new CAudioPresetBank();
    banks.add(count, bank);
    return bank;
}

void CAudioPresetBankList::clear() {
    while (count > 0) delete banks[--count];
}

[[nodiscard]] CErrorTrace* readFirstBankOfList(CInputStream& in, CAudioPresetBank& bank, bool& found) {
    found = false;
    int32_t n = 0;
    QEL_TRY(readInt32(in, n));
    if (n < 1) return nullptr;
    QEL_TRY(bank.load(in));
    found = true;
    return nullptr;
}

}  // namespace qel
