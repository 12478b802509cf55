// State names read from a preset list kept in application data.
#include "Audio/CAudioParamIO.h"
#include "Audio/CAudioPreset.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Core/CStringArray.h"

namespace qel {

[[nodiscard]] CErrorTrace* readPresetListStateNames(const CString& text, CStringArray& longNames, CStringArray& shortNames) {
    const bool global = text.length > 1 && text.unitAt(1) == U'/';
    CAppData* store = global ? getAppDataGlobal() : getAppDataLocal();
    CByteBuffer item;
    if (store != nullptr) store->readItem(CString(text, global ? 2 : 1, -1), item, kBankListTag, false);
    if (item.size() == 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamInfo_parseStateNames_NoData No state names data "
                                       "available in '%1'."),
                               text);
    CMemoryReader reader(item.data(), item.size());
    CAudioPresetBank bank;
    bool found = false;
    QEL_TRY(readFirstBankOfList(reader, bank, found));
    CStringArray parts;
    for (int32_t i = 0; i < bank.getCount(); ++i) {
        presetDisplayName(bank.getPreset(i)->name).split(parts, ';', true, true);
        const CString longName = parts.count() > 0 ? parts[0].trim() : CString();
        const CString shortSource = parts.count() > 1 ? parts[1].trim() : longName;
        longNames.add(longName);
        shortNames.add(CString(shortSource, 0, 7));
    }
    return nullptr;
}

}  // namespace qel
