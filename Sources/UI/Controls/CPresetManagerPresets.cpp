// CPresetManager's preset events: activate, capture (add, insert, replace), rename, delete, default preset,
// preset files (".cpf": one "aprs" block).
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CMemoryReader.h"
#include "Core/CSafeFileWrite.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CFileDialog.h"
#include "UI/CStoredItemFault.h"
#include "UI/CTextView.h"
#include "UI/Controls/CPresetManager.h"

namespace qel {

namespace {
// Logs and frees an error trace instead of passing it up. A null trace does nothing.
void dropPresetOpError(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

// Builds the preset file dialog request. The mode comes from the caller: 0 for loading and 1 for
// saving. It has one ".cpf" filter, the answering event, and the stored item holding the default
// preset folder.
CFileDialogRequest presetFileRequest(int32_t mode, const char* resultEvent) {
    CFileDialogRequest request;
    request.mode = mode;
    request.fileTypes.getOrAdd(CString("cpf"))->value = CString("Compressed preset files");
    request.resultEvent = CString(resultEvent);
    request.folderItem = CString("defpath-preset");
    return request;
}

// A preset record as the files and the default-preset item hold it; false (logged) when it cannot be
// written.
bool presetBytes(const CAudioPreset& preset, CByteBuffer& bytes) {
    CWriteSeqBuffer out;
    if (CErrorTrace* error = preset.save(out)) {
        dropPresetOpError(error);
        return false;
    }
    out.getData(bytes);
    return true;
}
}  // namespace

CErrorTrace* CPresetManager::onPresetActivate() {
    // Without a listen id or a resolvable client, nothing is activated.
    if (listenId == -1) return nullptr;
    CAudioInterfaceClient* client = interfaceClient.resolve();
    if (client == nullptr) return nullptr;
    const int32_t s = bankSelection();
    const int32_t p = presetSelection();
    // Row 1 activates a factory preset and row 0 sets the current program, both by list position.
    // Any other row, or a window without a bank list, activates the selected user bank's preset
    // together with the current group.
    if (bankList != nullptr && s == 1) {
        if (p >= 0) client->activateFactoryPreset(listenId, p);
        return nullptr;
    }
    if (bankList != nullptr && s == 0) {
        if (p >= 0) client->setCurrentProgram(listenId, p);
        return nullptr;
    }
    const CAudioPresetBank* bank = userBanks.getBank(selectedUserBank());
    if (bank != nullptr && p >= 0 && p < bank->getCount())
        (void)client->activatePreset(listenId, *bank->getPreset(p), currentGroup());
    return nullptr;
}

CErrorTrace* CPresetManager::requestCapture(bool insert, bool replace) {
    if (listenId == -1) return nullptr;
    // A capture needs a user bank row (or no bank list at all) and a non-empty registry id,
    // because the stored name is built from that id.
    if ((bankList != nullptr && bankSelection() < 2) || registryId.isEmpty()) return nullptr;
    CAudioInterfaceClient* client = interfaceClient.resolve();
    if (client == nullptr) return nullptr;
    const int32_t index = selectedUserBank();
    // A window without banks makes its bank at the first capture, once the answer is in (see onPresetData).
    if (index < 0 || (bankList != nullptr && index >= userBanks.getCount())) return nullptr;
    // The request is stored under a new tag. The client's answer reaches onPresetData with that
    // tag, which acts on the flags set here.
    int32_t tag = -1;
    CPendingRequest& request = newRequest(tag);
    request.isApplyToUserBank = true;
    request.bankIndex = index;
    request.isInsert = insert;
    request.isReplace = replace;
    // The answer goes to this bank and (to insert before or replace) this preset, wherever they are then.
    request.selection = snapshotSelection(index, insert || replace ? presetSelection() : -1);
    // false and -1 ask for no listed preset, unlike requestListedPreset, and the current group is
    // passed with the request.
    client->requestPreset(listenId, tag, false, -1, currentGroup());
    return nullptr;
}

// Fetches a preset by list position from the factory list or the session list, under a new tag.
// Whatever the answer is for travels as a copy of purpose: either a preset file path or the
// default-preset flag.
void CPresetManager::requestListedPreset(const CPendingRequest& purpose, bool factoryBank, int32_t index) {
    if (listenId == -1) return;
    CAudioInterfaceClient* client = interfaceClient.resolve();
    if (client == nullptr) return;
    int32_t tag = -1;
    newRequest(tag) = purpose;
    client->requestPreset(listenId, tag, factoryBank, index, -1);
}

CErrorTrace* CPresetManager::onPresetAdd(CEventParams* params) {
    // Without params, or with a false "is-insert", the preset is appended.
    const bool insert = params != nullptr && readAttrBool(findAttrValue(*params, "is-insert"));
    return requestCapture(insert, false);
}

CErrorTrace* CPresetManager::onPresetReplace() { return requestCapture(false, true); }

CErrorTrace* CPresetManager::onPresetData(uint32_t tag, CAudioPreset& preset) {
    auto found = requests.find(int32_t(tag));
    if (found == requests.end()) return nullptr;
    // The request is copied before erase, because erasing destroys the element that found refers
    // to.
    const CPendingRequest request = found->second;
    // Answered: forgotten whatever follows, so no request waits for ever.
    requests.erase(found);
    if (request.isApplyToUserBank) {
        // The bank (and preset) chosen when the capture was asked for, found again.
        const CAppDataItemLock lock = lockSharedBanks();
        int32_t bankIndex = -1, p = -1;
        // p is the preset's current index after the re-read, or stays -1 when the capture was a
        // plain add.
        if (!beginChange(lock, request.selection, bankIndex, p)) return nullptr;
        // A window without banks works on the first stored bank, made now when there is none: made at the
        // request, it would be lost to the re-read (another process's banks, or an item that could not be
        // read then and can now).
        if (bankList == nullptr && userBanks.getCount() == 0) userBanks.addNew();
        if (bankList == nullptr) bankIndex = 0;
        CAudioPresetBank* bank = userBanks.getBank(bankIndex);
        if (bank == nullptr) return nullptr;
        bool replace = request.isReplace;
        int32_t target = -1;
        CAudioPreset* destination = nullptr;
        // Suppose the bank holds 5 presets. Inserting at p = 2 puts the capture at 2 and moves the
        // old preset 2 to 3. Replacing at p = 2 overwrites preset 2 in place. With p = -1, or p
        // out of range, the capture is appended at 5 and is then treated as an add.
        if (request.isInsert && p >= 0 && p < bank->getCount()) {
            destination = bank->insertPreset(p);
            target = p;
        } else if (replace && p >= 0 && p < bank->getCount()) {
            destination = bank->getPreset(p);
            target = p;
        } else {
            replace = false;
            destination = bank->addPreset();
            target = bank->getCount() - 1;
        }
        // A replaced preset keeps its own display name and takes only the captured items. A new
        // preset takes the captured display name, or "defpresetname" when that is empty. Either
        // way the name is prefixed with "<registryId>:".
        CString display = replace ? destination->getDisplayName() : preset.getDisplayName();
        if (!replace && display.isEmpty()) display = getAttrString("defpresetname");
        destination->items = preset.items;
        destination->name = registryId + CString(":") + display;
        if (CErrorTrace* error = storeSharedBanks()) return QEL_PASS_IN(error, this);
        if (isStoreFailed) return nullptr;
        if (CErrorTrace* error = runEvent(CString("preset-update"))) return QEL_PASS_IN(error, this);
        // The user may have moved to another bank meanwhile: that list's selection is left alone.
        if (selectedUserBank() != bankIndex) return nullptr;
        // Preset rows have no offset: row = preset index.
        selectEntry(presetList, target);
        // The rename flag is set only for a preset that did not exist before.
        if (!replace) isRenameNewPreset = true;
        return nullptr;
    }
    CByteBuffer bytes;
    // Answers to listed-preset requests are serialized once. They then go to a preset file or to
    // the default preset, depending on the flag the request carried.
    if (!presetBytes(preset, bytes)) return nullptr;
    if (request.isSavePresetFile) return QEL_PASS_IN(writePresetFile(request.path, bytes), this);
    if (request.isDefaultPreset) storeDefaultPreset(bytes);
    return nullptr;
}

CErrorTrace* CPresetManager::onPresetCanRename() {
    // Factory presets (bank row 1) cannot be renamed, and nothing happens without a selected
    // preset.
    if ((bankList != nullptr && bankSelection() == 1) || presetSelection() < 0) return nullptr;
    return QEL_PASS_IN(presetList->setEditedParagraph(presetList->wrapper->selectedParagraph, false), this);
}

CErrorTrace* CPresetManager::onPresetRename(CEventParams* params) {
    int32_t e = -1;
    if (params != nullptr)
        if (CAttrValue* value = findAttrValue(*params, "paragraph-index"))
            if ((value->flags & CAttrValue::hasInt) != 0 || value->convertToInt()) e = value->getInt();
    if (e < 0 || presetList == nullptr) return nullptr;
    presetList->wrapper->update();
    if (e >= presetList->wrapper->getParagraphCount()) return nullptr;
    const CString text = presetList->wrapper->getParagraph(e)->text;
    const int32_t s = bankSelection();
    // A preset without a name shows as an empty row here and on the main window's preset button: an edit
    // left empty or blank keeps the old name (also of a session program), and the list shows it again.
    if (text.trim().isEmpty()) return QEL_PASS_IN(runEvent(CString("preset-update")), this);
    // A session program (row 0) is renamed through the client by its paragraph index, and nothing
    // is stored here.
    if (bankList != nullptr && s == 0) {
        if (listenId == -1) return nullptr;
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->renamePreset(listenId, e, text);
        return nullptr;
    }
    // Factory presets (row 1) are not renamed.
    if (bankList != nullptr && s < 2) return nullptr;
    const CAudioPresetBank* bank = userBanks.getBank(selectedUserBank());
    if (bank == nullptr || e >= bank->getCount()) return nullptr;
    const CSelectionSnapshot before = snapshotSelection(selectedUserBank(), e);
    const CAppDataItemLock lock = lockSharedBanks();
    int32_t index = -1, p = -1;
    if (!beginChange(lock, before, index, p)) return nullptr;
    CAudioPreset* preset = userBanks.getBank(index)->getPreset(p);
    // Only the display part changes. The preset's own registry id is kept as the prefix.
    preset->name = preset->getRegistryId() + CString(":") + text;
    // A store error is logged instead of being returned.
    dropPresetOpError(storeSharedBanks());
    return nullptr;
}

CErrorTrace* CPresetManager::onPresetDelete() {
    if (bankList != nullptr && bankSelection() < 2) return nullptr;
    const int32_t p = presetSelection();
    CAudioPresetBank* bank = userBanks.getBank(selectedUserBank());
    // Nothing is removed without a selected preset that exists in the selected user bank.
    if (bank == nullptr || p < 0 || p >= bank->getCount()) return nullptr;
    const CSelectionSnapshot before = snapshotSelection(selectedUserBank(), p);
    const CAppDataItemLock lock = lockSharedBanks();
    int32_t index = -1, found = -1;
    if (!beginChange(lock, before, index, found)) return nullptr;
    userBanks.getBank(index)->removePreset(found);
    if (CErrorTrace* error = storeSharedBanks()) return QEL_PASS_IN(error, this);
    if (CErrorTrace* error = runEvent(CString("preset-update"))) return QEL_PASS_IN(error, this);
    // After the removal and the refresh, the bank list is asked to validate its selection.
    if (bankList != nullptr) return QEL_PASS_IN(bankList->validateSelection(true), this);
    return nullptr;
}

CErrorTrace* CPresetManager::onPresetSetDefault() {
    const int32_t p = presetSelection();
    if (p < 0) return nullptr;
    const int32_t s = bankSelection();
    // A session or factory preset is first fetched from the client. onPresetData stores it as the
    // default when the answer arrives, because of the flag set here.
    if (bankList != nullptr && s < 2) {
        CPendingRequest purpose;
        purpose.isDefaultPreset = true;
        requestListedPreset(purpose, s == 1, p);
        return nullptr;
    }
    const CAudioPresetBank* bank = userBanks.getBank(selectedUserBank());
    if (bank == nullptr || p >= bank->getCount()) return nullptr;
    CByteBuffer bytes;
    // A preset that cannot be serialized is logged and leaves the stored default unchanged.
    if (presetBytes(*bank->getPreset(p), bytes)) storeDefaultPreset(bytes);
    return nullptr;
}

void CPresetManager::storeDefaultPreset(const CByteBuffer& bytes) {
    CAppData* data = store();
    // With no store, the attempt is only logged and nothing is shown to the user.
    if (data == nullptr) {
        writeLogLinef("Preset manager %s: no store for the default preset", getFullName().narrowed().narrowText());
        return;
    }
    const CString item("default-preset");
    // A stored default preset whose block reads but whose record does not is kept aside first, as the
    // banks' damaged content is: the write would otherwise replace it without a trace. (A block that does
    // not read at all is kept aside by the write itself.)
    CString keptAs;
    CByteBuffer old;
    // Only an item that reads as a block is checked here. A missing or unreadable item goes
    // straight to the write.
    if (data->readItem(item, old, kAppDataTagPreset, true) == CAppData::EReadResult::read) {
        CAudioPreset stored;
        CMemoryReader reader(old.data(), old.size());
        if (CErrorTrace* damage = stored.load(reader)) {
            dropPresetOpError(damage);
            // If the damaged record cannot be kept aside, the save is abandoned, so that record is
            // not overwritten.
            if (!data->keepDamagedContent(item, old, kAppDataTagPreset, &keptAs)) {
                openErrorPopup(CString("The default preset could not be saved: the damaged stored default preset "
                                       "could not be kept aside."),
                               gEmptyString, false);
                return;
            }
            // The popup is shown only when claimFaultReport returns true for this item and kept
            // name.
            if (data->claimFaultReport(item, CString("damaged: ") + keptAs))
                openErrorPopup(CString("The stored default preset was damaged. The damaged data was saved as \"") +
                                   keptAs + CString("\"."),
                               gEmptyString, false);
        }
    }
    // Filled only when the write found the item unreadable and kept it aside first.
    keptAs = CString();
    // On failure, the message is chosen in order: a refused-store description if there is one,
    // then a folder standing where the item's file belongs, then the refused-write description,
    // then a generic sentence.
    if (!data->writeItem(item, bytes, this, kAppDataTagPreset, &keptAs)) {
        CString folderPath;
        const CString refused = CStoredItemFault::describeRefusedStore(data, item);
        if (!refused.isEmpty())
            openErrorPopup(CString("The default preset could not be saved:\n") + refused, gEmptyString, false);
        else if (data->isFolderInPlaceOf(item, &folderPath))
            openErrorPopup(CString("The default preset could not be saved: \"") + folderPath +
                               CString("\" is a folder, where the file of the default preset belongs."),
                           gEmptyString, false);
        else {
            const CString written = CStoredItemFault::describeRefusedWrite(data, item);
            openErrorPopup(written.isEmpty() ? CString("The default preset could not be saved.")
                                             : CString("The default preset could not be saved:\n") + written,
                           gEmptyString, false);
        }
        // Told now: not again at the editor's next opening.
        CStoredItemFault::claimRefusedWrite(data, item);
        return;
    }
    // The post-write notice is given only when the write itself kept an unreadable item aside and
    // claimFaultReport accepts the report.
    if (!keptAs.isEmpty() && data->claimFaultReport(item, CString("damaged: ") + keptAs))
        openErrorPopup(CString("The stored default preset could not be read. It was kept as \"") + keptAs +
                           CString("\" before the new default preset was saved."),
                       gEmptyString, false);
}

CErrorTrace* CPresetManager::onPresetLoad() {
    // The chosen file comes back through the event named in the request.
    return QEL_PASS_IN(CFileDialog::instance().open(this, presetFileRequest(0, "on-preset-load")), this);
}

CErrorTrace* CPresetManager::onPresetSave() {
    CFileDialogRequest request = presetFileRequest(1, "on-preset-save");
    CString selected;
    const int32_t p = presetSelection();
    // The suggested name is the prefix followed by the selected preset's row text, or the prefix
    // alone when no preset is selected.
    if (p >= 0) selected = presetList->wrapper->getParagraph(p)->text;
    request.fileName = getAttrString("filename-prefix") + selected;
    return QEL_PASS_IN(CFileDialog::instance().open(this, request), this);
}

CErrorTrace* CPresetManager::onPerformPresetLoad(CEventParams* params) {
    if (params == nullptr) return nullptr;
    const CString fileName = params->getString("filename");
    if (fileName.isEmpty()) return nullptr;
    CAudioPreset loaded;
    // The load error is freed and replaced by the user-facing error command.
    if (CErrorTrace* error = loaded.loadFile(params->getString("path") + fileName)) {
        freeErrorTrace(error);
        return runErrorCommand("error-preset-load");
    }
    const CString id = loaded.getRegistryId();
    const CString compat = getAttrString("preset-id-compat");
    // A preset with the compat id is renamed under this manager's registry id. Any other id, or an
    // empty registry id, rejects the file.
    if (!compat.isEmpty() && id.compare(compat) == 0) {
        loaded.name = registryId + CString(":") + loaded.getDisplayName();
    } else if (registryId.isEmpty() || id.compare(registryId) != 0) {
        return runErrorCommand("error-preset-load");
    }
    const int32_t s = bankSelection();
    // On the session row the loaded preset is only activated through the client and never stored.
    // A missing client or a refused activation is reported as "error-preset-type".
    if (bankList != nullptr && s == 0) {
        if (listenId == -1) return nullptr;
        CAudioInterfaceClient* client = interfaceClient.resolve();
        if (client == nullptr || !client->activatePreset(listenId, loaded, -1))
            return runErrorCommand("error-preset-type");
        return nullptr;
    }
    if (bankList != nullptr && s < 2) return nullptr;
    // Just below the selected preset, first when none is selected.
    CAudioPresetBank* selected = userBanks.getBank(selectedUserBank());
    if (selected == nullptr) return nullptr;
    int32_t p = presetSelection();
    // Any lower value is clamped to -1, so "no selection" always means "insert first".
    if (p < -1) p = -1;
    if (p >= selected->getCount()) return nullptr;
    const CSelectionSnapshot before = snapshotSelection(selectedUserBank(), p);
    const CAppDataItemLock lock = lockSharedBanks();
    int32_t index = -1;
    // beginChange updates p to the selected preset's current index after the re-read.
    if (!beginChange(lock, before, index, p)) return nullptr;
    CAudioPresetBank* bank = userBanks.getBank(index);
    // Inserts after the found preset: p = -1 gives 0, and p = 2 gives 3.
    CAudioPreset* destination = bank->insertPreset(p + 1);
    *destination = loaded;
    if (CErrorTrace* error = storeSharedBanks()) return QEL_PASS_IN(error, this);
    if (isStoreFailed) return nullptr;
    if (CErrorTrace* error = runEvent(CString("preset-update"))) return QEL_PASS_IN(error, this);
    selectEntry(presetList, p + 1);
    return nullptr;
}

CErrorTrace* CPresetManager::onPerformPresetSave(CEventParams* params) {
    if (params == nullptr) return nullptr;
    const CString fileName = params->getString("filename");
    const int32_t p = presetSelection();
    // Nothing is saved without a file name and a selected preset.
    if (fileName.isEmpty() || p < 0) return nullptr;
    const CString path = params->getString("path") + fileName;
    const int32_t s = bankSelection();
    // Session and factory presets are fetched from the client. onPresetData writes the file to the
    // path stored in the request.
    if (bankList != nullptr && s < 2) {
        CPendingRequest purpose;
        purpose.isSavePresetFile = true;
        purpose.path = path;
        requestListedPreset(purpose, s == 1, p);
        return nullptr;
    }
    const CAudioPresetBank* bank = userBanks.getBank(selectedUserBank());
    if (bank == nullptr || p >= bank->getCount()) return nullptr;
    CByteBuffer bytes;
    if (!presetBytes(*bank->getPreset(p), bytes)) return nullptr;
    return writePresetFile(path, bytes);
}

// A failed write is reported through "error-preset-save", with a message built from the failing
// path and reason. The error trace itself is freed rather than returned.
CErrorTrace* CPresetManager::writePresetFile(const CString& path, const CByteBuffer& bytes) {
    CSafeWriteFailure failure;
    CErrorTrace* error = writeCompressedFileSafely(path, bytes, kPresetTag, &failure);
    if (error == nullptr) return nullptr;
    freeErrorTrace(error);
    return runErrorCommand("error-preset-save", CStoredItemFault::describeFileWriteError(failure.path, failure.reason));
}

}  // namespace qel
