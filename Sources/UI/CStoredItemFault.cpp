#include "UI/CStoredItemFault.h"

#include <dirent.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "Core/CErrorTrace.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CSharedAttribute.h"
#include "UI/CAudioPresetBankArray.h"
#include "UI/CView.h"

namespace qel {

namespace {

// The items of the file dialogs' last folders are named so (CFileDialogRequest::folderItem).
const char* const kFolderItemPrefix = "defpath-";

CString quoted(const CString& text) { return CString("\"") + text + CString("\""); }

// One statement a line, the file's path on a line of its own, so that a long path wraps at its separators
// without taking the statements around it along.
CString lines(std::initializer_list<CString> parts) {
    CString out;
    for (const CString& part : parts) {
        if (part.isEmpty()) continue;
        if (!out.isEmpty()) out.appendChar('\n');
        out.append(part);
    }
    return out;
}

CString fileOf(const CStoredItemWords& words) { return CString("The file of ") + CString(words.holds); }

// The names of the entries of the folder (none when it does not open), in order.
std::vector<std::string> entryNames(const CString& folder) {
    std::vector<std::string> names;
    const CByteArray utf8 = folder.toUtf8();
    DIR* dir = opendir(reinterpret_cast<const char*>(utf8.items()));
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The tag a readable item file's block starts with (kAppDataTagData for a file too short to hold one); false
// when it does not open (gone meanwhile).
bool readBlockTag(const CString& path, uint32_t& tag) {
    CFileReader file;
    tag = kAppDataTagData;
    if (CErrorTrace* error = file.openRegular(path)) {
        freeErrorTrace(error);
        return false;
    }
    if (CErrorTrace* error = file.read(&tag, 4)) {
        freeErrorTrace(error);
        tag = kAppDataTagData;
    }
    freeErrorTrace(file.close());
    return true;
}

bool blockReads(const CString& path, uint32_t tag) {
    CFileReader file;
    if (CErrorTrace* error = file.openRegular(path)) {
        freeErrorTrace(error);
        return true;  // gone or replaced meanwhile: nothing to tell
    }
    CByteBuffer out;
    CErrorTrace* error =
        file.readCompressedData(out, tag, tag == kAppDataTagList ? kAppDataMaxListSize : kAppDataMaxItemSize);
    const bool ok = error == nullptr;
    freeErrorTrace(error);
    freeErrorTrace(file.close());
    return ok;
}

// The claim of a refused write the store recorded: told once, whoever tells it (at the gesture or at the
// editor's next opening).
CString writeFailureFault(const CString& path, const CString& reason) {
    return CString("write refused: ") + path + CString(" (") + reason + CString(")");
}

// What a refused write of the setting says, and the fault it claims: what stands in its place (a folder, a
// file that does not open), else the write the store recorded as refused; empty when neither.
CString refusedSetting(CAppData* store, const CString& item, CString& fault) {
    if (store == nullptr) return CString();
    const CString what = CString("The setting ") + quoted(item) + CString(" could not be saved:");
    CString path;
    CString message;
    if (store->isFolderInPlaceOf(item, &path)) {
        message = lines({what, quoted(path),
                         CString("is a folder, where the setting's file belongs. Nothing can be saved there until it "
                                 "is moved away.")});
    } else {
        const CString refused = CStoredItemFault::describeRefusedStore(store, item);
        if (!refused.isEmpty()) message = lines({what, refused});
    }
    if (!message.isEmpty()) {
        fault = CString("refused save: ") + message;
        return message;
    }
    const CString written = CStoredItemFault::describeRefusedWrite(store, item);
    if (written.isEmpty()) return CString();
    CString reason;
    store->getWriteFailure(item, &path, &reason);
    fault = writeFailureFault(path, reason);
    return lines({what, written});
}

}  // namespace

CStoredListWords::CStoredListWords(const char* holdsWords, const char* shownWords)
    : holds(holdsWords), shown(shownWords), holdsText("the " + holds),
      afterDamage("The " + shown + " that could be read are shown."),
      whileUnreadable("The " + holds + " are not shown meanwhile."), notSaved("no change of the " + holds) {}

CString CStoredListWords::subject() const { return CString(("The " + holds).c_str()); }

CString CStoredItemFault::describeRead(CAppData* store, const CString& item, uint32_t tag,
                                       CAppData::EReadResult result, const CByteBuffer* damagedContent,
                                       const CStoredItemWords& words) {
    if (store == nullptr) return CString();
    CString path, reason;
    const CAppData::EItemPlace place = store->inspectItem(item, &path, &reason);
    if (path.isEmpty()) return CString();
    if (result == CAppData::EReadResult::unreadable) {
        // It opens by now (replaced meanwhile): nothing to tell.
        if (place == CAppData::EItemPlace::readable || place == CAppData::EItemPlace::missing) return CString();
        CString fault, text;
        if (place == CAppData::EItemPlace::folder) {
            fault = CString("folder");
            text = lines({CString("In place of the file of ") + CString(words.holds) + CString(" there is a folder:"),
                          quoted(path), CString("Nothing can be saved there until it is moved away."),
                          CString(words.whileUnreadable)});
        } else if (place == CAppData::EItemPlace::notRegular) {
            fault = CString("not a regular file");
            text = lines({fileOf(words) + CString(" is not a regular file (a pipe, a device or a link to one):"),
                          quoted(path), CString("It holds nothing to read; the next save replaces it."),
                          CString(words.whileUnreadable)});
        } else {
            fault = CString("unreadable: ") + reason;
            text = lines({fileOf(words) + CString(" cannot be read (") + reason + CString("):"), quoted(path),
                          CString("It is left as it is: ") + CString(words.notSaved) +
                              CString(" is saved over it until it can be read."),
                          CString(words.whileUnreadable)});
        }
        return store->claimFaultReport(item, fault) ? text : CString();
    }
    const bool damagedFile = result == CAppData::EReadResult::damaged;
    if (!damagedFile && damagedContent == nullptr) return CString();
    CString keptAs;
    const bool kept = damagedFile ? store->keepUnreadableItem(item, tag, &keptAs)
                                  : store->keepDamagedContent(item, *damagedContent, tag, &keptAs);
    // Readable again by now (another process stored it meanwhile): nothing to tell.
    if (kept && keptAs.isEmpty()) return CString();
    if (!kept) {
        if (!store->claimFaultReport(item, CString("damaged, not kept"))) return CString();
        return lines({fileOf(words) + CString(" is damaged, and a copy of it could not be kept aside:"), quoted(path),
                      CString("It is left as it is until a copy can be made."), CString(words.afterDamage)});
    }
    if (!store->claimFaultReport(item, CString("damaged: ") + keptAs)) return CString();
    return lines({fileOf(words) + CString(" is damaged:"), quoted(path),
                  CString("The damaged data was saved as ") + quoted(keptAs) + CString("."),
                  CString(words.afterDamage)});
}

bool CStoredItemFault::readBankList(CAppData* store, const CString& item, bool reread, CAudioPresetBankArray& banks,
                                    const CStoredItemWords* words, const std::function<void(const CString&)>& tell,
                                    CErrorTrace*& damage) {
    damage = nullptr;
    CByteBuffer bytes;
    const CAppData::EReadResult result = store->readItem(item, bytes, kAppDataTagList, reread);
    if (words != nullptr &&
        (result == CAppData::EReadResult::damaged || result == CAppData::EReadResult::unreadable))
        tell(describeRead(store, item, kAppDataTagList, result, nullptr, *words));
    if (bytes.size() == 0) return false;
    CMemoryReader reader(bytes.data(), bytes.size());
    damage = banks.readList(reader);
    if (damage != nullptr && words != nullptr) tell(describeRead(store, item, kAppDataTagList, result, &bytes, *words));
    return true;
}

CString CStoredItemFault::describeRefusedStore(CAppData* store, const CString& item) {
    if (store == nullptr) return CString();
    CString path, reason;
    if (store->inspectItem(item, &path, &reason) != CAppData::EItemPlace::unreadable) return CString();
    return lines({quoted(path), CString("cannot be read (") + reason +
                                    CString(") and is not replaced, so that what it holds is not lost.")});
}

CString CStoredItemFault::describeRefusedWrite(CAppData* store, const CString& item) {
    CString path, reason;
    if (store == nullptr || !store->getWriteFailure(item, &path, &reason)) return CString();
    return describeWriteFailure(path, reason);
}

CString CStoredItemFault::describeFileWriteError(const CString& path, const CString& reason) {
    return lines({CString("File write error."), describeWriteFailure(path, reason)});
}

CString CStoredItemFault::describeWriteFailure(const CString& path, const CString& reason) {
    // A folder (its path ends in a separator) that could not be made.
    const bool folder = path.length > 0 && path.unitAt(path.length - 1) == U'/';
    const CString what = folder ? CString("could not be made") : CString("could not be written");
    return lines({quoted(path), reason.isEmpty() ? what + CString(".") : what + CString(" (") + reason + CString(").")});
}

bool CStoredItemFault::claimRefusedWrite(CAppData* store, const CString& item) {
    CString path, reason;
    if (store == nullptr || !store->getWriteFailure(item, &path, &reason)) return false;
    return store->claimFaultReport(item, writeFailureFault(path, reason));
}

CString CStoredItemFault::describeStoreItems(CAppData* store) {
    if (store == nullptr) return CString();
    const CString folder = store->getFolder();
    if (folder.isEmpty()) return CString();
    CString told;
    for (const std::string& entry : entryNames(folder)) {
        if (entry.empty() || entry[0] == '.' || entry.find("-damaged") != std::string::npos) continue;
        CString name;
        name.assignUtf8(entry.c_str(), int32_t(entry.size()));
        // An item a reader of this process asked for, or a file dialog's last folder (read only when a
        // dialog opens): whatever stands in its place is that item, damaged. Any other name may be another
        // store's folder or something of the user's, told only when it is plainly an item's file.
        const bool folderItem = entry.rfind(kFolderItemPrefix, 0) == 0;
        const bool known = folderItem || store->isKnownItem(name);
        CString path;
        const CAppData::EItemPlace place = store->inspectItem(name, &path);
        CAppData::EReadResult result = CAppData::EReadResult::unreadable;
        uint32_t tag = kAppDataTagData;
        if (place == CAppData::EItemPlace::readable) {
            if (!readBlockTag(path, tag)) continue;  // gone meanwhile
            const bool itemTag = tag == kAppDataTagString || tag == kAppDataTagData || tag == kAppDataTagList ||
                                 tag == kAppDataTagPreset;
            if (!known && tag != kAppDataTagString && tag != kAppDataTagData) continue;
            if (itemTag && blockReads(path, tag)) continue;
            // Bytes that are no block at all (random bytes, zeros) are kept aside as they are.
            if (!itemTag) tag = kAppDataTagData;
            result = CAppData::EReadResult::damaged;
        } else if (place == CAppData::EItemPlace::missing ||
                   (!known && place != CAppData::EItemPlace::unreadable)) {
            continue;
        }
        const std::string holds = "the setting \"" + entry + "\"";
        const CStoredItemWords words =
            folderItem ? CStoredItemWords{holds.c_str(), "Its file dialog opens in its first folder until a folder is "
                                                         "chosen in it again.",
                                          "Its file dialog opens in its first folder meanwhile.", "no new folder"}
                       : CStoredItemWords{holds.c_str(), "Its default value is used until it is set again.",
                                          "Its default value is used meanwhile.", "no new value"};
        const CString message = describeRead(store, name, tag, result, nullptr, words);
        // A save refused because of what stands there is told by this message (now or before).
        claimRefusedWrite(store, name);
        if (message.isEmpty()) continue;
        if (!told.isEmpty()) told.append(CString("\n\n"));
        told.append(message);
    }
    // Writes refused since (those made as a window closed, or while no editor was open) and not told yet.
    // What stands in an item's place was told above in its own words.
    for (const CString& name : store->getWriteFailures()) {
        const CAppData::EItemPlace place = store->inspectItem(name);
        if (place == CAppData::EItemPlace::folder || place == CAppData::EItemPlace::unreadable) {
            claimRefusedWrite(store, name);
            continue;
        }
        const CString message = claimRefusedSetting(store, name);
        if (message.isEmpty()) continue;
        if (!told.isEmpty()) told.append(CString("\n\n"));
        told.append(message);
    }
    return told;
}

CString CStoredItemFault::describeRefusedSetting(CAppData* store, const CString& item) {
    CString fault;
    return refusedSetting(store, item, fault);
}

CString CStoredItemFault::claimRefusedSetting(CAppData* store, const CString& item) {
    CString fault;
    const CString message = refusedSetting(store, item, fault);
    // The message names the fault (a folder, the system's reason): another fault is told anew.
    if (message.isEmpty()) return CString();
    const bool fresh = store->claimFaultReport(item, fault);
    // Told in the words of its place or of the write: either way the write's refusal is told.
    claimRefusedWrite(store, item);
    return fresh ? message : CString();
}

void CStoredItemFault::tellRefusedSetting(CView* near, CAppData* store, const CString& item, ETell how) {
    if (near == nullptr) return;
    CString fault;
    const CString message = refusedSetting(store, item, fault);
    if (message.isEmpty()) return;
    // A press tells every time; the claims only keep the editor's next opening from telling it again.
    const bool fresh = store->claimFaultReport(item, fault);
    claimRefusedWrite(store, item);
    if (!fresh && how == ETell::oncePerFault) return;
    writeLogLinef("Setting %s: %s", near->getFullName().narrowed().narrowText(), message.narrowed().narrowText());
    // Shown by the nearest view that has an error window: the control's window, or the one it opened from.
    for (CObject* above = near; above != nullptr; above = above->parent) {
        auto* view = dynamic_cast<CView*>(above);
        if (view != nullptr && !view->getAttrString("win-error-message-tag").isEmpty()) {
            view->openErrorPopup(message, gEmptyString, false);
            return;
        }
    }
}

CErrorTrace* CStoredItemFault::storeSetting(CView* teller, CSharedAttribute* shared, const CString& value,
                                            ETell how) {
    if (shared == nullptr) return nullptr;
    if (CErrorTrace* error = shared->storeValue(value)) return error;
    // A store that reached the disk leaves a readable file in the item's place: nothing is told then.
    tellRefusedSetting(teller, shared->getStore(), shared->getDataName(), how);
    return nullptr;
}

void CStoredItemFault::post(CObject* teller, const char* role, const CString& message)
{
    if (message.isEmpty() || teller == nullptr) return;
    if (role != nullptr)
        writeLogLinef("%s %s: %s", role, teller->getFullName().narrowed().narrowText(),
                      message.narrowed().narrowText());
    CEventParams params;
    params.getOrAdd(CString("message"))->value.setString(message);
    teller->runEventBridged(gEmptyString, CString("show-stored-item-fault"), params);
}

}  // namespace qel
