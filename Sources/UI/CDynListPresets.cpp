/*
 * Gathers preset names from two sources: registry updates pushed by the interface client, and bank
 * lists read from application data. It turns them into either a cascade of lists or one flat list.
 * initChilds starts the registry and data listening and does the first read, and data
 * notifications come back as "shared-banks-update", which rereads both bank lists. Each change of
 * a source drops the cache and fires the update. A choice arrives as "activate-preset" and is
 * mapped from list id and index to a client request. Damaged bank items are posted as
 * "show-stored-item-fault" and shown by the nearest view above.
 */
#include "UI/CDynListPresets.h"

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CStoredItemFault.h"
#include "UI/CView.h"

namespace qel {

namespace {
// Notifications and handlers that have no caller to fail to: the record goes to the log.
void dropLogged(CErrorTrace* error) { showAppError(&error); }

// Words used in the fault messages about these bank items.
const CStoredItemWords kListWords = {"the user banks", "The banks that could be read are listed.",
                                     "The user banks are not listed meanwhile.", "no change of the user banks"};
}  // namespace

CString stripPresetRegistryId(const CString& name) { return presetDisplayName(name); }

// The listeners keep a pointer back to this list so that their notifications can reach it.
CDynListPresets::CDynListPresets() {
    sharedListener.owner = this;
    userListener.owner = this;
}

CDynListPresets::~CDynListPresets() {
    // No notification may reach this object once its own parts start going.
    sharedListener.listenTo(nullptr, nullptr);
    userListener.listenTo(nullptr, nullptr);
}

void CDynListPresets::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventParamHandler(CString("activate-preset"), &onActivatePresetThunk);
    meta->addEventHandler(CString("shared-banks-update"), &onSharedBanksUpdateThunk);
    meta->addEventParamHandler(CString("show-stored-item-fault"), &onShowStoredItemFaultThunk);
}

// Depends on isGlobalData, so it picks the right store only after init has read "is-global-data".
CAppData* CDynListPresets::store() const { return isGlobalData ? getAppDataGlobal() : getAppDataLocal(); }

CErrorTrace* CDynListPresets::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    interfaceClient.bind(this, gEmptyString, gEmptyString, nullptr, CString("interface-client"));
    isCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    isGlobalData = getAttrBool("is-global-data");
    isMidSide = getAttrBool("is-mid-side");
    isSidechain = getAttrBool("is-sidechain");
    isShowBanks = getAttrBool("is-show-banks");
    return nullptr;
}

CErrorTrace* CDynListPresets::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // An empty "param-registry" listens to nothing and leaves listenId at -1. That empties lists 1
    // and 2 and makes onActivatePreset do nothing.
    const CString& registry = getAttrString("param-registry");
    if (!registry.isEmpty()) {
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) {
            client->listenRegistry(registry, this, listenId);
        } else {
            writeLogLinef("Preset list %s: no interface client '%s', the presets of '%s' stay unknown",
                          getFullName().narrowed().narrowText(),
                          interfaceClient.getTargetName().narrowed().narrowText(), registry.narrowed().narrowText());
        }
    }
    sharedItemName = getAttrString("store-name");
    if (!sharedItemName.isEmpty()) sharedListener.listenTo(store(), &sharedItemName);
    // The user item is read only for the flat list. In bank mode userItemName stays empty, so the
    // loads below skip it.
    if (!isShowBanks) {
        userItemName = getAttrString("store-name-user");
        if (!userItemName.isEmpty()) userListener.listenTo(store(), &userItemName);
    }
    // From disk: banks another process stored, or damaged, since this process last read them are found now,
    // when the editor opens.
    dropLogged(loadBanks(sharedItemName, sharedBanks, true));
    dropLogged(loadBanks(userItemName, userBanks, true));
    return nullptr;
}

void CDynListPresets::unlistenAll() {
    sharedListener.listenTo(nullptr, nullptr);
    if (!userItemName.isEmpty()) userListener.listenTo(nullptr, nullptr);
    // The registry is left only once: listenId is reset, so a second call sends nothing.
    if (listenId != -1) {
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->unlistenRegistry(listenId);
        listenId = -1;
    }
    CObject::unlistenAll();
}

// Both lists are re-read whichever item changed, with reread false, unlike the first read in
// initChilds.
CErrorTrace* CDynListPresets::onSharedBanksUpdate() {
    dropLogged(loadBanks(sharedItemName, sharedBanks, false));
    dropLogged(loadBanks(userItemName, userBanks, false));
    return nullptr;
}

