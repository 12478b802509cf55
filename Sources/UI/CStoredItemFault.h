// What the user is told of a stored settings item (the user banks, the default preset) that a read found
// damaged or unreadable, and of a store refused because of it. The reader keeps a damaged file's bytes aside
// at once (CAppData::keepUnreadableItem or keepDamagedContent: a copy of the same bytes made earlier counts),
// so the message can name the copy, and claims the fault with the store (CAppData::claimFaultReport), so that
// each fault is told once in a process, however many windows read it, and not again by the store that
// follows. A file that cannot be opened (no permission) is named with the system's reason; the store never
// replaces it, and every store refused for it says so.
//
// Threads: the caller's (the UI thread); the work is the store's (one inspection of the item's place, at most
// one copy).
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

// The item's words: what the file holds ("the user banks"), what the user sees meanwhile after damage and
// when it cannot be read, and what is not saved over it ("no change of the user banks").
struct CStoredItemWords {
    const char* holds;
    const char* afterDamage;
    const char* whileUnreadable;
    const char* notSaved;
};

class CStoredItemFault {
public:
    // The message for what a read of `item` found (`result`, and for a block that read but whose records
    // did not, `damagedContent`, kept as a block of `tag`), or the empty string when there is nothing to
    // tell or it was told already. Keeps a damaged file or content aside first.
    static CString describeRead(CAppData* store, const CString& item, uint32_t tag, CAppData::EReadResult result,
                                const CByteBuffer* damagedContent, const CStoredItemWords& words);
    // The reason a store of `item` was refused because of what stands in its place ("\"path\" cannot be read
    // (reason) and is not replaced, ..."), or the empty string when the place is no such reason.
    static CString describeRefusedStore(CAppData* store, const CString& item);
    // The messages, a blank line between them, for the items in the store's folder not told yet whose
    // readers fall back to a default without a word (the shared settings, the file dialogs' folders): a file
    // that does not open (with the system's reason), and a string item ("dstr" or "adat" block) that does
    // not read, kept aside first. Other kinds, folders and pipes are left to their own readers: the folder
    // also holds other stores' folders. Skips the copies kept aside ("-damaged") and the store's own
    // temporary and lock files (".").
    static CString describeStoreItems(CAppData* store);
    // Posts a message (when there is one) to `teller`'s own "show-stored-item-fault" handler, which shows it
    // once the window being built stands; logs it first under `role` ("Preset list") when given.
    static void post(CObject* teller, const char* role, const CString& message);
};

}  // namespace qel
