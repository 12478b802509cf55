// Application data stores: small named items kept per user on disk (settings, preset lists, the default
// preset, caches). There are three module-wide stores, one per scope: the maker-wide store (CAppDataGlobal),
// the group store of the maker's "Audio Plug-Ins" (CAppDataGroup) and the product store (CAppDataLocal).
//
// Every item is one file, named exactly like the item (no extension), holding one zlib compressed block with
// a four-character tag ("adat", "dstr", "alst", "aprs"; CCompressedData.h). Items are read from the store's
// folder, then from a fallback folder (portable mode: the user's Preferences folder), then from a folder
// beside the bundle, then from the module's embedded defaults named resourcePrefix + item name. The first
// read of an item goes to disk; later reads copy the cached bytes unless `reload` is asked for.
//
// Folders: in portable mode (a folder "<maker> Settings" beside the bundle) the store writes there and
// reads missing items from the Preferences folder; otherwise it uses the Preferences folder + subPath. A
// store without any folder reads only its embedded defaults and never writes: nothing is ever read from or
// written to the process's current folder.
//
// A write never damages the item already on disk: the block goes to a temporary file in the same folder,
// which is flushed and then renamed over the item. Before that, an item file that is there but cannot be
// read as a block of the item's tag (empty, cut, damaged, another tag) is copied byte for byte to a new file
// "<name>-damaged" ("<name>-damaged-2", ... when taken; never replacing anything; a copy of the same bytes
// already there counts as made); when that copy cannot be made the write does not happen. An item file that
// is there but cannot be opened at all (no permission: another user's file, mode 000) is never replaced:
// its bytes cannot be copied, so the write is refused until the file can be read. A failed write is logged, leaves the old file and the cache as they were
// and notifies nobody; writeItem tells the caller, who tells the user. The store keeps, per item, what its last
// refused write tried and the system's reason (getWriteFailure), until a write of the item reaches the disk,
// so that whoever tells the user (now, or at the editor's next opening for a write made as a window closed)
// names the file and the cause instead of guessing. A write that reached the disk caches
// the content, removes (when the writer holds the item's lock) temporary files of that item whose writers
// are gone (the process named in the file's name no longer runs, or the file is older than any write takes:
// kTemporaryFileMaxAgeSeconds), and notifies the listeners of that item, on the writing thread, after the store's
// mutex has been released. Listeners register with listenTo(store, &itemName) (a CString item name).
//
// An item file that is a symbolic link (preferences kept in a folder of the user's own and linked in) stays a
// link: a write goes to the file the links end at (its temporary file in that file's folder), and a link to
// nothing gets its file where it points when that folder exists. A link to a folder, a loop of links or one
// that cannot be followed is not written through nor replaced; a link to a pipe or device is replaced like
// the pipe or device itself. The "-damaged" copy stays beside the item, where the link is; the lock file goes
// beside the file the links end at (see below).
//
// Folder creation: a folder that exists (also one another process makes meanwhile) is success; a store
// whose folder could not be made tries again at its next write.
//
// Between processes: CAppDataItemLock holds an advisory lock on a lock file (never removed) around a
// read-modify-write, so two processes sharing an item do not lose each other's changes. The lock file sits
// beside the file a write of the item replaces: beside the item (".<name>.lock") when it is no link (or a
// link to a pipe or device, which the write replaces), else beside the file its links end at (".<that file's
// name>.lock"), so that writers reaching one file through links (two configuration folders whose items link
// one file) take one lock. A link whose end is in a missing folder has no lock file (the lock is not held; a
// write fails there too); links that end at a folder or do not end keep the lock beside the item. The wait for another process is bounded; after it the
// caller is told that it does not hold the lock (and must not write a change it read under it). Within a
// process the lock belongs to one thread at a time and may be taken again by that thread; two stores of one
// process whose items lead to one file do not exclude each other (the system's record locks belong to the
// process, not to the open file).
//
// Item files are opened only when they are regular files: a pipe, device or folder in an item's place, like a
// file that cannot be opened, reads as unreadable at once instead of blocking (inspectItem tells which). A block that claims more content than its kind holds (kAppDataMaxListSize,
// kAppDataMaxItemSize) reads as damaged before anything is inflated.
//
// Costs of the checks: a write first reads the old item once (to keep an unreadable one); a locked change
// follows the item's links and opens its lock file once.
//
// Threads: every operation takes the store's recursive mutex, so any thread may read, write or ask for a
// key; file work happens under it (a slow disk delays the other users of the same store only).
// Costs: one map lookup per operation; a cached read copies the bytes; a write compresses, writes, flushes
// and renames one small file.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CNameMap.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CInputStream;