// When readBankList returns false (empty name, no store), no update is fired. Otherwise the list
// refires. If damage was found, the damage record is returned and any fire error goes to the log;
// if not, the fire error is returned.
CErrorTrace* CDynListPresets::loadBanks(const CString& itemName, CAudioPresetBankArray& target, bool reread) {
    if (itemName.isEmpty()) return nullptr;
    CAppData* data = store();
    if (data == nullptr) return nullptr;
    CErrorTrace* damage = nullptr;
    if (!CStoredItemFault::readBankList(data, itemName, reread, target, &kListWords,
                                        [this](const CString& message) { tellStoredItemFault(message); }, damage))
        return nullptr;
    // Even a damaged item changed what the list shows: the viewers must not keep the old items.
    CErrorTrace* fired = fireListUpdated();
    if (damage != nullptr) {
        dropLogged(fired);
        return passErrorContext(damage, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return passErrorContext(fired, QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CDynListPresets::tellStoredItemFault(const CString& message) { CStoredItemFault::post(this, "Preset list", message); }

// Walks the parent chain to the nearest CView. When no view is above the list, the message is
// dropped.
CErrorTrace* CDynListPresets::onShowStoredItemFault(CEventParams* params) {
    if (params == nullptr) return nullptr;
    for (CObject* above = parent; above != nullptr; above = above->parent)
        if (auto* view = dynamic_cast<CView*>(above)) {
            view->openErrorPopup(params->getString("message"), gEmptyString, false);
            return nullptr;
        }
    return nullptr;
}

// The registry id is ignored. A factory update replaces only the factory names. Any other update
// replaces the session names and the current index that getActiveItem marks.
void CDynListPresets::onRegistryUpdate(bool factoryBank, const CString& /*registryId*/, const CStringArray& names,
                                       int32_t current) {
    if (factoryBank) {
        factoryNames = names;
    } else {
        sessionNames = names;
        currentIndex = current;
    }
    dropLogged(fireListUpdated());
}

// Only the session list (1) of the cascade marks an active item; the flat list and the bank lists
// mark none.
int32_t CDynListPresets::getActiveItem(int32_t listId) { return isShowBanks && listId == 1 ? currentIndex : -1; }

// For example, item 2 of list 0 (the first shared bank) opens list 3. Without banks, no item opens
// a sub-list.
int32_t CDynListPresets::getSubListId(int32_t parentListId, int32_t parentIndex) {
    if (parentListId == -1) return 0;
    if (parentListId == 0 && isShowBanks) return parentIndex + 1;
    return -1;
}

// The disabled flag is set at titles.count() before the add, which is the item's index in the
// whole list. This keeps the cache index right for presets after the separator.
void CDynListPresets::addBankPresets(const CAudioPresetBank& bank, int32_t listId, CStringArray& titles) {
    for (int32_t i = 0; i < bank.getCount(); ++i) {
        const CAudioPreset* preset = bank.getPreset(i);
        CString title = stripPresetRegistryId(preset->name);
        if (isCheckRoutingCompatibility && !CAudioPreset::isRoutingCompatible(preset->items, isMidSide, isSidechain)) {
            setItemDisabled(listId, titles.count(), true);
            title = CString("(n/a) ", title);
        }
        titles.add(title);
    }
}

void CDynListPresets::getListItems(int32_t listId, CStringArray& titles) {
    if (!isShowBanks) {
        // Only list 0 has items. Without shared banks the flat list is empty, even when user banks
        // exist.
        if (listId != 0 || sharedBanks.getCount() == 0) return;
        addBankPresets(*sharedBanks.getBank(0), listId, titles);
        // The separator and the user presets are added only when the first user bank has presets.
        if (!userItemName.isEmpty() && userBanks.getCount() > 0 && userBanks.getBank(0)->getCount() > 0) {
            titles.add(listSeparatorItem());
            addBankPresets(*userBanks.getBank(0), listId, titles);
        }
        return;
    }
    if (listId == 0) {
        titles.add("Session Bank");
        titles.add("Factory ROM");
        for (int32_t k = 0; k < sharedBanks.getCount(); ++k) titles.add(sharedBanks.getBank(k)->name);
    } else if (listId == 1 || listId == 2) {
        // Registry names are shown only while a registry is listened to.
        if (listenId == -1) return;
        const CStringArray& names = listId == 1 ? sessionNames : factoryNames;
        for (int32_t i = 0; i < names.count(); ++i) titles.add(stripPresetRegistryId(names[i]));
    } else if (listId >= 3 && listId - 3 < sharedBanks.getCount()) {
        addBankPresets(*sharedBanks.getBank(listId - 3), listId, titles);
    } else if (listId >= 3) {
        titles.clear();
        titles.add(CString("Invalid list identifier ", CString(listId)));
        setItemDisabled(listId, 0, true);
    }
}

// The viewer's "list-id" is the cascade list, so subtracting 1 gives the root item. List 1 becomes
// 0, the session bank (setCurrentProgram). List 2 becomes 1, the factory names. List 3 + k becomes
// 2 + k, shared bank k. Without banks, list stays -1 and the index counts across the flat list.
CErrorTrace* CDynListPresets::onActivatePreset(CEventParams* params) {
    if (listenId == -1 || params == nullptr) return nullptr;
    CAudioInterfaceClient* client = interfaceClient.resolve();
    if (client == nullptr) return nullptr;
    int32_t list = -1;
    if (isShowBanks) {
        CAttrValue* value = findAttrValue(*params, "list-id");
        // A list id that is not an int and does not convert leaves list at -1.
        if (value != nullptr && ((value->flags & CAttrValue::hasInt) != 0 || value->convertToInt()))
            list = value->getInt() - 1;
    }
    const int32_t index = params->getInt("index");
    if (list == 1) {
        client->activateFactoryPreset(listenId, index);
        return nullptr;
    }
    if (list == 0) {
        client->setCurrentProgram(listenId, index);
        return nullptr;
    }
    if (sharedBanks.getCount() == 0) return nullptr;
    const CAudioPreset* preset = nullptr;
    if (isShowBanks) {
        if (list >= 2) {
            if (const CAudioPresetBank* bank = sharedBanks.getBank(list - 2)) preset = bank->getPreset(index);
        }
    } else {
        const CAudioPresetBank* first = sharedBanks.getBank(0);
        // For example, with a first bank of 4 presets, indices 0..3 are its own, 4 is the
        // separator and 5 is the user bank's preset 0.
        if (index >= 0 && index < first->getCount()) {
            preset = first->getPreset(index);
        } else if (userBanks.getCount() > 0) {
            // The separator stands between the two banks.
            preset = userBanks.getBank(0)->getPreset(index - (first->getCount() + 1));
        }
    }
    if (preset != nullptr) (void)client->activatePreset(listenId, *preset, -1);
    return nullptr;
}

}  // namespace qel
