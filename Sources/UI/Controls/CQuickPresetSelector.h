// CQuickPresetSelector ("ui:quick-preset-selector"): a button offering a small preset library in its own
// pop-up. The library is the first bank of two bank list items ("store-name" the factory list,
// "store-name-user" the user's); choosing a preset sends it whole to the registry ("param-registry") through
// the interface client, and the button shows the text of its title parameter (".ui-param-title"), or
// "forced-title" while that text matches the wildcard "forced-title-filter". Stepping walks the factory and
// user names as one list, wrapping at both ends. "load-preset" and "save-preset" open file dialogs for single
// preset files ("preset-file-ext", "preset-file-descr", starting folder item "preset-file-defpath"); a save
// asks the audio side for the current values and writes them when the answer arrives.
//
// The pop-up's list 0: factory names, then, when there are user names, the separator and the user names.
// A choice carries "selected-list" ("preset-list" or "preset-list-user") and "selected-index".
//
// With "store-holds-user" (what the user's list holds: "colour presets") a user list that a read finds damaged
// or unreadable is told in those words, once in the process (CStoredItemFault), after the window stands.
//
// Files are written through the safe write (the old file survives a failure, which is shown to the user as
// "File write error." with the file and the system's reason). A preset file that cannot be read (missing,
// damaged, another kind of block) or that the audio side refuses is shown to the user too. Every answered save
// request is forgotten, also a failed one; without a registry listen no request is made.
//
// Threads: UI thread. The item listeners may run on any thread and only post "shared-banks-update".
#pragma once
#include <cstdint>
#include <map>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppData.h"
#include "Core/CTarget.h"
#include "Core/CUpdateNotifier.h"
#include "UI/CAudioPresetBankArray.h"
#include "UI/CDynList.h"
#include "UI/Controls/CButton.h"

namespace qel {

class CQuickPresetSelector : public CButton, public CDynList, public CParamInterfaceRegistryListener {
public:
    CQuickPresetSelector();
    ~CQuickPresetSelector() override;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void unlistenAll() override;
    QEL_ATTR_HANDLER(CQuickPresetSelector, attrForcedTitle)
    QEL_ATTR_HANDLER(CQuickPresetSelector, attrForcedTitleFilter)
    QEL_EVENT_HANDLER(CQuickPresetSelector, onLoadPreset)
    QEL_EVENT_HANDLER(CQuickPresetSelector, onSavePreset)
    QEL_EVENT_PARAM_HANDLER(CQuickPresetSelector, onPerformLoadPreset)
    QEL_EVENT_PARAM_HANDLER(CQuickPresetSelector, onPerformSavePreset)
    QEL_EVENT_HANDLER(CQuickPresetSelector, onSharedBanksUpdate)
    QEL_EVENT_PARAM_HANDLER(CQuickPresetSelector, onShowStoredItemFault)
    [[nodiscard]] CErrorTrace* onPopupResult(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& info) override;
    [[nodiscard]] CErrorTrace* selectItem(int32_t step, bool combineChanges) override;

    // CParamInterfaceRegistryListener
    void onRegistryListen() override {}
    [[nodiscard]] CErrorTrace* onPresetData(uint32_t tag, CAudioPreset& preset) override;

    // CDynList
    [[nodiscard]] CErrorTrace* getItemParams(int32_t listId, int32_t index, CStringMap& params) override;
    void getListItems(int32_t listId, CStringArray& titles) override;

    // Re-reads a bank list item into the factory or user banks and rebuilds the names; nothing for an empty
    // name or an absent item. A damaged item keeps the whole banks before the damage and returns the error.
    [[nodiscard]] CErrorTrace* loadBanks(const CString& itemName, bool user, bool reread);
    [[nodiscard]] CErrorTrace* updateTitle();
    // The title parameter when it is bound, else null.
    CUIParam* titleParam();

    std::map<int32_t, CString> saveRequests;  // request tag -> full path of the file to write
    int32_t listenId = -1;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    bool isGlobalData = false;
    int32_t requestCounter = 1;
    CStringArray factoryNames;
    CStringArray userNames;
    CAudioPresetBankArray factoryBanks;
    CAudioPresetBankArray userBanks;
    CSharedBanksListener factoryListener;
    CSharedBanksListener userListener;
    int32_t titleParamIndex = -1;
    int32_t stepPosition = -1;

private:
    CAppData* store() const;
    [[nodiscard]] CErrorTrace* rebuildPresetNames(bool user);
    [[nodiscard]] CErrorTrace* openPresetDialog(int32_t mode, const char* resultEvent);
    // The separator item of the pop-up's list 0 stands between the two name lists.
    CString factoryItemName;
    CString userItemName;
};

}  // namespace qel
