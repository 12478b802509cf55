// What the user is told of a stored settings item (the user banks, the default preset, the colour presets, a
// setting) that a read found damaged or unreadable, and of a store refused because of it. The reader keeps a
// damaged file's bytes aside at once (CAppData::keepUnreadableItem or keepDamagedContent: a copy of the same
// bytes made earlier counts), so the message can name the copy, and claims the fault with the store
// (CAppData::claimFaultReport), so that each fault is told once in a process, however many windows read it,
// and not again by the store that follows. A file that cannot be opened (no permission) is named with the
// system's reason; the store never replaces it, and a store refused for it says so (a press each time, a
// drag once a fault: ETell). A store refused for any other reason names the file the store tried to write and
// the system's reason (CAppData::getWriteFailure); one made as a window closed, or while no editor was open,
// is told at the editor's next opening (describeStoreItems), unless it was told already.
//
// Threads: the caller's (the UI thread); the work is the store's (one inspection of the item's place, at most
// one copy).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

class CAudioPresetBankArray;
class CSharedAttribute;
class CView;

// The item's words: what the file holds ("the user banks"), what the user sees meanwhile after damage and
// when it cannot be read, and what is not saved over it ("no change of the user banks").
struct CStoredItemWords {
    const char* holds;
    const char* afterDamage;
    const char* whileUnreadable;
    const char* notSaved;
};

// The words of a stored list of presets, made from what it holds ("user banks", "colour presets") and how
// the list shows them ("banks"), so that every message of its readers and writers names the same thing.
struct CStoredListWords {
    CStoredListWords(const char* holds, const char* shown);
    // "The user banks".
    CString subject() const;
    // The read's words ("... are shown.", "... are not shown meanwhile.").
    CStoredItemWords item() const {
        return {holdsText.c_str(), afterDamage.c_str(), whileUnreadable.c_str(), notSaved.c_str()};
    }

    std::string holds, shown;

private:
    std::string holdsText, afterDamage, whileUnreadable, notSaved;
};

class CStoredItemFault {
public:
    // The message for what a read of `item` found (`result`, and for a block that read but whose records
    // did not, `damagedContent`, kept as a block of `tag`), or the empty string when there is nothing to
    // tell or it was told already. Keeps a damaged file or content aside first.
    static CString describeRead(CAppData* store, const CString& item, uint32_t tag, CAppData::EReadResult result,
                                const CByteBuffer* damagedContent, const CStoredItemWords& words);
    // Reads the stored list of banks `item` (from disk with reread) into `banks`, and hands `tell` each message
    // (describeRead's, in `words`; none when words is null) of what the read found wrong: a file that is
    // damaged or does not open, then records that do not read. False when there was nothing to read (banks
    // untouched); damage receives the records' error, else null.
    static bool readBankList(CAppData* store, const CString& item, bool reread, CAudioPresetBankArray& banks,
                             const CStoredItemWords* words, const std::function<void(const CString&)>& tell,
                             CErrorTrace*& damage);
    // The reason a store of `item` was refused because of what stands in its place ("\"path\" cannot be read
    // (reason) and is not replaced, ..."), or the empty string when the place is no such reason.
    static CString describeRefusedStore(CAppData* store, const CString& item);
    // The lines naming a refused write the store recorded for `item` (CAppData::getWriteFailure): the file it
    // tried, quoted on a line of its own, and "could not be written (<the system's reason>)."; the empty
    // string when the item's last write worked.
    static CString describeRefusedWrite(CAppData* store, const CString& item);
    // The lines naming a refused write of `path`: the path quoted on a line of its own, then "could not be
    // written (<reason>)." ("could not be made" for a folder, its path ending in a separator).
    static CString describeWriteFailure(const CString& path, const CString& reason);
    // The message of a refused save of a file the user picked: "File write error." then describeWriteFailure's
    // lines.
    static CString describeFileWriteError(const CString& path, const CString& reason);
    // Claims that refused write as told (CAppData::claimFaultReport): true the first time, so that the
    // editor's next opening does not tell it again.
    static bool claimRefusedWrite(CAppData* store, const CString& item);
    // The messages, a blank line between them, for the items in the store's folder not told yet whose
    // readers fall back to a default without a word (the shared settings, the file dialogs' folders). An item
    // known by its name (one a reader of the process asked the store for, CAppData::isKnownItem, or a file
    // dialog's last folder, "defpath-...") is told for whatever stands in its place: a file that does not
    // open (with the system's reason), a folder, a pipe or device, or a file that is no readable block (cut,
    // random bytes, zeros), kept aside first. Of other names only a file that does not open and a string
    // item ("dstr" or "adat" block) that does not read are told: the folder also holds other stores' folders
    // and may hold what is not an item. Skips the copies kept aside ("-damaged") and the store's own
    // temporary and lock files ("."). Then the refused writes the store recorded (as a setting's,
    // describeRefusedSetting) that were not told yet.
    static CString describeStoreItems(CAppData* store);
    // After a store of the setting `item` that did not reach the disk: the message naming the setting and
    // what refused it: what stands in its place (a folder, a file that does not open), else the file the
    // write tried and the system's reason; the empty string after a store that reached the disk.
    static CString describeRefusedSetting(CAppData* store, const CString& item);
    // describeRefusedSetting's message the first time this fault of the item is claimed (CAppData::
    // claimFaultReport, forgotten at the item's next write), else the empty string.
    static CString claimRefusedSetting(CAppData* store, const CString& item);
    // How often a refused store is told: at every store (each press that cannot be kept says so), or once a
    // fault until a store of the item reaches the disk (a drag, which stores at every step; the claim is the
    // store's, forgotten at the item's next write, so a fault after a store that worked is told again).
    enum class ETell { everyStore, oncePerFault };
    // Tells describeRefusedSetting's message (when there is one) in the error window of `near` or of the
    // nearest view above it that has one ("win-error-message-tag"), and logs it.
    static void tellRefusedSetting(CView* near, CAppData* store, const CString& item, ETell how = ETell::everyStore);
    // Stores a setting through its shared attribute and tells a refused store (tellRefusedSetting) near
    // `teller`.
    [[nodiscard]] static CErrorTrace* storeSetting(CView* teller, CSharedAttribute* shared, const CString& value,
                                                   ETell how = ETell::everyStore);
    // Posts a message (when there is one) to `teller`'s own "show-stored-item-fault" handler, which shows it
    // once the window being built stands; logs it first under `role` ("Preset list") when given.
    static void post(CObject* teller, const char* role, const CString& message);
};

}  // namespace qel