inline constexpr uint32_t kAppDataTagData = makeDataTag("adat");
inline constexpr uint32_t kAppDataTagString = makeDataTag("dstr");
inline constexpr uint32_t kAppDataTagList = makeDataTag("alst");
inline constexpr uint32_t kAppDataTagPreset = makeDataTag("aprs");
// The most an item may inflate to: a bank list holds every user bank, the other kinds small records. An
// item that claims more reads as damaged, before anything is inflated.
inline constexpr uint32_t kAppDataMaxListSize = 64u << 20;
inline constexpr uint32_t kAppDataMaxItemSize = 16u << 20;
// No write of an item takes this long: a temporary file older than this is left over, whoever wrote it.
inline constexpr int64_t kTemporaryFileMaxAgeSeconds = 600;

class CAppData : public CUpdateNotifier {
public:
    // subPath and bundleSideSubPath end in "/" (or are empty); resourcePrefix names the embedded defaults.
    CAppData(const CString& subPath, const CString& bundleSideSubPath, const CString& resourcePrefix);
    ~CAppData() override;

    // The item id of the name that `object` points to (a CString), assigned now when the name is new.
    int64_t getUpdateKey(const void* object) override;
    // The item id of a name, assigned now when new (ids count from 1 and are never reused).
    int64_t getItemId(const CString& name);
    // Whether the name has an item id: an item that this process read, wrote or listened to (or whose fault
    // it told), so that a file in its place is that item's, whatever it holds.
    bool isKnownItem(const CString& name);

    // What a read found: nothing, the item, an item file in the store's folder whose block does not read
    // (damaged), or something in the item's place there that cannot be opened as a file (unreadable: no
    // permission, a folder, a pipe or device). After damaged or unreadable the output is the cached bytes on
    // reload, else empty: no other source stands in for the file a write would replace.
    enum class EReadResult { absent, read, damaged, unreadable };

    // What stands in the store's folder in an item's place (links followed): nothing (also a link to
    // nothing), a file that opens, a file that does not (no permission), a folder, or another kind of file.
    enum class EItemPlace { missing, readable, unreadable, folder, notRegular };

    // Fills out with the item's content, or empties it when there is none (or its tag differs from `tag`).
    // With reload the disk is read again; a failed reload yields the cached bytes.
    EReadResult readItem(const CString& name, CByteBuffer& out, uint32_t tag, bool reload);
    // Writes the item's file and caches the content; listeners of the item hear {payload = writer, key =
    // item id}. False (logged, nothing cached or notified) when the file was not written. When an unreadable
    // item file was kept aside first, keptAs (when given) receives the item name of its copy.
    bool writeItem(const CString& name, const CByteBuffer& bytes, void* writer, uint32_t tag,
                   CString* keptAs = nullptr);

