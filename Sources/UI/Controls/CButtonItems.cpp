// CButton: the item-list side of a button: the list-state attributes "is-item-list-empty" and
// "is-value-undefined", stepping through the items, and the selector's pop-up checks on press and release.
// The button never applies a choice itself: it runs "popup-result" on itself, which the view forwards to its
// "popup-result-target".
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CDynList.h"
#include "UI/CListItemText.h"
#include "UI/Controls/CButton.h"

namespace qel {

// Each attempt moves one step and wraps by jumping to the far end, not by modulo. With 4 items,
// start 3 and step 1, it tries 0, 1, 2, 3; with step -1 from 0, it tries 3, 2, 1, 0. After `count`
// attempts it gives up, so an empty list returns -1 at once. An item is usable when it is not
// disabled and isActiveListItem accepts its title.
int32_t nextUsableItem(const std::vector<CButtonItem>& items, int32_t start, int32_t step) {
    const int32_t count = int32_t(items.size());
    // Held in 64 bits so that adding the step cannot overflow before the wrap checks.
    int64_t n = start;
    for (int32_t attempt = 0; attempt < count; ++attempt) {
        n += step;
        if (n < 0) n = count - 1;
        if (n >= count) n = 0;
        const CButtonItem& item = items[size_t(n)];
        if (!item.isDisabled && isActiveListItem(item.title)) return int32_t(n);
    }
    return -1;
}

bool CButton::readItemList(std::vector<CButtonItem>& items) {
    // Cleared first, so a false return leaves `items` empty.
    items.clear();
    CDynListObject* list = itemList.resolve();
    if (list == nullptr) return false;
    CStringArray titles;
    list->getListItems(0, titles);
    items.reserve(size_t(titles.count()));
    // Titles and disabled flags both come from list 0 of the bound object.
    for (int32_t i = 0; i < titles.count(); ++i) items.push_back({titles[i], list->isItemDisabled(0, i)});
    return true;
}

CErrorTrace* CButton::updateItemListState() {
    std::vector<CButtonItem> items;
    const bool bound = readItemList(items);
    // An unbound list never counts as empty. A bound list is empty with no items, or with a single
    // "---" item.
    const bool empty = bound && (items.empty() || (items.size() == 1 && items[0].title == "---"));
    const CString& title = getAttrString("title");
    // The value is undefined for an empty list or for the titles "---" and "?", whether or not a
    // list is bound.
    const bool undefined = empty || title == "---" || title == "?";
    if (CErrorTrace* error = setAttrInt(CString("is-value-undefined"), undefined ? 1 : 0, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = setAttrInt(CString("is-item-list-empty"), empty ? 1 : 0, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CButton::attrSelectedItem(CAttrValue*) { return updateItemListState(); }
CErrorTrace* CButton::attrTitle(CAttrValue*) { return updateItemListState(); }
CErrorTrace* CButton::onItemListUpdated() { return updateItemListState(); }

CErrorTrace* CButton::selectItem(int32_t step, bool combineChanges) {
    std::vector<CButtonItem> items;
    if (!readItemList(items)) return nullptr;
    const int32_t start = getAttrInt("selected-item");
    const int32_t n = nextUsableItem(items, start, step);
    // Nothing is sent when no item is usable, or when the search came back to the current item
    // because it is the only usable one.
    if (n < 0 || n == start) return nullptr;
    CEventParams result;
    // The result carries combineChanges as 1 or 0, the chosen index, and the item's title as
    // "text".
    result.getOrAdd(CString("combine-changes"))->value.setInt(combineChanges ? 1 : 0);
    result.getOrAdd(CString("index"))->value.setInt(n);
    result.getOrAdd(CString("text"))->value.setString(items[size_t(n)].title);
    if (CErrorTrace* error = runEvent(CString("popup-result"), result))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CButton::onPopupToggleCheckPress(CEventParams* params) {
    std::vector<CButtonItem> items;
    // Short lists cycle on the release instead of opening the pop-up.
    if (readItemList(items) && items.size() < 3) return nullptr;
    // A pop-up already found under localPopupName is left alone. An unset or empty name does not
    // block the toggle.
    if (localPopupName != nullptr && !localPopupName->isEmpty() && findObject(*localPopupName) != nullptr) return nullptr;
    CEventParams none;
    // An unbound list also reaches this point, so such a button toggles its pop-up on every press.
    // Missing press parameters are replaced by an empty set.
    if (CErrorTrace* error = runEvent(CString("popup-toggle"), params != nullptr ? *params : none))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CButton::onPopupToggleCheckRelease() {
    std::vector<CButtonItem> items;
    // Only bound lists of one or two items cycle here; longer lists open the pop-up on press
    // instead.
    if (!readItemList(items) || items.empty() || items.size() > 2) return nullptr;
    const int32_t selected = getAttrInt("selected-item");
    // A selection below the list ("selected-item" -5) starts again from the first item rather than
    // sending a negative index.
    int32_t next = selected + 1 < int32_t(items.size()) ? selected + 1 : 0;
    if (next < 0) next = 0;
    // The cycle stops, rather than skipping ahead, when the next item is not active.
    if (!isActiveListItem(items[size_t(next)].title)) return nullptr;
    CEventParams result;
    // Only the index is sent; unlike selectItem, there is no "text" or "combine-changes".
    result.getOrAdd(CString("index"))->value.setInt(next);
    if (CErrorTrace* error = runEvent(CString("popup-result"), result))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

}  // namespace qel
