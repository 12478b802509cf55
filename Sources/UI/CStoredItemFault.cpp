#include "UI/CStoredItemFault.h"

#include <dirent.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "Core/CErrorTrace.h"
#include "Core/CFile.h"

namespace qel {

namespace {

CString quoted(const CString& text) { return CString("\"") + text + CString("\""); }

// One statement a line, the file's path on a line of its own: the message window does not wrap.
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

// The tag a readable item file's block starts with: kAppDataTagData for a file too short to hold one, 0
// when it does not open (gone meanwhile).
uint32_t blockTagOf(const CString& path) {
    CFileReader file;
    uint32_t tag = kAppDataTagData;
    if (CErrorTrace* error = file.openRegular(path)) {
        freeErrorTrace(error);
        return 0;
    }
    if (CErrorTrace* error = file.read(&tag, 4)) {
        freeErrorTrace(error);
        tag = kAppDataTagData;
    }
    freeErrorTrace(file.close());
    return tag;
}

bool blockReads(const CString& path, uint32_t tag) {
    CFileReader file;
    if (CErrorTrace* error = file.openRegular(path)) {
        freeErrorTrace(error);
        return true;  // gone or replaced meanwhile: nothing to tell
    }
    CByteBuffer out;
    CErrorTrace* error = file.readCompressedData(out, tag, kAppDataMaxItemSize);
    const bool ok = error == nullptr;
    freeErrorTrace(error);
    freeErrorTrace(file.close());
    return ok;
}

}  // namespace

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

CString CStoredItemFault::describeRefusedStore(CAppData* store, const CString& item) {
    if (store == nullptr) return CString();
    CString path, reason;
    if (store->inspectItem(item, &path, &reason) != CAppData::EItemPlace::unreadable) return CString();
    return lines({quoted(path), CString("cannot be read (") + reason +
                                    CString(") and is not replaced, so that what it holds is not lost.")});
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
        CString path;
        const CAppData::EItemPlace place = store->inspectItem(name, &path);
        CAppData::EReadResult result = CAppData::EReadResult::unreadable;
        uint32_t tag = kAppDataTagData;
        if (place == CAppData::EItemPlace::readable) {
            tag = blockTagOf(path);
            if (tag != kAppDataTagString && tag != kAppDataTagData) continue;
            if (blockReads(path, tag)) continue;
            result = CAppData::EReadResult::damaged;
        } else if (place != CAppData::EItemPlace::unreadable) {
            continue;
        }
        const std::string holds = "the setting \"" + entry + "\"";
        const CStoredItemWords words = {holds.c_str(), "Its default value is used until it is set again.",
                                        "Its default value is used meanwhile.", "no new value"};
        const CString message = describeRead(store, name, tag, result, nullptr, words);
        if (message.isEmpty()) continue;
        if (!told.isEmpty()) told.append(CString("\n\n"));
        told.append(message);
    }
    return told;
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
