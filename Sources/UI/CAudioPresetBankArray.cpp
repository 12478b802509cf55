#include "UI/CAudioPresetBankArray.h"

#include <random>
#include <utility>

#include "Audio/CAudioParamIO.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CStream.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

constexpr uint32_t kIdentityTag = makeDataTag("bkid");

// FNV-1a over a record's bytes.
uint64_t recordDigest(CWriteSeqBuffer& out) {
    CByteBuffer bytes;
    out.getData(bytes);
    uint64_t hash = 14695981039346656037ull;
    for (int32_t i = 0; i < bytes.size(); ++i) {
        hash ^= static_cast<unsigned char>(bytes.data()[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

template <class Item>
CStoredIdentity identityOfRecord(const Item& item) {
    CWriteSeqBuffer out;
    if (CErrorTrace* error = item.save(out)) freeErrorTrace(error);
    return CStoredIdentity{item.uid, recordDigest(out)};
}

// A fresh id from the system's random source (never a generator's state, which a forked process would
// share), never 0.
uint64_t newStoredId() {
    std::random_device source;
    uint64_t id = 0;
    while (id == 0) id = (uint64_t(source()) << 32) ^ uint64_t(source());
    return id;
}

// The one item of `count` that the identity names. By id when it has one; an item of a list without ids
// (id 0) is recognised by its record alone, and only when no other has the same.
template <class At>
EStoredFind findStored(int32_t count, const At& at, const CStoredIdentity& identity, int32_t& index) {
    int32_t matches = 0;
    if (identity.uid != 0) {
        for (int32_t i = 0; i < count; ++i)
            if (at(i)->uid == identity.uid && matches++ == 0) index = i;
        if (matches > 0) return matches == 1 ? EStoredFind::found : EStoredFind::ambiguous;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (identity.uid != 0 && at(i)->uid != 0) continue;
        if (identityOfRecord(*at(i)).digest == identity.digest && matches++ == 0) index = i;
    }
    return matches == 1 ? EStoredFind::found : matches == 0 ? EStoredFind::gone : EStoredFind::ambiguous;
}

}  // namespace

void CSharedBanksListener::handleUpdate(const CUpdateItem* /*item*/) {
    CObject* target = owner;
    if (target == nullptr) return;
    CEventParams params;
    target->runEventBridged(gEmptyString, CString("shared-banks-update"), params);
}

CAudioPresetBank* CAudioPresetBankArray::addNew() {
    auto* bank = new CAudioPresetBank();
    banks.add(count, bank);
    return bank;
}

CAudioPresetBank* CAudioPresetBankArray::insertNew(int32_t index) {
    if (index < 0) index = 0;
    if (index > count) index = count;
    CAudioPresetBank* bank = addNew();
    for (int32_t i = count - 1; i > index; --i) banks[i] = banks[i - 1];
    banks[index] = bank;
    return bank;
}

void CAudioPresetBankArray::remove(int32_t index) {
    if (index < 0 || index >= count) return;
    delete banks[index];
    for (int32_t i = index; i + 1 < count; ++i) banks[i] = banks[i + 1];
    banks[--count] = nullptr;
}

void CAudioPresetBankArray::swap(CAudioPresetBankArray& other) {
    CPtrArray<CAudioPresetBank> held(std::move(banks));
    banks = std::move(other.banks);
    other.banks = std::move(held);
    std::swap(count, other.count);
}

void CAudioPresetBankArray::clear() {
    while (count > 0) {
        --count;
        delete banks[count];
        banks[count] = nullptr;
    }
}

CErrorTrace* CAudioPresetBankArray::readList(CInputStream& in) {
    clear();
    int32_t n = 0;
    QEL_TRY(readInt32(in, n));
    // The count is trusted only as far as whole banks follow it.
    for (int32_t i = 0; i < n; ++i) {
        auto* bank = new CAudioPresetBank();
        if (CErrorTrace* error = bank->load(in)) {
            delete bank;
            return QEL_PASS(error);
        }
        banks.add(count, bank);
    }
    readIdentities(in);
    return nullptr;
}

void CAudioPresetBankArray::readIdentities(CInputStream& in) {
    uint32_t tag = 0;
    if (CErrorTrace* error = in.read(&tag, 4)) {
        freeErrorTrace(error);
        return;
    }
    bool whole = tag == kIdentityTag;
    for (int32_t i = 0; whole && i < count; ++i) {
        int32_t presets = 0;
        CErrorTrace* error = in.read(&banks[i]->uid, 8);
        if (error == nullptr) error = readInt32(in, presets);
        whole = error == nullptr && presets == banks[i]->getCount();
        for (int32_t k = 0; whole && k < presets; ++k) {
            error = in.read(&banks[i]->getPreset(k)->uid, 8);
            whole = error == nullptr;
        }
        freeErrorTrace(error);
    }
    if (whole) return;
    // A record that does not fit the banks says nothing about them.
    for (int32_t i = 0; i < count; ++i) {
        banks[i]->uid = 0;
        for (int32_t k = 0; k < banks[i]->getCount(); ++k) banks[i]->getPreset(k)->uid = 0;
    }
}

CErrorTrace* CAudioPresetBankArray::writeList(COutputStream& out) const {
    QEL_TRY(writeInt32(out, count));
    for (int32_t i = 0; i < count; ++i) QEL_TRY(banks[i]->save(out));
    QEL_TRY(out.write(&kIdentityTag, 4));
    for (int32_t i = 0; i < count; ++i) {
        QEL_TRY(out.write(&banks[i]->uid, 8));
        QEL_TRY(writeInt32(out, banks[i]->getCount()));
        for (int32_t k = 0; k < banks[i]->getCount(); ++k) QEL_TRY(out.write(&banks[i]->getPreset(k)->uid, 8));
    }
    return nullptr;
}

void CAudioPresetBankArray::assignMissingIds() {
    for (int32_t i = 0; i < count; ++i) {
        if (banks[i]->uid == 0) banks[i]->uid = newStoredId();
        for (int32_t k = 0; k < banks[i]->getCount(); ++k)
            if (banks[i]->getPreset(k)->uid == 0) banks[i]->getPreset(k)->uid = newStoredId();
    }
}

CStoredIdentity CAudioPresetBankArray::identityOf(const CAudioPresetBank& bank) { return identityOfRecord(bank); }

CStoredIdentity CAudioPresetBankArray::identityOf(const CAudioPreset& preset) { return identityOfRecord(preset); }

EStoredFind CAudioPresetBankArray::findBank(const CStoredIdentity& identity, int32_t& index) const {
    return findStored(count, [this](int32_t i) { return banks[i]; }, identity, index);
}

EStoredFind CAudioPresetBankArray::findPreset(const CAudioPresetBank& bank, const CStoredIdentity& identity,
                                              int32_t& index) {
    return findStored(bank.getCount(), [&bank](int32_t i) { return bank.getPreset(i); }, identity, index);
}

}  // namespace qel