    // The item's last write that was refused, until a write of it reaches the disk: path receives the file it
    // tried to write (the end of the item's links; a "-damaged" copy to be kept first; the store's folder when
    // that could not be made), reason the system's words for why. False when there is none.
    bool getWriteFailure(const CString& name, CString* path = nullptr, CString* reason = nullptr);
    // The names of the items whose last write was refused (getWriteFailure), in the order of their ids.
    std::vector<CString> getWriteFailures();
    // Whether a new file can be made where a write of the item puts its files (the folder at the end of its
    // links, where the temporary file goes), tried by making and removing one: false, with that folder (or the
    // link that cannot be followed) in path and the system's reason, when it cannot. For telling a refusal
    // that came before any write (the item's lock file could not be opened).
    bool probeWritePlace(const CString& name, CString* path, CString* reason);

    // Whether a folder stands in the store's folder where the item's file goes (also at the end of a link): no
    // write can replace it, and a caller that tells the user of a failed write names it instead of guessing at
    // the disk. path (when given) receives the item's path.
    bool isFolderInPlaceOf(const CString& name, CString* path = nullptr);
    // What stands in the item's place now; path (when given) receives the item file's path, reason (when
    // given) the system's words for why an unreadable file does not open. missing without a folder.
    EItemPlace inspectItem(const CString& name, CString* path = nullptr, CString* reason = nullptr);

    // Copies an item file that is there but does not read as a block of `tag` to a new "-damaged" file, as a
    // write does first; true when there was nothing to keep or the bytes are kept. keptAs receives the
    // copy's item name; made (when given) says whether a new copy was made (false when one holding the same
    // bytes was there already). False (logged) when the file cannot be read or copied.
    bool keepUnreadableItem(const CString& name, uint32_t tag, CString* keptAs, bool* made = nullptr);

    // Whether the user is yet to be told of this fault of the item in this process: true the first time it
    // is claimed (the claimer tells), false after. A write of the item forgets its claims: a later fault is
    // told again. fault names the state told of (its kind and the copy kept, or the reason).
    bool claimFaultReport(const CString& name, const CString& fault);

    // Keeps content that was read damaged (a readable block whose records are cut or broken) as a new item
    // "<name>-damaged" ("<name>-damaged-2", ... when taken): a block of `tag` holding the bytes. A copy never
    // replaces another; a copy holding the same block already there counts as kept (made false). False
    // (logged) when no copy could be made; keptAs receives the copy's item name.
    bool keepDamagedContent(const CString& name, const CByteBuffer& bytes, uint32_t tag, CString* keptAs,
                            bool* made = nullptr);

    // The "dstr" item's string: `defaultValue` when there is no such item (or it is empty), the empty string
    // when it does not decode.
    static CString readString(CAppData* store, const CString& name, const CString& defaultValue);
    // Stores a string as a "dstr" item (u32 byte length, then UTF-8) through writeItem; false when it was not
    // written (logged).
    static bool writeString(CAppData* store, const CString& name, const CString& value, void* writer);

    // The item lock (see CAppDataItemLock): true when the lock file is held by this process; false after
    // the bounded wait (busy set: someone else held it all along) or when there is no folder or lock file
    // for it (the thread holds the in-process part either way).
    bool lockItem(const CString& name, int32_t timeoutMs, bool* busy = nullptr);
    void unlockItem(const CString& name);

    // Folder state, for tests and diagnostics (resolved on first use).
    CString getFolder();
    CString getFallbackFolder();
    CString getBundleSideFolder();

private:
    struct CCachedItem {
        uint32_t tag = 0;
        CByteBuffer bytes;
    };
    struct CItemLockState;

