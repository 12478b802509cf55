#include "UI/CStoredItemFault.h"

#include <initializer_list>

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

}  // namespace qel
