// CPresetManager ("ui:preset-manager"): the window in which the user manages the presets of one parameter
// registry. Two text views side by side: the bank list ("Session Bank", "Factory ROM", then the user banks)
// and the preset list of the selected bank. Session and factory presets live on the audio side and are
// reached through the interface client; the user banks live in one "alst" settings item ("store-name") that
// every instance shares. A window without a bank list works on the first stored bank only (colour presets),
// whichever bank that is when a gesture is carried out: it made none of its own while the item could not be
// read. Every message about the stored item names what it holds ("store-holds": "colour presets"; the user
// banks when absent, shown as "banks" unless "store-holds-shown" says otherwise).
//
// Every change of the user banks is made on this window's copy and stored whole; the store notifies all
// listeners of the item (this window included), which reload on the UI thread through
// "shared-banks-update". Before a change the item is read again from disk, so banks another process stored
// meanwhile are not overwritten. A gesture then acts on what the user selected, found again by what it is
// (CAudioPresetBankArray's ids, or its whole record in a list an older writer stored), not by its place in
// the list: when the selected bank or preset is gone, or cannot be told apart from another, nothing is
// changed, the user is told in the message window and the lists show what the disk holds. A reload keeps
// the selection on the bank and preset it was on, wherever they moved.
//
// A damaged item never costs a bank: the whole banks before the damage are shown, and as soon as a read finds
// the damage its bytes are kept as a new item "<store-name>-damaged" ("-damaged-2", ... when an earlier copy
// is there: no copy is ever replaced; a copy of the same bytes is not made twice) and the user is told then,
// once, with the copy's name (CStoredItemFault). When the copy cannot be made, no store replaces the item
// until it can. A file in the item's place that cannot be opened (no permission) is told when the window
// opens, with its path and the reason; the store never replaces it, so every change is refused with the same
// words. The "default-preset" item is treated the same way when a new default preset is stored over it: a
// damaged one is kept aside as "default-preset-damaged" (numbered as above), an unopenable one is not
// replaced, and the user is told unless a read told already.
//
// Between processes: a change holds the item's lock (CAppDataItemLock) from its re-read to its store and is
// written only under it. The lock is waited for briefly (kChangeLockTimeoutMs: the holder needs it only for
// one re-read and one store); when it cannot be had the change is refused with a message, so the editor never
// hangs behind another process; a lock file that cannot be made is told with its folder and the system's
// reason. A store of the banks or of the default preset that does not reach the disk (full disk, folder not
// writable, something in the way) is reported to the user with the file the store tried and the system's
// reason (a folder in the item's place by its path); the lists go back to what the disk holds.
//
// Captures ("preset-add", "preset-replace", saving or defaulting an audio-side preset, saving an audio-side
// bank) are two-step: the request remembers bank and preset at request time under its tag, and the answer
// ("registry-data", on the UI thread) finishes it. Every answered request is forgotten, also a failed one.
//
// Files (".cbf" bank files, ".cpf" preset files) are written through the safe write: a failure keeps the old
// file and shows "File write error." with the file and the system's reason.
//
// Set-up, store, refresh and selection: CPresetManager.cpp; bank events: CPresetManagerBanks.cpp; preset
// events: CPresetManagerPresets.cpp.
//
// Threads: UI thread only; the item listener runs on the storing thread and only posts an event.
#pragma once
#include <cstdint>
#include <map>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CTarget.h"
#include "UI/CAudioPresetBankArray.h"
#include "UI/CStoredItemFault.h"
#include "UI/Controls/CWinDrag.h"

namespace qel {

class CParamGroupSelector;
class CTextView;

class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener {
public:
    enum EButton : int32_t {
        kBankAdd,
        kBankDelete,
        kBankLoad,
        kBankSave,
        kPresetAdd,
        kPresetDelete,
        kPresetReplace,
        kPresetLoad,
        kPresetSave,
        kPresetActivate,
        kPresetSetDefault,
        kButtonCount
    };

    // What the user selected when a gesture began, to be found again after the re-read: the user bank and
    // preset indexes then (-1 none), the banks' generation then, and what that bank and preset were.
    struct CSelectionSnapshot {
        int64_t generation = -1;
        int32_t bank = -1;
        int32_t preset = -1;
        CStoredIdentity bankIdentity;
        CStoredIdentity presetIdentity;
    };

