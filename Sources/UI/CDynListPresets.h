// CDynListPresets ("ui:dynlist-presets"): the dynamic list through which the editor offers the plug-in's
// presets and activates the one the user picks. Its sources: the registry on the audio side (names of the
// "Session Bank" with the current program and of the "Factory ROM", pushed as registry updates through the
// interface client), and user banks kept as "alst" application data items ("store-name" the shared banks,
// "store-name-user" a second list used only without banks).
//
// With "is-show-banks" the list is a cascade: list 0 holds "Session Bank", "Factory ROM" and the shared
// banks' names, item i of list 0 opens list i + 1 (1 the session names, 2 the factory names, 3 + k the
// presets of shared bank k; any other id shows one disabled "Invalid list identifier N"). Without banks it is
// one flat list 0: the first shared bank's presets, then after a separator the first user bank's. "activate-
// preset" ("list-id", "index") sends the matching request; "(n/a) " marks presets whose routing does not fit
// when "is-check-routing-compatibility" is set.
//
// Threads: everything on the UI thread. The data listeners run on whichever thread wrote the item and only
// post "shared-banks-update" through the owner's event bridge; the banks are re-read on the UI thread.
// Without an interface client nothing is listened to or sent (one log line says so).
//
// A bank item that a read finds damaged or unreadable is told to the user when it is found, once in the
// process (CStoredItemFault: a damaged one is kept aside first and the copy named), in the error window of the
// nearest view above the list (its "win-error-message-tag"), after the tree stands (through the event bridge).
#pragma once
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppData.h"
#include "Core/CTarget.h"
#include "Core/CUpdateNotifier.h"
#include "UI/CAudioPresetBankArray.h"
#include "UI/CDynList.h"

namespace qel {

class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener {
public:
    CDynListPresets();
    ~CDynListPresets() override;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void unlistenAll() override;
    QEL_EVENT_PARAM_HANDLER(CDynListPresets, onActivatePreset)
    QEL_EVENT_HANDLER(CDynListPresets, onSharedBanksUpdate)
    QEL_EVENT_PARAM_HANDLER(CDynListPresets, onShowStoredItemFault)
    // Posts the message (nothing when empty) to be shown by the nearest view above the list.
    void tellStoredItemFault(const CString& message);

    static void registerEvents(CClassMeta* meta);

    // CParamInterfaceRegistryListener
    void onRegistryListen() override {}
    void onRegistryUpdate(bool factoryBank, const CString& registryId, const CStringArray& names,
                          int32_t current) override;

    // CDynList
    int32_t getActiveItem(int32_t listId) override;
    int32_t getSubListId(int32_t parentListId, int32_t parentIndex) override;
    void getListItems(int32_t listId, CStringArray& titles) override;

    // Re-reads a bank list item into `target` (nothing for an empty name or an absent item) and fires the
    // update. A damaged item keeps the whole banks before the damage and returns the error.
    [[nodiscard]] CErrorTrace* loadBanks(const CString& itemName, CAudioPresetBankArray& target, bool reread);

    int32_t listenId = -1;
    int32_t currentIndex = -1;
    CStringArray factoryNames;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    bool isCheckRoutingCompatibility = false;
    bool isGlobalData = false;
    bool isMidSide = false;
    bool isSidechain = false;
    bool isShowBanks = false;
    CStringArray sessionNames;
    CAudioPresetBankArray sharedBanks;
    CAudioPresetBankArray userBanks;
    CSharedBanksListener sharedListener;
    CSharedBanksListener userListener;
    CString sharedItemName;
    CString userItemName;

private:
    CAppData* store() const;
    void addBankPresets(const CAudioPresetBank& bank, int32_t listId, CStringArray& titles);
};

// A preset name without the id of the registry that made it: the text after the first ':', or the whole name.
CString stripPresetRegistryId(const CString& name);

}  // namespace qel