    // Decides the folders from the bundle folder and the Preferences folder; true when a folder was found.
    bool resolveFolders();
    // First use: resolves the folders (mutex held).
    void ensureResolved();
    // Resolves when needed and creates the folder unless it is known to be there; true when writes can go
    // to disk (mutex held).
    bool ensureFolderReady();
    int64_t itemIdLocked(const CString& name);
    // Reads the block from the first source that opens: absent when none opened (or a fallback's block was
    // bad), damaged when the store folder's file was bad.
    EReadResult readFromSources(const CString& name, CByteBuffer& out, uint32_t tag);
    // Writes the block to a temporary file beside the item and renames it over the item; false (logged)
    // on any failure, which leaves the previous item untouched.
    bool writeFile(const CString& name, const CByteBuffer& bytes, uint32_t tag);
    // Notes the step of the write in progress that failed (mutex held), for writeItem to keep.
    void noteWriteFailure(const CString& path, const CString& reason);
    // Writes the file bytes as a new file "<name>-damaged" ("-damaged-2", ... when taken; never replacing
    // anything), unless one of those already holds exactly these bytes; keptAs receives the copy's item name
    // and made whether it is new (mutex held).
    bool createNumberedCopy(const CString& name, const CByteBuffer& fileBytes, CString* keptAs, bool* made);
    // Removes the temporary files of the item whose writers are gone (item lock held).
    void removeStaleTemporaryFiles(const CString& name);
    bool isTemporaryFileAbandoned(const CString& filePath, const CString& fileName, const CString& prefix);

    CString subPath;
    CString bundleSideSubPath;
    CString resourcePrefix;
    CString folder;
    CString fallbackFolder;
    CString bundleSideFolder;
    bool foldersResolved = false;
    bool folderReady = false;
    std::recursive_mutex mutex;
    std::condition_variable_any itemLockReleased;
    std::map<int64_t, std::unique_ptr<CItemLockState>> itemLocks;
    int64_t lastItemId = 0;
    CNameMap<int64_t> itemIds;
    CTreeMap<int64_t, CCachedItem, CInt64KeyOrder> cache;
    // Per item id: the faults claimed for telling (claimFaultReport), forgotten at the item's next write.
    std::map<int64_t, std::vector<std::string>> claimedFaults;
    struct CWriteFailure {
        CString name, path, reason;
    };
    // Per item id: its last refused write, forgotten when a write of it reaches the disk.
    std::map<int64_t, CWriteFailure> writeFailures;
    // The failed step of the write in progress (mutex held).
    CWriteFailure stepFailure;
    // The errno of the last failed creation of the folder.
    int folderError = 0;
};

// Holds one item's lock for a scope: a read-modify-write of an item that other processes share.
class CAppDataItemLock {
public:
    static constexpr int32_t kDefaultTimeoutMs = 3000;
    CAppDataItemLock(CAppData* store, const CString& name, int32_t timeoutMs = kDefaultTimeoutMs);
    ~CAppDataItemLock();
    CAppDataItemLock(const CAppDataItemLock&) = delete;
    CAppDataItemLock& operator=(const CAppDataItemLock&) = delete;
    // Whether the lock file is held (false without a store or after the bounded wait).
    bool isHeld() const { return held; }
    // Not held because another thread or process held it for the whole bound.
    bool isBusy() const { return busy; }

private:
    CAppData* store;
    CString name;
    bool held = false;
    bool busy = false;
};

// The maker-wide store: subPath maker + "/", defaults "AppDataGlobal_".
class CAppDataGlobal : public CAppData {
public:
    CAppDataGlobal(const char* maker, const char* group);
};

// The group store: subPath maker + "/" + group + "/", defaults "AppDataGroup_".
class CAppDataGroup : public CAppData {
public:
    CAppDataGroup(const char* maker, const char* group);
};

// The product store: subPath maker/group/product/, bundle-side folder product + "/", defaults
// "AppDataLocal_".
class CAppDataLocal : public CAppData {
public:
    CAppDataLocal(const char* maker, const char* group, const char* product);
};

// The module-wide stores. Start-up creates them (in the order global, group, local) after the live-notifier
// table and the resource map; unload releases them after the application has been finalised. The getters
// return null outside that span.
void createAppDataStores(const char* maker, const char* group, const char* product);
void releaseAppDataStores();
CAppData* getAppDataGlobal();
CAppData* getAppDataGroup();
CAppData* getAppDataLocal();

}  // namespace qel
