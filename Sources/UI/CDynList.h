// Dynamic lists: objects that produce titled items on demand for the views that show them (a text view's
// pop-up or list, a button's caption, a control array's row of controls). One object may hold several
// numbered lists at once: list 0 is the root (what a viewer shows when it was given no parent) and some items
// open sub-lists as cascading pop-ups. Items may carry a value id, may be disabled, one per list may be the
// active one, and choosing an item may add named parameters to the result.
//
// CDynList is the interface with its item cache: the value ids and disabled flags that getListItems records
// per list id, so that viewers can ask per-item questions without producing every title each time. A list id
// is built once (through the virtual getListItems) and answered from the cache until the owner drops the
// cache; a list that records no entry at all is rebuilt by every such query. CDynListObject is the scheme
// object carrying the interface; fireListUpdated drops the whole cache and fires "dynamic-list-updated", on
// which viewers ask for the items again.
//
// Viewers: resolve the list object, listen to "dynamic-list-updated"; to show a list take its id from
// getSubListId(parent id, parent item), drop that id from the cache, clear isShortTitle, call getListItems,
// prefix disabled items with inactiveItemPrefix(), mark getActiveItem, and on a choice add getItemParams and
// then "list-id" and "index" to the result.
//
// Threads: UI thread only, no locks. Costs: one map lookup per query on a cached list.
#pragma once
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CNameMap.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "Core/CTreeMap.h"
#include "UI/CListItemText.h"

namespace qel {

// The separator item between groups of a list: a horizontal rule of the button image set.
const CString& listSeparatorItem();
// The prefix of titles that are shown greyed and cannot be chosen.
const CString& inactiveItemPrefix();

// What the cache records of one item. An item without an entry reads as {-1, false}.
struct CDynListItem {
    int32_t valueId = -1;
    bool isDisabled = false;
};

class CDynList : public CCheckedObject {
public:
    ~CDynList() override = default;

    // The item marked active in a list (-1 none). Default: none.
    virtual int32_t getActiveItem(int32_t listId);
    // Fills params with the named parameters a choice of the item carries. Default: empties params.
    [[nodiscard]] virtual CErrorTrace* getItemParams(int32_t listId, int32_t index, CStringMap& params);
    // The list shown under an item, -1 for none. Default: 0 for parent -1, else -1 (a flat list).
    virtual int32_t getSubListId(int32_t parentListId, int32_t parentIndex);
    // Appends the titles of a list and records cache entries for items with a value id or disabled.
    virtual void getListItems(int32_t listId, CStringArray& titles) = 0;
    // Runs getListItems into scratch titles, so that the cache holds the list's entries.
    virtual void buildList(int32_t listId);

    int32_t getItemId(int32_t listId, int32_t index);
    bool isItemDisabled(int32_t listId, int32_t index);
    // The lowest index whose value id equals valueId, -1 when none.
    int32_t findItemIndex(int32_t listId, int32_t valueId);
    // The title at index (empty when out of range); sets isShortTitle to shortTitle first.
    CString getItemTitle(int32_t listId, int32_t index, bool shortTitle);

    // Cache helpers for implementations and viewers.
    void setItemId(int32_t listId, int32_t index, int32_t valueId);
    void setItemDisabled(int32_t listId, int32_t index, bool disabled);
    void dropCachedList(int32_t listId);
    void dropCache() { itemCache.clear(); }
    bool hasCachedList(int32_t listId) const { return itemCache.find(listId) != nullptr; }

    bool isShortTitle = false;
    CIntMap<CIntMap<CDynListItem>> itemCache;

private:
    // The list's cache entry, built first when missing; null when building recorded nothing.
    CIntMap<CDynListItem>* cachedList(int32_t listId);
};

class CDynListObject : public CObject, public CDynList {
public:
    ~CDynListObject() override { dropCache(); }

    // Empties the whole cache and fires "dynamic-list-updated" to the viewers.
    [[nodiscard]] CErrorTrace* fireListUpdated();
};

}  // namespace qel
