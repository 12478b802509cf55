#include "UI/CAudioPresetBankArray.h"

#include <utility>

#include "Audio/CAudioParamIO.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CStream.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"

namespace qel {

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
    return nullptr;
}

}  // namespace qel
