// CPresetManager's bank events: add, rename, delete, sort, bank files (".cbf": one "abnk" block).
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CSafeFileWrite.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CFileDialog.h"
#include "UI/CStoredItemFault.h"
#include "UI/CTextView.h"
#include "UI/Controls/CPresetManager.h"

namespace qel {

namespace {
// Logs and then frees an error trace instead of passing it up, so a bank that cannot be serialized
// ends the gesture with only a log entry. A null trace does nothing.
void dropBankOpError(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

// Builds the file dialog request for bank files. The mode is passed through as given: 0 from
// onBankLoad and 1 from onBankSave. The request has a single ".cbf" filter, the event the dialog
// answers with, and the stored item that holds the default bank folder.
CFileDialogRequest bankFileRequest(int32_t mode, const char* resultEvent) {
    CFileDialogRequest request;
    request.mode = mode;
    request.fileTypes.getOrAdd(CString("cbf"))->value = CString("Compressed bank files");
    request.resultEvent = CString(resultEvent);
    request.folderItem = CString("defpath-bank");
    return request;
}

// The text of a list entry (empty when there is none).
CString entryText(CTextView* list, int32_t index) {
    // The wrapper is updated before the paragraph count is read, so the count reflects the list as
    // it is now. A missing list or a negative index, such as no selection, gives empty text.
    if (list == nullptr || list->wrapper == nullptr || index < 0) return CString();
    list->wrapper->update();
    if (index >= list->wrapper->getParagraphCount()) return CString();
    return list->wrapper->getParagraph(index)->text;
}
}  // namespace

CErrorTrace* CPresetManager::onBankAdd(CEventParams* params) {
    if (bankList == nullptr) return nullptr;
    // Without params, or with a false "is-insert", the bank is appended.
    const bool insert = params != nullptr && readAttrBool(findAttrValue(*params, "is-insert"));
    // An inserted bank takes the place of the selected user bank (the top for the first or none).
    const int32_t s = bankSelection();
    // User banks sit on list rows 2 and up, so row s shows user bank s - 2. For example, row 4
    // snapshots bank 2, and beginChange returns that bank's current position as place. Row 2, the
    // first bank, and any lower row snapshot -1; place then stays negative and the insert goes to
    // 0.
    const CSelectionSnapshot before = snapshotSelection(insert && s >= 3 ? s - 2 : -1, -1);
    // The lock lives until the method returns, so the re-read in beginChange, the change and
    // storeSharedBanks all run under it.
    const CAppDataItemLock lock = lockSharedBanks();
    int32_t place = -1, preset = -1;
    // beginChange maps the snapshot onto the re-read banks. A false result ends the gesture
    // without an error.
    if (!beginChange(lock, before, place, preset)) return nullptr;
    CAudioPresetBank* bank = nullptr;
    // Starts at the count, so after addNew the index names the appended bank. For example, with 3
    // banks the new one is bank 3, shown on row 5.
    int32_t index = userBanks.getCount();
    if (insert) {
        index = place >= 0 ? place : 0;
        bank = userBanks.insertNew(index);
    } else {
        bank = userBanks.addNew();
    }
    bank->name = getAttrString("defbankname");
    if (CErrorTrace* error = storeSharedBanks()) return QEL_PASS_IN(error, this);
    // After a store that set isStoreFailed, the list is neither refreshed nor moved to the new
    // bank.
    if (isStoreFailed) return nullptr;
    // The list learns the new bank by the reload that the store posts; select it now so that the refresh
    // keeps the selection there.
    if (CErrorTrace* error = runEvent(CString("preset-update"))) return QEL_PASS_IN(error, this);
    // The bank index is offset by 2 for the two rows above the user banks.
    selectEntry(bankList, index + 2);
    isRenameNewBank = true;
    return nullptr;
}

CErrorTrace* CPresetManager::onBankCanRename() {
    // Only user bank rows (2 and up) are made editable. The two rows above them cannot be renamed.
    if (bankList == nullptr || bankSelection() < 2) return nullptr;
    return QEL_PASS_IN(bankList->setEditedParagraph(bankSelection(), false), this);
}

// Every gesture below acts on the bank that beginChange found again after its re-read: another process may
// have moved or removed the banks meanwhile.
CErrorTrace* CPresetManager::onBankRename() {
    if (bankList == nullptr) return nullptr;
    const int32_t s = bankSelection();
    // The selected row must still map to a user bank of the copy held before the re-read.
    if (s < 2 || s - 2 >= userBanks.getCount()) return nullptr;
    const CString name = entryText(bankList, s);
    // A bank without a name could not be told from the others or saved to a file of its own: an edit left
    // empty or blank keeps the old name, and the list shows it again.
    if (name.trim().isEmpty()) return QEL_PASS_IN(runEvent(CString("preset-update")), this);
    const CSelectionSnapshot before = snapshotSelection(s - 2, -1);
    const CAppDataItemLock lock = lockSharedBanks();
    int32_t index = -1, preset = -1;
    if (!beginChange(lock, before, index, preset)) return nullptr;
    // The index comes from beginChange, not from s - 2, because the re-read may have moved the
    // bank.
    userBanks.getBank(index)->name = name;
    return QEL_PASS_IN(storeSharedBanks(), this);
}

CErrorTrace* CPresetManager::onBankDelete() {
    if (bankList == nullptr) return nullptr;
    const int32_t s = bankSelection();
    // The two rows above the user banks, and a row past the known user banks, are never removed.
    if (s <= 1 || s - 2 >= userBanks.getCount()) return nullptr;
    const CSelectionSnapshot before = snapshotSelection(s - 2, -1);
    const CAppDataItemLock lock = lockSharedBanks();
    int32_t index = -1, preset = -1;
    if (!beginChange(lock, before, index, preset)) return nullptr;
    userBanks.remove(index);
    return QEL_PASS_IN(storeSharedBanks(), this);
}

CErrorTrace* CPresetManager::onBankSort() {
    // Nothing is done unless selectedUserBank() names an existing user bank.
    if (userBanks.getBank(selectedUserBank()) == nullptr) return nullptr;
    const CSelectionSnapshot before = snapshotSelection(selectedUserBank(), -1);
    const CAppDataItemLock lock = lockSharedBanks();
    int32_t index = -1, preset = -1;
    if (!beginChange(lock, before, index, preset)) return nullptr;
    CAudioPresetBank* bank = userBanks.getBank(index);
    // The sorted copy is built in a separate bank and then written back. The bank is therefore
    // never reordered while it is being read.
    CAudioPresetBank sorted;
    bank->copySorted(sorted);
    bank->name = sorted.name;
    bank->assign(sorted);
    return QEL_PASS_IN(storeSharedBanks(), this);
}

CErrorTrace* CPresetManager::onBankLoad() {
    // The chosen file comes back later through the event named in the request.
    return QEL_PASS_IN(CFileDialog::instance().open(this, bankFileRequest(0, "on-bank-load")), this);
}

CErrorTrace* CPresetManager::onBankSave() {
    if (bankList == nullptr) return nullptr;
    CFileDialogRequest request = bankFileRequest(1, "on-bank-save");
    // The suggested file name is the prefix followed by the selected row's text. With no selection
    // the text is empty and only the prefix remains.
    request.fileName = getAttrString("filename-prefix") + entryText(bankList, bankSelection());
    return QEL_PASS_IN(CFileDialog::instance().open(this, request), this);
}

CErrorTrace* CPresetManager::onPerformBankLoad(CEventParams* params) {
    if (params == nullptr) return nullptr;
    const CString fileName = params->getString("filename");
    // An empty file name does nothing.
    if (fileName.isEmpty()) return nullptr;
    CAudioPresetBank loaded;
    // The load error is freed and replaced by the user-facing error command.
    if (CErrorTrace* error = loaded.loadFile(params->getString("path") + fileName)) {
        freeErrorTrace(error);
        return runErrorCommand("error-bank-load");
    }
    const CString compat = getAttrString("preset-id-compat");
    // Every preset must carry this manager's registry id before anything is stored. A preset
    // carrying the compat id is renamed to "<registryId>:<display name>". Any other id rejects the
    // whole file, and then no bank is added.
    for (int32_t i = 0; i < loaded.getCount(); ++i) {
        CAudioPreset* preset = loaded.getPreset(i);
        const CString id = preset->getRegistryId();
        if (!compat.isEmpty() && id.compare(compat) == 0) {
            preset->name = registryId + CString(":") + preset->getDisplayName();
        } else if (registryId.isEmpty() || id.compare(registryId) != 0) {
            return runErrorCommand("error-bank-load");
        }
    }
    // Just below the selected user bank, at the top when none is selected.
    const CSelectionSnapshot before = snapshotSelection(bankList == nullptr ? 0 : bankSelection() - 2, -1);
    const CAppDataItemLock lock = lockSharedBanks();
    int32_t selected = -1, preset = -1;
    if (!beginChange(lock, before, selected, preset)) return nullptr;
    // The new bank goes just after the one beginChange found. If it found bank 0, the new bank
    // becomes bank 1; if selected stayed -1, it goes to 0.
    const int32_t index = selected + 1;
    CAudioPresetBank* bank = userBanks.insertNew(index);
    bank->name = loaded.name;
    bank->assign(loaded);
    if (CErrorTrace* error = storeSharedBanks()) return QEL_PASS_IN(error, this);
    if (isStoreFailed) return nullptr;
    if (CErrorTrace* error = runEvent(CString("preset-update"))) return QEL_PASS_IN(error, this);
    // The new bank's row is its index plus the two rows above the user banks.
    selectEntry(bankList, index + 2);
    return nullptr;
}

CErrorTrace* CPresetManager::onPerformBankSave(CEventParams* params) {
    if (params == nullptr) return nullptr;
    const CString fileName = params->getString("filename");
    if (fileName.isEmpty()) return nullptr;
    const CString path = params->getString("path") + fileName;
    const int32_t s = bankSelection();
    // Rows 0 and 1 are not held in userBanks, so their bank is requested from the client under a
    // new tag. onBankData writes the file when the answer arrives, using the path and flag stored
    // here. The last argument is true only for row 1.
    if (bankList != nullptr && (s == 0 || s == 1)) {
        if (listenId == -1) return nullptr;
        CAudioInterfaceClient* client = interfaceClient.resolve();
        if (client == nullptr) return nullptr;
        int32_t tag = -1;
        CPendingRequest& request = newRequest(tag);
        request.isSaveBankFile = true;
        request.path = path;
        client->requestBank(listenId, tag, s == 1);
        return nullptr;
    }
    const CAudioPresetBank* bank = userBanks.getBank(selectedUserBank());
    if (bank == nullptr) return nullptr;
    CWriteSeqBuffer out;
    if (CErrorTrace* error = bank->save(out)) {
        // A bank that cannot be serialized is logged and no file is written; the caller sees no
        // error.
        dropBankOpError(QEL_PASS_IN(error, this));
        return nullptr;
    }
    CByteBuffer bytes;
    out.getData(bytes);
    return writeBankFile(path, bytes);
}

// A failed write is reported through the "error-bank-save" command. The message is built from the
// failing path and reason that writeCompressedFileSafely filled in, and its trace is freed rather
// than returned.
CErrorTrace* CPresetManager::writeBankFile(const CString& path, const CByteBuffer& bytes) {
    CSafeWriteFailure failure;
    CErrorTrace* error = writeCompressedFileSafely(path, bytes, kBankTag, &failure);
    if (error == nullptr) return nullptr;
    freeErrorTrace(error);
    return runErrorCommand("error-bank-save", CStoredItemFault::describeFileWriteError(failure.path, failure.reason));
}

CErrorTrace* CPresetManager::onBankData(uint32_t tag, CAudioPresetBank& bank) {
    // A tag with no pending request is ignored.
    auto found = requests.find(int32_t(tag));
    if (found == requests.end()) return nullptr;
    // The request is copied before erase, because erasing destroys the map element that found
    // points to.
    const CPendingRequest request = found->second;
    // Answered: forgotten whatever the write does, so no request waits for ever.
    requests.erase(found);
    // Only requests made for a bank file write anything. An answer to any other request is
    // dropped.
    if (!request.isSaveBankFile) return nullptr;
    CWriteSeqBuffer out;
    if (CErrorTrace* error = bank.save(out)) {
        dropBankOpError(QEL_PASS_IN(error, this));
        return nullptr;
    }
    CByteBuffer bytes;
    out.getData(bytes);
    return QEL_PASS_IN(writeBankFile(request.path, bytes), this);
}

}  // namespace qel
