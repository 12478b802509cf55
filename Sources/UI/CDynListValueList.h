// Two small dynamic lists and the binding through which controls name either kind of list.
//
// CDynListValueList ("ui:dynlist-value-list") presents a value list (CValueList, "value-list") as a dynamic
// list: each full item text gives a title, and an integer written after the last "separator-char" gives the
// item's value id (the item's index when there is no separator or no number). Every list id shows the same
// items. It follows the value list's "values-changed" and fires "dynamic-list-updated".
//
// CDynListValueList::bindDynList lets a control's attribute name a dynamic list or a value list: a value
// list gets a wrapping CDynListValueList child named "dynlist-value-list" (made from the owner's
// "dynlist-value-list-tag"), so the control always talks to a dynamic list.
//
// CDynListWhatsNew ("ui:dynlist-whats-new") formats the change-log entries of the shared tree ("whatsnew*"
// children of its root, each with "version", "date" and "p" children of lines) as a bold heading per version,
// the separator item between versions and a bullet before each line. It keeps no state.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CDynList.h"

namespace qel {

class CValueList;

class CDynListValueList : public CDynListObject {
public:
    [[nodiscard]] CErrorTrace* init() override;
    QEL_EVENT_HANDLER(CDynListValueList, onValuesChanged)
    void getListItems(int32_t listId, CStringArray& titles) override;

    static void registerEvents(CClassMeta* meta);

    // Binds `target` to the dynamic list named by the owner's attribute, wrapping a value list first; the
    // owner's handler `handlerName` (when not empty) then runs on every "dynamic-list-updated". A required
    // list that does not resolve fails.
    [[nodiscard]] static CErrorTrace* bindDynList(CObject* owner, CTarget<CDynListObject*>& target,
                                                  const CString& attrName, const CString& handlerName, bool required);

    CTarget<CValueList*> valueList;
};

class CDynListWhatsNew : public CDynListObject {
public:
    void getListItems(int32_t listId, CStringArray& titles) override;
};

}  // namespace qel
