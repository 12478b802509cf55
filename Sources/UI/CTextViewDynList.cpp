// The text view as the viewer of a dynamic list: the list shown under "dynamic-list-parent-id" and
// "dynamic-list-parent-item", refilled on the list's "dynamic-list-updated"; the arrow of items that open a
// sub-list, the cascading pop-up that shows such a sub-list beside its item, and what a choice carries.
//
// A sub-list pop-up is a local pop-up of the list view (a child of it), so closing the first list closes
// every list of the cascade with it; each list view closes its own sub-list before it opens the next one.
// The pop-up names the view that opened the first list as "original-opener" and tells its list view to send
// results there, so a choice at any depth reaches the first opener.
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Other/CImage.h"
#include "Other/CImageSetObject.h"
#include "UI/CDynList.h"
#include "UI/CTextView.h"

namespace qel {

CDynList* CTextView::getDynListSource() { return dynamic_cast<CDynList*>(dynListTarget.resolve()); }

void CTextView::findSubListArrow() {
    // A set without the range gives its first image, as every range lookup by name does.
    CImage* image = CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false);
    subListArrow = image != nullptr ? image->getFirstLayer() : nullptr;
}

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
    sourceTitles = titles;
    for (int32_t i = 0; i < titles.count(); ++i)
        items.add(list->isItemDisabled(dynListId, i) ? setListItemActive(cutTitle(titles[i]), false) : cutTitle(titles[i]));
}

CErrorTrace* CTextView::getDynListResultParams(int32_t index, CEventParams& params) {
    CDynList* list = getDynListSource();
    if (list == nullptr) return nullptr;
    CStringMap extra;
    if (CErrorTrace* error = list->getItemParams(dynListId, index, extra))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The item's own parameters travel as text; the receiver reads them as it needs.
    for (auto& node : extra) params.getOrAdd(node.key)->value.setString(node.value);
    params.getOrAdd("list-id")->value.setInt(dynListId);
    params.getOrAdd("index")->value.setInt(index);
    return nullptr;
}

CErrorTrace* CTextView::openSubList(int32_t index, bool& opened) {
    opened = false;
    CDynList* list = getDynListSource();
    if (list == nullptr) return nullptr;
    // The sub-list of the item chosen before goes first, whatever comes next.
    CEventParams none;
    if (CErrorTrace* error = runEvent(CString("popup-toggle"), none))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Every caller passes the selected paragraph.
    const int32_t item = wrapper->selectedParagraph;
    if (list->getSubListId(dynListId, item) == -1) return nullptr;
    opened = true;
    wrapper->update();
    const double scale = windowScale();
    const double top = scale > 0.0 ? wrapper->getParagraph(index)->y / scale : 0.0;
    CEventParams p;
    p.getOrAdd("popup-tag")->value.setString(CString("ui:window-app-popup-list"));
    p.getOrAdd("is-local-popup")->value.setInt(1);
    p.getOrAdd("is-popup-window")->value.setInt(0);
    p.getOrAdd("is-same-width")->value.setInt(0);
    // Read by the new pop-up from where it stands: the first opener of the cascade.
    p.getOrAdd("original-opener")->value.setString(CString("{original-opener}"));
    p.getOrAdd("popup-dynamic-list-parent-id")->value.setInt(dynListId);
    p.getOrAdd("popup-dynamic-list-parent-item")->value.setInt(index);
    p.getOrAdd("popup-inner-border")->value.setString(CString("LR6"));
    p.getOrAdd("popup-result-target-redirect-attr")->value.setString(CString("original-opener"));
    p.getOrAdd("popup-text-alignment")->value.setString(CString("left"));
    p.getOrAdd("shift-x")->value.setInt(-5);
    p.getOrAdd("shift-y")->value.setDouble(top);
    p.getOrAdd("window-alignment")->value.setString(CString("right"));
    return passErrorContext(runEvent(CString("popup-toggle"), p), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
