// CPluginControl ("ui:plugin-control"): the editor's invisible end of three whole-plug-in operations that the
// audio side carries out on its parameter registry ("param-registry", through "interface-client"):
//   - the default preset: the product store's "default-preset" item is read at start (from disk) and after
//     each change and sent as "set-default-preset", so the registry's default always equals the stored one
//     (every open editor of the process does this for its own instance);
//   - A/B compare: "on-ab" becomes "exchange-shadow-preset", "on-copy" "update-shadow-preset"; the UI side
//     keeps no A/B state of its own;
//   - "on-reset" becomes "activate-default-preset" (one "Master reset" undo step on the audio side).
// A "default-preset" item that a read finds damaged or unreadable is told to the user once, when it is found
// (CStoredItemFault: a damaged one is kept aside first and the copy named), in the error window of the view
// named by "message-view" (its "win-error-message-tag"), after the tree stands (through the event bridge).
// So is the stored list named by "stored-list" (the colour presets, which only windows opened later read).
// Then, at each open, the other settings of the three stores that do not open or are damaged (the shared
// settings, the file dialogs' folders, whose readers use their defaults without a word) are told the same way,
// each once in the process: also one whose store was refused since (it is logged then).
// Without registry listening (no "param-registry", or no interface client) every event is accepted and
// nothing is sent.
//
// Threads: everything on the UI thread except the store listener's handleUpdate, which runs on the writer's
// thread and only posts "default-preset-update" through the owner's event bridge.
#pragma once
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioPreset.h"
#include "Core/CAppData.h"
#include "Core/CTarget.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CPluginControl;

// Watches the store's "default-preset" item for its owner.
class CPluginControlDefPresetListener : public CAppDataListener<CPluginControl> {
public:
    // Leaves the store before this class's handleUpdate goes, as a write may notify on another thread.
    ~CPluginControlDefPresetListener() override { listenTo(nullptr, nullptr); }
    void handleUpdate(const CUpdateItem* item) override;
};

class CPluginControl : public CObject, public CParamInterfaceRegistryListener {
public:
    CPluginControl() = default;
    ~CPluginControl() override;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void unlistenAll() override;

    // Sends the held preset when one was loaded and the registry listening runs.
    virtual void sendDefaultPreset();
    QEL_EVENT_HANDLER(CPluginControl, onOnAb)
    QEL_EVENT_HANDLER(CPluginControl, onOnCopy)
    QEL_EVENT_HANDLER(CPluginControl, onOnReset)
    QEL_EVENT_HANDLER(CPluginControl, onDefaultPresetUpdate)
    QEL_EVENT_PARAM_HANDLER(CPluginControl, onShowStoredItemFault)
    QEL_EVENT_HANDLER(CPluginControl, onTellSettingsFaults)

    static void registerEvents(CClassMeta* meta);

    // Reloads the held preset from the store (from disk with fromDisk); an absent or unreadable item keeps
    // the one held.
    void loadDefaultPreset(bool fromDisk = false);
    // Reads the stored list that no reader of the editor reads at its opening ("stored-list": an item of the
    // product store, or of the maker-wide one with a leading "/"; "stored-list-holds" what it holds, "colour
    // presets") from disk, and tells what the read found wrong, as its own windows would.
    void checkStoredList();
    // Posts the message (nothing when empty) to be shown in the message view's error window.
    void tellStoredItemFault(const CString& message);

    // CParamInterfaceRegistryListener: the audio side gets the held default as soon as it is listened to.
    void onRegistryListen() override { sendDefaultPreset(); }

    int32_t listenId = -1;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    CPluginControlDefPresetListener listener;
    CAudioPreset* defaultPreset = nullptr;
    bool hasDefaultPreset = false;
};

}  // namespace qel
