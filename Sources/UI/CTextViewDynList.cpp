// The text view as the viewer of a dynamic list: the list shown under "dynamic-list-parent-id" and
// "dynamic-list-parent-item", refilled on the list's "dynamic-list-updated".
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CDynList.h"
#include "UI/CTextView.h"

namespace qel {

CDynList* CTextView::getDynListSource() { return dynamic_cast<CDynList*>(dynListTarget.resolve()); }

void CTextView::collectDynListItems(CStringArray& items) {
    CDynList* list = getDynListSource();
    if (list == nullptr) return;
    const int32_t parentId = findAttr("dynamic-list-parent-id") != nullptr ? getAttrInt("dynamic-list-parent-id") : -1;
    dynListId = list->getSubListId(parentId, getAttrInt("dynamic-list-parent-item"));
    // The list may have changed since it was cached: this list id is produced afresh.
    list->dropCachedList(dynListId);
    list->isShortTitle = false;
    CStringArray titles;
    list->getListItems(dynListId, titles);
    for (int32_t i = 0; i < titles.count(); ++i)
        items.add(list->isItemDisabled(dynListId, i) ? setListItemActive(titles[i], false) : titles[i]);
}

CErrorTrace* CTextView::getDynListResultParams(int32_t index, CEventParams& params) {
    CDynList* list = getDynListSource();
    if (list == nullptr) return nullptr;
    CStringMap extra;
    if (CErrorTrace* error = list->getItemParams(dynListId, index, extra))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (auto& node : extra) params.getOrAdd(node.key)->value.setFromString(node.value);
    params.getOrAdd("list-id")->value.setInt(dynListId);
    params.getOrAdd("index")->value.setInt(index);
    return nullptr;
}

}  // namespace qel
