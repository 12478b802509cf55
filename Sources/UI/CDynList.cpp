/*
 * Gives the dynamic list's default answers (no active item, empty item parameters, a single
 * top-level sublist). It also keeps a per-list cache of item ids and disabled flags keyed by list
 * id and item index. Lookups build a list's cache on demand through buildList, which relies on
 * getListItems filling itemCache via setItemId and setItemDisabled. Without that, lookups answer
 * -1 or false. fireListUpdated drops the cache before announcing the change.
 */
#include "UI/CDynList.h"

#include "Core/CErrorTraceMacros.h"

namespace qel {

const CString& listSeparatorItem() {
    static const CString separator("[IMG=is.button#HR:Action]");
    return separator;
}

const CString& inactiveItemPrefix() {
    static const CString prefix("[N/A]");
    return prefix;
}

int32_t CDynList::getActiveItem(int32_t /*listId*/) { return -1; }

CErrorTrace* CDynList::getItemParams(int32_t /*listId*/, int32_t /*index*/, CStringMap& params) {
    params.clear();
    return nullptr;
}

// Only the top level (parent -1) has a sublist, with id 0; every other item answers -1.
int32_t CDynList::getSubListId(int32_t parentListId, int32_t /*parentIndex*/) { return parentListId == -1 ? 0 : -1; }

void CDynList::buildList(int32_t listId) {
    CStringArray scratch;
    // The titles are discarded; the call matters only for the cache entries it fills.
    getListItems(listId, scratch);
}

CIntMap<CDynListItem>* CDynList::cachedList(int32_t listId) {
    // The second find is needed because buildList may add the node, or may leave it absent.
    if (itemCache.find(listId) == nullptr) buildList(listId);
    auto* node = itemCache.find(listId);
    return node != nullptr ? &node->value : nullptr;
}

int32_t CDynList::getItemId(int32_t listId, int32_t index) {
    CIntMap<CDynListItem>* list = cachedList(listId);
    if (list == nullptr) return -1;
    auto* item = list->find(index);
    return item != nullptr ? item->value.valueId : -1;
}

bool CDynList::isItemDisabled(int32_t listId, int32_t index) {
    CIntMap<CDynListItem>* list = cachedList(listId);
    if (list == nullptr) return false;
    auto* item = list->find(index);
    return item != nullptr && item->value.isDisabled;
}

int32_t CDynList::findItemIndex(int32_t listId, int32_t valueId) {
    CIntMap<CDynListItem>* list = cachedList(listId);
    if (list == nullptr) return -1;
    // Linear search in the cache's iteration order; the first item with that id wins.
    for (auto& item : *list)
        if (item.value.valueId == valueId) return item.key;
    return -1;
}

CString CDynList::getItemTitle(int32_t listId, int32_t index, bool shortTitle) {
    // The flag is stored as a member so getListItems can read it. The titles are rebuilt on every
    // call, and an out-of-range index gives an empty string.
    isShortTitle = shortTitle;
    CStringArray titles;
    getListItems(listId, titles);
    if (index < 0 || index >= titles.count()) return CString();
    return titles[index];
}

void CDynList::setItemId(int32_t listId, int32_t index, int32_t valueId) {
    // getOrAdd creates the list and item entries as needed, so ids can be set in any order.
    itemCache.getOrAdd(listId)->value.getOrAdd(index)->value.valueId = valueId;
}

void CDynList::setItemDisabled(int32_t listId, int32_t index, bool disabled) {
    itemCache.getOrAdd(listId)->value.getOrAdd(index)->value.isDisabled = disabled;
}

void CDynList::dropCachedList(int32_t listId) {
    if (auto* node = itemCache.find(listId)) itemCache.remove(node);
}

CErrorTrace* CDynListObject::fireListUpdated() {
    // Dropping the cache first means listeners that query ids during the event see rebuilt lists.
    dropCache();
    return passErrorContext(fireEvent(CString("dynamic-list-updated"), false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

}  // namespace qel