    struct CPendingRequest {
        bool isSavePresetFile = false;
        bool isSaveBankFile = false;
        bool isApplyToUserBank = false;
        bool isInsert = false;
        bool isReplace = false;
        bool isDefaultPreset = false;
        CString path;
        int32_t bankIndex = -1;
        // The bank and preset selected when the request was made.
        CSelectionSnapshot selection;
    };

    // How long a gesture waits for another process's hold of the stored banks.
    static constexpr int32_t kChangeLockTimeoutMs = 500;

    CPresetManager();
    ~CPresetManager() override;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void unlistenAll() override;

    // CParamInterfaceRegistryListener
    void onRegistryListen() override {}
    void onRegistryUpdate(bool factoryBank, const CString& id, const CStringArray& names, int32_t current) override;
    [[nodiscard]] CErrorTrace* onPresetData(uint32_t tag, CAudioPreset& preset) override;
    [[nodiscard]] CErrorTrace* onBankData(uint32_t tag, CAudioPresetBank& bank) override;

    QEL_EVENT_PARAM_HANDLER(CPresetManager, onBankAdd)
    QEL_EVENT_HANDLER(CPresetManager, onBankCanRename)
    QEL_EVENT_HANDLER(CPresetManager, onBankDelete)
    QEL_EVENT_HANDLER(CPresetManager, onBankLoad)
    QEL_EVENT_HANDLER(CPresetManager, onBankRename)
    QEL_EVENT_HANDLER(CPresetManager, onBankSave)
    QEL_EVENT_HANDLER(CPresetManager, onBankSort)
    QEL_EVENT_PARAM_HANDLER(CPresetManager, onPerformBankLoad)
    QEL_EVENT_PARAM_HANDLER(CPresetManager, onPerformBankSave)
    QEL_EVENT_PARAM_HANDLER(CPresetManager, onPerformPresetLoad)
    QEL_EVENT_PARAM_HANDLER(CPresetManager, onPerformPresetSave)
    QEL_EVENT_HANDLER(CPresetManager, onPresetActivate)
    QEL_EVENT_PARAM_HANDLER(CPresetManager, onPresetAdd)
    QEL_EVENT_HANDLER(CPresetManager, onPresetCanRename)
    QEL_EVENT_HANDLER(CPresetManager, onPresetDelete)
    QEL_EVENT_HANDLER(CPresetManager, onPresetLoad)
    QEL_EVENT_PARAM_HANDLER(CPresetManager, onPresetRename)
    QEL_EVENT_HANDLER(CPresetManager, onPresetReplace)
    QEL_EVENT_HANDLER(CPresetManager, onPresetSave)
    QEL_EVENT_HANDLER(CPresetManager, onPresetSetDefault)
    QEL_EVENT_HANDLER(CPresetManager, onPresetUpdate)
    QEL_EVENT_HANDLER(CPresetManager, onSharedBanksUpdate)
    QEL_EVENT_PARAM_HANDLER(CPresetManager, onShowStoredItemFault)

