/*
 * Shows the frames-per-second rate held in "value" by selecting the button whose title reads as
 * that number. A user's click stores that button's title in the bound shared attribute. Changes of
 * "value" only move the selection through "active-button", never the store.
 */
#include "UI/Controls/CSelectorFPS.h"

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Core/CSharedAttribute.h"
#include "UI/CStoredItemFault.h"

namespace qel {

CSelectorFPS::~CSelectorFPS() { sharedAttribute.reset(); }

void CSelectorFPS::registerEvents(CClassMeta* meta) {
    CSelector::registerEvents(meta);
    meta->addAttrHandler(CString("value"), &attrValueThunk);
}

CErrorTrace* CSelectorFPS::initChilds() {
    if (CErrorTrace* error = CSelector::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    sharedAttribute.bind(this, gEmptyString, gEmptyString, nullptr, CString("shared-attribute"));
    return passErrorContext(syncFromValue(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CSelectorFPS::attrValue(CAttrValue*) { return syncFromValue(); }

CErrorTrace* CSelectorFPS::syncFromValue() {
    const int32_t value = getAttrInt("value");
    int32_t found = -1;
    for (int32_t i = 0; i < buttonCount && found < 0; ++i)
        if (buttons[i]->getAttrString("title").toInt(0) == value) found = i;
    return passErrorContext(setAttrInt(CString("active-button"), found, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CSelectorFPS::selectButton(int32_t index, bool notify) {
    const int32_t before = selectedIndex;
    if (CErrorTrace* error = CSelector::selectButton(index, notify))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Stores only a real change caused by a user and pointing at an existing button. syncFromValue
    // selects through attrActiveButton with notify false, so it never writes back.
    if (selectedIndex == before || !notify || index < 0 || index >= buttonCount) return nullptr;
    CSharedAttribute* shared = sharedAttribute.resolve();
    if (shared == nullptr) return nullptr;
    return passErrorContext(CStoredItemFault::storeSetting(this, shared, buttons[index]->getAttrString("title")),
                            QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
