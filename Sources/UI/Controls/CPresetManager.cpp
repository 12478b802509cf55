/*
 * The manager fills the bank list with "Session Bank" and "Factory ROM", which the registry feeds,
 * followed by the user banks read from an app-data store item. It fills the preset list from the
 * selected bank. initChilds finds the lists and buttons, routes list events to the handlers,
 * registers with the registry, loads the stored banks and restores the last selection. A change
 * takes lockSharedBanks, then beginChange (resync, and find the selection again by identity), then
 * storeSharedBanks, which writes the item or reverts to loadedBytes. banksGeneration counts every
 * replacement of userBanks, so a snapshot can tell whether its indexes still hold. onPresetUpdate
 * is the single refresh of lists and buttons.
 */
#include "UI/Controls/CPresetManager.h"

#include <cstring>

#include "Audio/CAudioParamIO.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CStoredItemFault.h"
#include "UI/CTextView.h"
#include "UI/CValueList.h"

namespace qel {

namespace {
// Refreshes run from listeners and stores have no caller to fail to: the record goes to the log.
void logManagerError(CErrorTrace* error) {
    // Accepts null, so any result can be passed straight in.
    if (error == nullptr) return;
    logErrorTrace(error);
    // The trace is freed here and must not be used by the caller afterwards.
    freeErrorTrace(error);
}

const CStoredItemWords kSelectionWords = {"the preset manager's last selection", "The first entries are selected.",
                                          "The first entries are selected.", "no new selection"};
const char* const kSelectionItem = "preset-manager-selection";

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b) {
    // Sizes are compared first. At size zero no memcmp runs, so empty buffers compare equal.
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

// Whether a text view shows real entries (not its "no items" placeholder).
bool listHasEntries(const CTextView* list) {
    return list != nullptr && !list->isShowingNoItems && list->wrapper != nullptr &&
           list->wrapper->getParagraphCount() > 0;
}
}  // namespace

// The store listener calls back through this pointer.
CPresetManager::CPresetManager() { listListener.owner = this; }

CPresetManager::~CPresetManager() {
    // Listening stops before the members go.
    listListener.listenTo(nullptr, nullptr);
    interfaceClient.reset();
}

CObject* CPresetManager::create() { return createObject<CPresetManager>(); }

void CPresetManager::registerEvents(CClassMeta* meta) {
    CFrame::registerEvents(meta);
    meta->addEventParamHandler(CString("bank-add"), &onBankAddThunk);
    meta->addEventHandler(CString("bank-can-rename"), &onBankCanRenameThunk);
    meta->addEventHandler(CString("bank-delete"), &onBankDeleteThunk);
    meta->addEventHandler(CString("bank-load"), &onBankLoadThunk);
    meta->addEventHandler(CString("bank-rename"), &onBankRenameThunk);
    meta->addEventHandler(CString("bank-save"), &onBankSaveThunk);
    meta->addEventHandler(CString("bank-sort"), &onBankSortThunk);
    meta->addEventParamHandler(CString("perform-bank-load"), &onPerformBankLoadThunk);
    meta->addEventParamHandler(CString("perform-bank-save"), &onPerformBankSaveThunk);
    meta->addEventParamHandler(CString("perform-preset-load"), &onPerformPresetLoadThunk);
    meta->addEventParamHandler(CString("perform-preset-save"), &onPerformPresetSaveThunk);
    meta->addEventHandler(CString("preset-activate"), &onPresetActivateThunk);
    meta->addEventParamHandler(CString("preset-add"), &onPresetAddThunk);
    meta->addEventHandler(CString("preset-can-rename"), &onPresetCanRenameThunk);
    meta->addEventHandler(CString("preset-delete"), &onPresetDeleteThunk);
    meta->addEventHandler(CString("preset-load"), &onPresetLoadThunk);
    meta->addEventParamHandler(CString("preset-rename"), &onPresetRenameThunk);
    meta->addEventHandler(CString("preset-replace"), &onPresetReplaceThunk);
    meta->addEventHandler(CString("preset-save"), &onPresetSaveThunk);
    meta->addEventHandler(CString("preset-set-default"), &onPresetSetDefaultThunk);
    meta->addEventHandler(CString("preset-update"), &onPresetUpdateThunk);
    meta->addEventHandler(CString("shared-banks-update"), &onSharedBanksUpdateThunk);
    meta->addEventParamHandler(CString("show-stored-item-fault"), &onShowStoredItemFaultThunk);
}

// isGlobalData is read in init. Until then store() picks the local store.
CAppData* CPresetManager::store() const { return isGlobalData ? getAppDataGlobal() : getAppDataLocal(); }

CErrorTrace* CPresetManager::init() {
    if (CErrorTrace* error = CWinDrag::init()) return QEL_PASS_IN(error, this);
    isCheckRouting = getAttrBool("is-check-routing-compatibility");
    isMidSide = getAttrBool("is-mid-side");
    isSidechain = getAttrBool("is-sidechain");
    interfaceClient.bind(this, gEmptyString, gEmptyString, this, CString("interface-client"));
    interfaceClient.isRequired = true;
    if (CErrorTrace* error = findObjectByAttr(groupSelector, CString("group-selector"), false))
        return QEL_PASS_IN(error, this);
    isGlobalData = getAttrBool("is-global-data");
    // The manager's own on-* events are rerouted to its perform-* handlers.
    listenObject(getFullName(), CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(getFullName(), CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(getFullName(), CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(getFullName(), CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

CErrorTrace* CPresetManager::initChilds() {
    if (CErrorTrace* error = CView::initChilds()) return QEL_PASS_IN(error, this);
    // Paths are relative to this view. The bank list is optional, while a missing preset list
    // fails initChilds with an error.
    bankList = dynamic_cast<CTextView*>(findObject(CString(".") + getAttrString("bank-list-path")));
    presetList = dynamic_cast<CTextView*>(findObject(CString(".") + getAttrString("preset-list-path")));
    if (presetList == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CPresetManager_initChilds_NoPresetList No preset list view found."));
    const CString presetName = presetList->getFullName();
    listenObject(presetName, CString("selected-paragraph-changed"), CString("preset-update"));
    if (bankList != nullptr) {
        const CString bankName = bankList->getFullName();
        listenObject(bankName, CString("selected-paragraph-changed"), CString("preset-update"));
        listenObject(bankName, CString("paragraph-text-changed"), CString("bank-rename"));
    }
    listenObject(presetName, CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(presetName, CString("paragraph-text-changed"), CString("preset-rename"));

    static const char* const kBankButtons[] = {"add", "delete", "load", "save"};
    static const char* const kPresetButtons[] = {"add", "delete", "replace", "load", "save", "activate", "set-default"};
    const CString bankBase = CString(".") + getAttrString("bank-buttons-path") + CString(".");
    // Bank buttons take kBankAdd to kBankAdd + 3 in the order of kBankButtons, so that array must
    // follow the enum. A button not found stays null and is skipped by updateButtons.
    for (int32_t i = 0; i < 4; ++i)
        buttons[kBankAdd + i] = dynamic_cast<CView*>(findObject(bankBase + CString(kBankButtons[i])));
    const CString presetBase = CString(".") + getAttrString("preset-buttons-path") + CString(".");
    // The same rule applies to the seven preset buttons from kPresetAdd.
    for (int32_t i = 0; i < 7; ++i)
        buttons[kPresetAdd + i] = dynamic_cast<CView*>(findObject(presetBase + CString(kPresetButtons[i])));

    const CString& registry = getAttrString("param-registry");
    if (!registry.isEmpty()) {
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) {
            // listenId is filled here. Session and factory names appear only while it is not -1.
            client->listenRegistry(registry, this, listenId);
        } else {
            writeLogLinef("Preset manager %s: no interface client '%s'", getFullName().narrowed().narrowText(),
                          interfaceClient.getTargetName().narrowed().narrowText());
        }
    }
    storeName = getAttrString("store-name");
    // What the store holds, in the words of every message about it (the user banks unless told otherwise).
    const CString holds = getAttrString("store-holds");
    if (!holds.isEmpty()) {
        const CString shown = getAttrString("store-holds-shown");
        // Kept in a local string so its c_str stays valid during the constructor call.
        const std::string holdsText = holds.narrowed().narrowText();
        storeWords = CStoredListWords(holdsText.c_str(),
                                      shown.isEmpty() ? holdsText.c_str() : shown.narrowed().narrowText());
    }
    // The store listener watches storeName, the member, so it must outlive the listening.
    if (!storeName.isEmpty()) listListener.listenTo(store(), &storeName);
    // What the first read finds wrong is told once the window stands.
    isOpening = true;
    // Load faults are only logged here, so the window opens with whatever could be read.
    logManagerError(loadSharedBanks(true));
    CErrorTrace* error = runEvent(CString("preset-update"));
    // The selection is restored only with a bank list, and only when the refresh succeeded.
    if (error == nullptr && bankList != nullptr) error = restoreSelection();
    // Cleared before returning, errors included, so later faults show at once.
    isOpening = false;
    return QEL_PASS_IN(error, this);
}

void CPresetManager::unlistenAll() {
    // The selection is saved while both lists are still there, before any listener goes.
    if (bankList != nullptr && presetList != nullptr) storeSelection();
    listListener.listenTo(nullptr, nullptr);
    if (listenId != -1) {
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->unlistenRegistry(listenId);
        // Reset, so a second unlistenAll does not unregister again.
        listenId = -1;
    }
    CObject::unlistenAll();
}

// --- Stored user banks ---

CErrorTrace* CPresetManager::loadSharedBanks(bool reread) {
    if (storeName.isEmpty()) return nullptr;
    CAppData* data = store();
    if (data == nullptr) return nullptr;
    CByteBuffer bytes;
    const CAppData::EReadResult result = data->readItem(storeName, bytes, kAppDataTagList, reread);
    // A damaged or unreadable item is told, but the bytes that came back are still used below.
    if (result == CAppData::EReadResult::damaged || result == CAppData::EReadResult::unreadable)
        tellStoredItemFault(
            CStoredItemFault::describeRead(data, storeName, kAppDataTagList, result, nullptr, storeWords.item()));
    // An empty read leaves the current banks untouched.
    if (bytes.size() == 0) return nullptr;
    // The selection follows its bank and preset, wherever the new banks put them.
    const CSelectionSnapshot selected = snapshotSelection(selectedUserBank(), presetSelection());
    // Read aside: the banks in use are replaced only by what could be read whole.
    CAudioPresetBankArray scratch;
    CMemoryReader reader(bytes.data(), bytes.size());
    CErrorTrace* damage = scratch.readList(reader);
    userBanks.swap(scratch);
    // Every earlier snapshot now has to be located by identity.
    ++banksGeneration;
    // syncBeforeChange compares disk contents with these bytes, and revertToLoadedBanks rebuilds
    // the banks from them.
    loadedBytes = bytes;
    // Set again just below, but only when keeping the damaged copy aside fails.
    damagedBytes.setSize(0);
    if (damage != nullptr) {
        // Kept aside now, so the user is told of a copy that exists; when it cannot be made, the next store
        // tries again before it may replace the item (the banks after the damage are in there).
        CString keptAs;
        if (!data->keepDamagedContent(storeName, bytes, kAppDataTagList, &keptAs)) damagedBytes = bytes;
        tellStoredItemFault(
            CStoredItemFault::describeRead(data, storeName, kAppDataTagList, result, &bytes, storeWords.item()));
    }
    int32_t bank = -1, preset = -1;
    CString refusal;
    if (bankList != nullptr && selected.bank >= 0 && findSelection(selected, bank, preset, refusal)) {
        // The two fixed entries come first, so user bank 0 is list entry 2.
        followBankEntry = bank + 2;
        if (preset >= 0) pendingPresetSelection = preset;
    }
    CErrorTrace* refresh = runEvent(CString("preset-update"));
    // The damage trace is returned in preference to a refresh error, which is then only logged.
    if (damage != nullptr) {
        logManagerError(refresh);
        return QEL_PASS_IN(damage, this);
    }
    return QEL_PASS_IN(refresh, this);
}

CErrorTrace* CPresetManager::storeSharedBanks() {
    // Each attempt starts clear. Only revertToLoadedBanks sets the flag.
    isStoreFailed = false;
    if (storeName.isEmpty()) return nullptr;
    CAppData* data = store();
    if (data == nullptr) return nullptr;
    // Banks and presets stored for the first time get their ids now, so that every window can find them.
    userBanks.assignMissingIds();
    // Counted as a replacement, so selections taken before it are looked up by identity.
    ++banksGeneration;
    CWriteSeqBuffer out;
    if (CErrorTrace* error = userBanks.writeList(out)) {
        // A half-written list would cost every bank after the failure: the item stays as it is.
        logManagerError(QEL_PASS_IN(error, this));
        return nullptr;
    }
    CByteBuffer bytes;
    out.getData(bytes);
    // A damaged copy that could not be kept at load time must be kept now, before the item is
    // overwritten.
    if (damagedBytes.size() > 0) {
        // A new copy every time: a bank that only an earlier damaged copy holds is never written over.
        CString keptAs;
        if (!data->keepDamagedContent(storeName, damagedBytes, kAppDataTagList, &keptAs)) {
            // The damaged item stays as it is until its bytes can be kept.
            revertToLoadedBanks();
            openErrorPopup(storeWords.subject() + CString(" could not be saved: the damaged stored ") + shown() +
                               CString(" could not be kept aside. The last change was not made."),
                           gEmptyString, false);
            return nullptr;
        }
        // Cleared only once the copy exists.
        damagedBytes.setSize(0);
        // The popup shows only when claimFaultReport returns true.
        if (data->claimFaultReport(storeName, CString("damaged: ") + keptAs))
            openErrorPopup(CString("The stored ") + holds() + CString(" were damaged. The ") + shown() +
                               CString(" that could be read are kept; the damaged data was saved as \"") + keptAs +
                               CString("\"."),
                           gEmptyString, false);
    }
    CString keptAs;
    // On a failed write the banks revert. The message then comes from the refused-store text, else
    // a folder in the file's place, else the generic text, in that order.
    if (!data->writeItem(storeName, bytes, this, kAppDataTagList, &keptAs)) {
        revertToLoadedBanks();
        CString folderPath;
        const CString refused = CStoredItemFault::describeRefusedStore(data, storeName);
        if (!refused.isEmpty())
            openErrorPopup(storeWords.subject() + CString(" could not be saved:\n") + refused +
                               CString("\nThe last change was not made."),
                           gEmptyString, false);
        else if (data->isFolderInPlaceOf(storeName, &folderPath))
            openErrorPopup(storeWords.subject() + CString(" could not be saved: \"") + folderPath +
                               CString("\" is a folder, where the file of the stored ") + shown() +
                               CString(" belongs. The last change was not made."),
                           gEmptyString, false);
        else
            openErrorPopup(notSavedMessage(), gEmptyString, false);
        // Told now: not again at the editor's next opening.
        CStoredItemFault::claimRefusedWrite(data, storeName);
        return nullptr;
    }
    // Updated only after a successful write, so a revert always returns to what the disk last
    // held.
    loadedBytes = bytes;
    // keptAs is filled by writeItem when it kept the previous content aside.
    if (!keptAs.isEmpty() && data->claimFaultReport(storeName, CString("damaged: ") + keptAs))
        openErrorPopup(CString("The stored ") + holds() + CString(" could not be read. They were kept as \"") +
                           keptAs + CString("\" before the ") + shown() + CString(" were saved again."),
                       gEmptyString, false);
    return nullptr;
}

CString CPresetManager::holds() const { return CString(storeWords.holds.c_str()); }

CString CPresetManager::shown() const { return CString(storeWords.shown.c_str()); }

CString CPresetManager::notSavedMessage() const {
    const CString written = CStoredItemFault::describeRefusedWrite(store(), storeName);
    // For example, "<subject> could not be saved. The last change was not made.", with the write's
    // reason inserted when there is one.
    if (written.isEmpty()) return storeWords.subject() + CString(" could not be saved. The last change was not made.");
    return storeWords.subject() + CString(" could not be saved:\n") + written + CString("\nThe last change was not made.");
}

CString CPresetManager::lockRefusedMessage() const {
    CString place, reason;
    // Checked in order: a write place that takes no new file, then a recorded write failure, then
    // the generic lock-file text.
    if (store() != nullptr && !store()->probeWritePlace(storeName, &place, &reason))
        return storeWords.subject() + CString(" could not be saved:\n\"") + place + CString("\"\ntakes no new file (") +
               reason + CString(").\nThe last change was not made.");
    // The lock file itself did not open (its own mode, say): the store kept its path and the reason.
    if (store() != nullptr && store()->getWriteFailure(storeName)) return notSavedMessage();
    return storeWords.subject() + CString(" could not be saved: their lock file, which keeps the changes of other "
                                          "instances of the plug-in apart, could not be opened. The last change "
                                          "was not made.");
}

void CPresetManager::revertToLoadedBanks() {
    // With no loadedBytes the banks become empty.
    isStoreFailed = true;
    CAudioPresetBankArray scratch;
    // Read faults while rebuilding are only logged: the result is whatever readList restored.
    if (loadedBytes.size() > 0) {
        CMemoryReader reader(loadedBytes.data(), loadedBytes.size());
        logManagerError(scratch.readList(reader));
    }
    userBanks.swap(scratch);
    ++banksGeneration;
    logManagerError(runEvent(CString("preset-update")));
}

CAppDataItemLock CPresetManager::lockSharedBanks() {
    // Without a store name the lock gets a null store.
    return CAppDataItemLock(storeName.isEmpty() ? nullptr : store(), storeName, kChangeLockTimeoutMs);
}

void CPresetManager::syncBeforeChange() {
    if (storeName.isEmpty() || store() == nullptr) return;
    CByteBuffer bytes;
    // Read from disk each time. Equal bytes mean no other instance changed the item, and no reload
    // happens.
    store()->readItem(storeName, bytes, kAppDataTagList, true);
    if (bytes.size() == 0 || sameBytes(bytes, loadedBytes)) return;
    logManagerError(loadSharedBanks(false));
}

CPresetManager::CSelectionSnapshot CPresetManager::snapshotSelection(int32_t bank, int32_t preset) const {
    CSelectionSnapshot snapshot;
    // The generation is recorded even when no bank is found. Indexes and identities are filled
    // only for a bank, and a preset, that exist.
    snapshot.generation = banksGeneration;
    const CAudioPresetBank* found = userBanks.getBank(bank);
    if (found == nullptr) return snapshot;
    snapshot.bank = bank;
    snapshot.bankIdentity = CAudioPresetBankArray::identityOf(*found);
    if (const CAudioPreset* p = found->getPreset(preset)) {
        snapshot.preset = preset;
        snapshot.presetIdentity = CAudioPresetBankArray::identityOf(*p);
    }
    return snapshot;
}

namespace {
// Why a gesture is refused when its bank or preset ("bank", "preset") is not found again.
CString refusalText(EStoredFind result, const char* item) {
    const CString what(item);
    // gone means the item is absent, and any other result means it matches more than one entry.
    if (result == EStoredFind::gone)
        return CString("The selected ") + what +
               CString(" was changed or removed by another instance of the plug-in. Nothing was changed.");
    return CString("The selected ") + what + CString(" can no longer be told apart from another ") + what +
           CString(" after a change by another instance of the plug-in. Nothing was changed; please select it again.");
}
}  // namespace

bool CPresetManager::findSelection(const CSelectionSnapshot& before, int32_t& bank, int32_t& preset,
                                   CString& refusal) const {
    bank = before.bank;
    preset = before.preset;
    // Nothing moved since the snapshot: its indexes still name what the user selected (twins included).
    if (before.bank < 0 || before.generation == banksGeneration) return true;
    if (bankList == nullptr) {
        // Without a bank list the user chose no bank: the window works on the first stored one, whichever it is.
        bank = userBanks.getCount() > 0 ? 0 : -1;
        if (bank < 0) {
            preset = -1;
            if (before.preset < 0) return true;
            refusal = refusalText(EStoredFind::gone, "preset");
            return false;
        }
    } else {
        // Found by identity, and bank receives its new index.
        const EStoredFind foundBank = userBanks.findBank(before.bankIdentity, bank);
        if (foundBank != EStoredFind::found) {
            refusal = refusalText(foundBank, "bank");
            return false;
        }
    }
    if (before.preset < 0) return true;
    // The preset is looked up inside the bank at its new index.
    const EStoredFind foundPreset =
        CAudioPresetBankArray::findPreset(*userBanks.getBank(bank), before.presetIdentity, preset);
    if (foundPreset != EStoredFind::found) {
        refusal = refusalText(foundPreset, "preset");
        return false;
    }
    return true;
}

bool CPresetManager::beginChange(const CAppDataItemLock& lock, const CSelectionSnapshot& before, int32_t& bank,
                                 int32_t& preset) {
    bank = before.bank;
    preset = before.preset;
    // Without a store there is nothing to resync or lock, and the snapshot indexes are used.
    if (storeName.isEmpty() || store() == nullptr) return true;
    // Without the lock another process may be storing this moment: show what the disk holds and refuse.
    if (!lock.isHeld()) {
        // Resynced even when refusing, so the lists show what the disk holds.
        syncBeforeChange();
        openErrorPopup(lock.isBusy() ? storeWords.subject() +
                                           CString(" are being changed by another instance of the plug-in. Nothing "
                                                   "was changed; please try again.")
                                     : lockRefusedMessage(),
                       gEmptyString, false);
        // Told now: a lock file that did not open is not told again at the editor's next opening.
        CStoredItemFault::claimRefusedWrite(store(), storeName);
        return false;
    }
    syncBeforeChange();
    CString refusal;
    // On success, bank and preset hold the relocated indexes for the caller to change.
    if (findSelection(before, bank, preset, refusal)) return true;
    // Nothing the user did not choose stays selected: without its bank the list goes back to its first entry.
    int32_t stillThere = -1;
    // When the bank is gone, the list goes back to entry 0. A bank that still exists but whose
    // preset is lost stays selected.
    if (bankList != nullptr && userBanks.findBank(before.bankIdentity, stillThere) != EStoredFind::found)
        followBankEntry = 0;
    pendingPresetSelection = -1;
    logManagerError(runEvent(CString("preset-update")));
    openErrorPopup(refusal, gEmptyString, false);
    return false;
}

void CPresetManager::tellStoredItemFault(const CString& message) {
    if (message.isEmpty()) return;
    // During opening the message is posted rather than shown at once.
    if (!isOpening) {
        openErrorPopup(message, gEmptyString, false);
        return;
    }
    CStoredItemFault::post(this, nullptr, message);
}

CErrorTrace* CPresetManager::onShowStoredItemFault(CEventParams* params) {
    // The text comes from the event's "message" parameter.
    if (params != nullptr) openErrorPopup(params->getString("message"), gEmptyString, false);
    return nullptr;
}

CErrorTrace* CPresetManager::onSharedBanksUpdate() {
    // Run by the store listener: other instances' stores are reloaded without a forced reread.
    logManagerError(loadSharedBanks(false));
    return nullptr;
}

// --- Registry ---

void CPresetManager::onRegistryUpdate(bool factoryBank, const CString& id, const CStringArray& names, int32_t current) {
    registryId = id;
    // Factory updates replace only the factory names. Session updates also carry the current
    // program.
    if (factoryBank) {
        factoryNames = names;
    } else {
        sessionNames = names;
        currentProgram = current;
    }
    logManagerError(runEvent(CString("preset-update")));
}

CPresetManager::CPendingRequest& CPresetManager::newRequest(int32_t& tag) {
    // Tags start at 1 and only grow. The slot is reset in case it already held a request.
    tag = ++requestCounter;
    CPendingRequest& request = requests[tag];
    request = CPendingRequest();
    return request;
}

// Without a group selector the group is -1.
int32_t CPresetManager::currentGroup() { return groupSelector != nullptr ? groupSelector->getGroup() : -1; }

// --- Selection and refresh ---

int32_t CPresetManager::bankSelection() const {
    // Without a bank list the window always works on user bank 0. With one, -1 means the list has
    // no wrapper.
    if (bankList == nullptr) return 0;
    return bankList->wrapper != nullptr ? bankList->wrapper->selectedParagraph : -1;
}

int32_t CPresetManager::presetSelection() const {
    if (!listHasEntries(presetList)) return -1;
    return presetList->wrapper->selectedParagraph;
}

// For example, entry 3 is user bank 1. Entries 0 and 1 give -2 and -1, which no user bank matches.
int32_t CPresetManager::selectedUserBank() const { return bankList == nullptr ? 0 : bankSelection() - 2; }

void CPresetManager::selectEntry(CTextView* list, int32_t index) {
    if (list == nullptr || list->wrapper == nullptr) return;
    // The wrapper is updated first, so the paragraph to select exists after a setValues.
    list->wrapper->update();
    list->wrapper->setSelectedParagraph(index);
    list->updateMarkRects();
    list->invalidate();
}

void CPresetManager::fillBankPresetNames(int32_t index, CStringArray& names) const {
    const CAudioPresetBank* bank = userBanks.getBank(index);
    if (bank == nullptr) return;
    for (int32_t i = 0; i < bank->getCount(); ++i) {
        const CAudioPreset* preset = bank->getPreset(i);
        const CString display = presetDisplayName(preset->name);
        // Presets that do not fit the plug-in's routing stay listed, marked with a prefix.
        if (isCheckRouting && !CAudioPreset::isRoutingCompatible(preset->items, isMidSide, isSidechain))
            names.add(CString("[N/A](n/a) ") + display);
        else
            names.add(display);
    }
}

CErrorTrace* CPresetManager::onPresetUpdate() {
    if (presetList == nullptr) return nullptr;
    CValueList* presetValues = presetList->valueListTarget.resolve();
    if (presetValues == nullptr) return nullptr;
    // The active mark is cleared and set again only for the session bank.
    presetList->wrapper->setActiveParagraph(-1);
    CStringArray names;
    bool markCurrent = false;
    CValueList* bankValues = bankList != nullptr ? bankList->valueListTarget.resolve() : nullptr;
    if (bankValues != nullptr) {
        CStringArray banks;
        // These two fixed entries are why user banks sit at entry index plus 2.
        banks.add("Session Bank");
        banks.add("Factory ROM");
        for (int32_t i = 0; i < userBanks.getCount(); ++i) banks.add(userBanks.getBank(i)->name);
        if (CErrorTrace* error = bankValues->setValues(banks)) return QEL_PASS_IN(error, this);
        // Followed once, then cleared.
        if (followBankEntry >= 0) {
            selectEntry(bankList, followBankEntry);
            followBankEntry = -1;
        }
        if (CErrorTrace* error = bankList->validateSelection(false)) return QEL_PASS_IN(error, this);
        const int32_t b = bankSelection();
        if (b >= 2) {
            fillBankPresetNames(b - 2, names);
        } else if ((b == 0 || b == 1) && listenId != -1) {
            const CStringArray& full = b == 1 ? factoryNames : sessionNames;
            for (int32_t i = 0; i < full.count(); ++i) names.add(presetDisplayName(full[i]));
            markCurrent = b == 0;
        }
    } else {
        // Without a bank list the first user bank is shown.
        fillBankPresetNames(0, names);
    }
    if (CErrorTrace* error = presetValues->setValues(names)) return QEL_PASS_IN(error, this);
    if (CErrorTrace* error = presetList->validateSelection(false)) return QEL_PASS_IN(error, this);
    if (markCurrent) presetList->wrapper->setActiveParagraph(currentProgram);
    // An empty list keeps the pending selection for a later refresh. For example, pending 5 with 3
    // names is dropped without selecting.
    if (pendingPresetSelection >= 0 && names.count() > 0) {
        if (pendingPresetSelection < names.count()) selectEntry(presetList, pendingPresetSelection);
        pendingPresetSelection = -1;
    }
    if (CErrorTrace* error = updateButtons()) return QEL_PASS_IN(error, this);
    // Both rename flags apply once, opening editing on the entry selected by this refresh.
    if (isRenameNewBank) {
        isRenameNewBank = false;
        if (bankList != nullptr)
            if (CErrorTrace* error = bankList->setEditedParagraph(bankSelection(), true))
                return QEL_PASS_IN(error, this);
    }
    if (isRenameNewPreset) {
        isRenameNewPreset = false;
        if (CErrorTrace* error = presetList->setEditedParagraph(presetList->wrapper->selectedParagraph, true))
            return QEL_PASS_IN(error, this);
    }
    return nullptr;
}

CErrorTrace* CPresetManager::updateButtons() {
    const int32_t b = bankSelection();
    const bool userBank = bankList == nullptr || b >= 2;
    const int32_t p =
        presetList != nullptr && presetList->wrapper != nullptr ? presetList->wrapper->selectedParagraph : -1;
    const bool hasEntries = listHasEntries(presetList);
    const bool presetSelected = p != -1 && hasEntries;
    // True when the selection differs from the active paragraph, which only the session bank sets.
    const bool notCurrent = p != (presetList != nullptr ? presetList->wrapper->activeParagraph : -1);
    bool disabled[kButtonCount] = {};
    disabled[kBankDelete] = !userBank;
    disabled[kPresetAdd] = !userBank;
    disabled[kPresetDelete] = !(userBank && presetSelected);
    disabled[kPresetReplace] = !(userBank && presetSelected);
    // In the factory bank (b 1) loading is always disabled. In the session bank (b 0) it is
    // enabled only when the selected preset is the current program.
    disabled[kPresetLoad] =
        (!userBank && (b == 1 || !presetSelected)) || ((b == 0 || bankList == nullptr) && notCurrent);
    disabled[kPresetSave] = !presetSelected;
    disabled[kPresetActivate] = !presetSelected;
    disabled[kPresetSetDefault] = !presetSelected;
    for (int32_t i = 0; i < kButtonCount; ++i)
        if (buttons[i] != nullptr) logManagerError(buttons[i]->setDisabled(disabled[i]));
    // Sorting is hidden without real entries, in a fixed bank, or with fewer than two presets.
    const bool hidden = !hasEntries || (bankList != nullptr && b < 2) || presetList->wrapper->getParagraphCount() < 2;
    return QEL_PASS_IN(setAttrInt(CString("is-sort-button-hidden"), hidden ? 1 : 0, true), this);
}

CErrorTrace* CPresetManager::restoreSelection() {
    CAppData* data = getAppDataLocal();
    if (data != nullptr) {
        // From disk, so that what is wrong with it is told when the window opens.
        CByteBuffer stored;
        const CString item(kSelectionItem);
        // This read is only for reporting faults. The value itself is read just below.
        const CAppData::EReadResult result = data->readItem(item, stored, kAppDataTagString, true);
        if (result == CAppData::EReadResult::damaged || result == CAppData::EReadResult::unreadable)
            tellStoredItemFault(
                CStoredItemFault::describeRead(data, item, kAppDataTagString, result, nullptr, kSelectionWords));
    }
    const CString text = CAppData::readString(data, CString(kSelectionItem), CString());
    CStringArray parts;
    // Stored as "bank preset". For example, "3 1" selects list entry 3 and then preset 1.
    text.split(parts, ' ', true, true);
    if (parts.count() != 2) return nullptr;
    const int32_t bank = parts[0].toInt(0);
    const int32_t preset = parts[1].toInt(0);
    const int32_t entries = listHasEntries(bankList) ? bankList->wrapper->getParagraphCount() : 0;
    // The bank must be a current list entry. The preset's upper bound is checked in onPresetUpdate
    // against the names it fills.
    if (bank < 0 || bank >= entries || preset < 0) return nullptr;
    selectEntry(bankList, bank);
    pendingPresetSelection = preset;
    return QEL_PASS_IN(runEvent(CString("preset-update")), this);
}

// Stored as the window closes: a refused store is logged, and told, as the window positions are, when the
// editor next opens.
void CPresetManager::storeSelection() {
    // Saved as list indexes, the two fixed entries included, and restoreSelection reads them back
    // the same way.
    const int32_t bank = bankList->wrapper != nullptr ? bankList->wrapper->selectedParagraph : -1;
    const int32_t preset = presetList->wrapper != nullptr ? presetList->wrapper->selectedParagraph : -1;
    CAppData::writeString(getAppDataLocal(), CString(kSelectionItem),
                          CString(bank) + CString(" ") + CString(preset), this);
}

CErrorTrace* CPresetManager::runErrorCommand(const char* eventName, const CString& message) {
    // An empty message runs the command with no parameters, so the scheme uses its own words.
    if (message.isEmpty()) return QEL_PASS_IN(runCommand(CString(eventName), nullptr), this);
    // The scheme's command forwards it in place of its own words.
    CEventParams params;
    params.getOrAdd(CString("title-message"))->value.setString(message);
    return QEL_PASS_IN(runCommand(CString(eventName), &params), this);
}

}  // namespace qel