    // Reads the user banks from the item (from disk with `reread`); an absent or empty item keeps the banks.
    // A damaged item leaves the whole banks before the damage and returns the error.
    [[nodiscard]] CErrorTrace* loadSharedBanks(bool reread);
    // Stores the user banks whole (nothing when they cannot be serialised), after keeping a damaged item's
    // bytes as its backup. isStoreFailed tells whether the last store did not reach the disk.
    [[nodiscard]] CErrorTrace* storeSharedBanks();
    // Re-reads the item from disk before a change; banks another process stored are loaded (the selection
    // follows its bank and preset).
    void syncBeforeChange();
    // The lock of the stored banks for one change (nothing without a store name).
    CAppDataItemLock lockSharedBanks();
    // The user bank and preset at these indexes (-1: none needed) as they are now.
    CSelectionSnapshot snapshotSelection(int32_t bank, int32_t preset) const;
    // Starts a change under `lock`: re-reads the item and finds the snapshot's bank and preset again. False
    // (the user told, the lists showing the disk) when the lock is not held or what was selected is gone or
    // cannot be told apart; else bank and preset are their indexes now (-1 where the snapshot had none).
    bool beginChange(const CAppDataItemLock& lock, const CSelectionSnapshot& before, int32_t& bank, int32_t& preset);
    // Where the snapshot's bank and preset are now; false with the reason's message when they cannot be found.
    bool findSelection(const CSelectionSnapshot& before, int32_t& bank, int32_t& preset, CString& refusal) const;
    // After a store that did not reach the disk: the banks go back to what was last read or stored.
    void revertToLoadedBanks();
    [[nodiscard]] CErrorTrace* updateButtons();
    [[nodiscard]] CErrorTrace* restoreSelection();
    void storeSelection();
    [[nodiscard]] CErrorTrace* writeBankFile(const CString& path, const CByteBuffer& bytes);
    [[nodiscard]] CErrorTrace* writePresetFile(const CString& path, const CByteBuffer& bytes);
    void storeDefaultPreset(const CByteBuffer& bytes);
    // What the store holds ("user banks"), how the list shows it ("banks"), and the message of a store that
    // did not reach the disk, in those words (the file written and the system's reason).
    CString holds() const;
    CString shown() const;
    CString notSavedMessage() const;
    // The message of a change refused because the item's lock file could not be held (not because another
    // instance held it).
    CString lockRefusedMessage() const;
    // Shows what a read found wrong with a stored item (nothing for an empty message); while the window is
    // being set up, once it stands ("show-stored-item-fault" through the event bridge).
    void tellStoredItemFault(const CString& message);

    // Selected bank entry S (0 without a bank list) and preset entry P (-1 none, also while the list shows
    // its placeholder); the selected user bank (S - 2, 0 without a bank list).
    int32_t bankSelection() const;
    int32_t presetSelection() const;
    int32_t selectedUserBank() const;
    void fillBankPresetNames(int32_t index, CStringArray& names) const;
    // Selects an entry and refreshes the view's selection display.
    static void selectEntry(CTextView* list, int32_t index);
    // Runs one of the error pop-up commands, with `message` (when given) as its window's text ("title-message",
    // which the scheme's commands forward in place of their own words); only a failure of the command comes back.
    [[nodiscard]] CErrorTrace* runErrorCommand(const char* eventName, const CString& message = CString());
    CPendingRequest& newRequest(int32_t& tag);
    // "preset-add" and "preset-replace": asks the audio side for the current state.
    [[nodiscard]] CErrorTrace* requestCapture(bool insert, bool replace);
    // Asks the audio side for preset `index` of the session or factory bank, answered as `purpose` says.
    void requestListedPreset(const CPendingRequest& purpose, bool factoryBank, int32_t index);
    int32_t currentGroup();
    CAppData* store() const;

    std::map<int32_t, CPendingRequest> requests;
    CTextView* bankList = nullptr;
    CView* buttons[kButtonCount] = {};
    int32_t listenId = -1;
    int32_t currentProgram = -1;
    CStringArray factoryNames;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    bool isCheckRouting = false;
    bool isGlobalData = false;
    bool isMidSide = false;
    bool isSidechain = false;
    int32_t requestCounter = -1;
    bool isRenameNewBank = false;
    bool isStoreFailed = false;
    // The window's first read runs: messages wait until the window stands.
    bool isOpening = false;
    bool isRenameNewPreset = false;
    int32_t pendingPresetSelection = -1;
    CParamGroupSelector* groupSelector = nullptr;
    CString registryId;
    CTextView* presetList = nullptr;
    CAudioPresetBankArray userBanks;
    CSharedBanksListener listListener;
    CStringArray sessionNames;
    // The item's bytes as last read or stored, to notice a store by another process.
    CByteBuffer loadedBytes;
    // Counts the changes of the user banks in memory (loads and stores): a snapshot of the same generation
    // still indexes the same banks.
    int64_t banksGeneration = 0;
    // The bank entry a reload found the selected bank at, selected by the next refresh (-1: none).
    int32_t followBankEntry = -1;
    // A damaged item's bytes, kept until they are backed up by the next store.
    CByteBuffer damagedBytes;
    CString storeName;
    // The words of every message about the stored list ("store-holds", "store-holds-shown").
    CStoredListWords storeWords{"user banks", "banks"};
};

}  // namespace qel
